// The installer's shared text and path helpers. Inside the engine paths are held in
// internal form, with "\" separators; they take slash form only where they reach the file
// system.
#pragma once

#include <string>

#include "Packages/Vorkel/VFile.h"
#include "base/Result.h"
#include "System/Types.h"

// The engine's pseudo-random numbers (working-file names, the writable-folder probe);
// safe to call from any thread.
u32 Random32();

std::string ReplaceChar(std::string text, char from, char to);
std::string ToInternalPath(const std::string& path);
std::string ToPosixPath(const std::string& path);
// Removes every trailing "\" and "/" from the argument itself; returns a copy.
std::string StripTrailingSeparators(std::string& path);
// Appends c unless the text already ends with it; returns a copy.
std::string EnsureTrailingChar(std::string& text, char c);
std::string ToUpper(std::string text);

std::string XMLEscape(std::string text);
std::string URLEscapePath(std::string text);
std::string HexEncode(const std::string& bytes);
// The index-th field (from 0) of a delimited text; "" past the last.
std::string GetField(const char* text, char delimiter, unsigned index);

// "--" for 0 when asked, else the localised "{%.1fMB}" or, from 1 GiB on, "{%.1fGB}".
std::string FormatSize(u64 bytes, bool dashIfZero);

// The folder part of a path, separators included, in internal form.
std::string MakeInternalPath(const char* path);
// The path in slash form cut to its root, "<unknown>" without one: a disc name for
// media-error messages.
std::string GetPathVolumePrefix(const std::string& path);
// The path itself when it is a folder, else its nearest existing ancestor, else its root.
std::string GetDeepestExistingFolder(const char* path);
// "<any>" for the null handle, "<unknown>" when the library does not know it.
std::string GetArchiveDisplayName(VFileArchiveHandle archive);
// Whether the internal-form path lies in the folder, ignoring case.
bool PathHasPrefix(const char* path, const char* folder, bool strictlyInside);
bool IsInSystemFolder(const char* path);

// SUCCESS when the volume of the path has neededBytes free, else ERROR with the format
// filled with the argument, the free space and the needed space.
Result CheckDiskSpace(const char* path, const char* argument, const char* format, u64 neededBytes);
