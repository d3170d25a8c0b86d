#include "tables/DiskPaths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "base/InstallerStrings.h"
#include "System/File/PosixPath.h"

namespace {

// Only the user who runs the installer may look into or change what it extracts.
constexpr mode_t kPrivateFolderMode = 0700;

const char* Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

FolderCreation CreateFolderExclusively(const char* path) {
  std::string posix = ToPosixPath(Text(path));
  StripTrailingSeparators(posix);
  if (posix.empty()) return FolderCreation::kFailed;
  if (mkdir(posix.c_str(), kPrivateFolderMode) == 0) return FolderCreation::kCreated;
  return errno == EEXIST ? FolderCreation::kNameTaken : FolderCreation::kFailed;
}

std::string ResolveOnDiskPath(const char* path) {
  Posix::PosixPath spelled;
  if (!spelled.Set(Text(path), Posix::kAnyLength) || spelled.Empty()) return "";
  // A missing component respelled as on disk; an ambiguous one stays missing.
  Posix::ResolveCase(spelled);
  char* resolved = realpath(spelled.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string result = resolved;
  std::free(resolved);
  return result;
}
