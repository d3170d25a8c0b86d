// The path helpers of the installer's string utilities.
#include "base/InstallerStrings.h"

#include "app/ShellServices.h"
#include "base/TextTemplates.h"
#include "System/File/File.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

constexpr char kInternalSeparator = '\\';
constexpr char kPosixSeparator = '/';

// Null counts as an empty text, because building a std::string from a null pointer is undefined.
const char* Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

std::string ToInternalPath(const std::string& path) { return ReplaceChar(path, kPosixSeparator, kInternalSeparator); }

std::string ToPosixPath(const std::string& path) { return ReplaceChar(path, kInternalSeparator, kPosixSeparator); }

// A text of separators alone ends up empty, and the empty test keeps back() from being called on
// it.
std::string StripTrailingSeparators(std::string& path) {
  while (!path.empty() && Path::IsSeparator(path.back())) path.pop_back();
  return path;
}

std::string MakeInternalPath(const char* path) {
  const char* text = Text(path);
  // Keeps what stands before the file name: "a/b/c.txt" gives "a\b\", and a bare "c.txt" gives an
  // empty text.
  return ToInternalPath(std::string(text, Path::GetFileName(text)));
}

std::string GetPathVolumePrefix(const std::string& path) {
  const std::string posix = ToPosixPath(path);
  // Measured on the converted text, so that the length fits the string being cut.
  const u32 rootLength = File::GetRootLength(posix.c_str());
  if (rootLength < 1) return "<unknown>";
  return posix.substr(0, rootLength);
}

std::string GetDeepestExistingFolder(const char* path) {
  const std::string text = Text(path);
  const u32 rootLength = File::GetRootLength(text.c_str());
  u32 length = static_cast<u32>(text.size());
  // With only "/a" existing, "/a/b/c" is tried whole, then as "/a/b/", then as "/a/", which is
  // returned. The root itself is not tested; reaching it ends the loop.
  while (length > rootLength) {
    const std::string candidate = text.substr(0, length);
    if (File::IsDirectory(candidate.c_str())) return candidate;
    // The candidate keeps its trailing separator; the search skips it.
    const char* separator = Path::FindLastSeparator(text.c_str(), length - 1);
    if (separator == nullptr) break;
    length = static_cast<u32>(separator - text.c_str()) + 1;
  }
  return text.substr(0, rootLength);
}

bool PathHasPrefix(const char* path, const char* folder, bool strictlyInside) {
  std::string prefix = Text(folder);
  // Otherwise an empty folder would become "\" and match paths that begin with a backslash.
  if (prefix.empty()) return false;
  // The closing separator keeps "C:\App" from matching "C:\Application\x".
  EnsureTrailingChar(prefix, kInternalSeparator);
  const u32 prefixLength = static_cast<u32>(prefix.size());
  // A path no longer than the prefix has nothing below the folder.
  if (strictlyInside && prefixLength >= String::Length(path)) return false;
  return String::EqualNI(path, prefix.c_str(), prefixLength);
}

bool IsInSystemFolder(const char* path) { return PathHasPrefix(path, InstallerGetSystemFolder().c_str(), false); }

Result CheckDiskSpace(const char* path, const char* argument, const char* format, u64 neededBytes) {
  // The target may not exist yet, so its nearest existing folder is asked for the free space.
  const std::string folder = GetDeepestExistingFolder(ToPosixPath(Text(path)).c_str());
  const u64 freeBytes = File::GetFreeSpace(folder.c_str());
  if (freeBytes >= neededBytes) return Result();
  return Result(Result::ERROR, FormatLocalized(format, Text(argument), FormatSize(freeBytes, false).c_str(),
                                               FormatSize(neededBytes, false).c_str()));
}
