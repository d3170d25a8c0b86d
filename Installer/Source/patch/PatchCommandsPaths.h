// The paths that a patch names in its command file and its list files: files to patch,
// delete or copy, the program to open at the end, the bundles whose versions it tests.
// They are relative to the install folder and come from the patch itself, so each one is
// checked before it is used or written into the install script.
#pragma once

#include <string>

#include "base/Result.h"
#include "System/Types.h"

// The longest path the command file may give; a longer one is refused, not cut short into
// a path that names something else.
constexpr u32 kMaxCommandPathLength = 255;

// A command-file path may start with this, standing for the install folder.
constexpr const char* kInstallPathPrefix = "$(InstallPath)\\";

// The path without a leading kInstallPathPrefix (matched case-sensitively).
std::string WithoutInstallPathPrefix(const std::string& path);

// Whether the text holds a "{" that a later "}" closes: the install script's symbol tables
// would replace it.
bool HoldsSymbol(const std::string& text);

// Whether the text is UTF-8 of printable characters only. The install script is UTF-8
// XML: a byte that is not UTF-8 makes it unreadable, and a tab or line break in an
// attribute reads back as a blank, naming another file.
bool IsPrintableUtf8(const std::string& text);

// SUCCESS, or ERROR naming the path and, as the message's tag, where it came from (a list
// file's name, a command). A path must name something strictly inside the install folder:
// not absolute, no ".." component, not the folder itself (empty or only "." components);
// it must hold no "{...}", which the install script would expand as a symbol, and only
// printable UTF-8.
Result CheckPatchPath(const std::string& path, const char* source);
