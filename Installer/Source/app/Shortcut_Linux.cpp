// Shortcuts are symbolic links to their targets. A shortcut replaces whatever file stands
// at its path (the placeholder the install planned there, or an older shortcut) in one
// rename, so that no moment passes with neither the old file nor the new link in place.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/ShellServices.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "System/File/PosixPath.h"
#include "System/Path/Path.h"

namespace {

constexpr const char* kWorkingNameFormat = "%s.%08x.temp";
constexpr int kWorkingNameAttempts = 8;

Result Failure(const char* target) {
  return Result(Result::WARNING,
                FormatLocalized("{CouldntCreateShortcut%s} (InstallerCreateShortcut)", Path::GetFileName(target)));
}

// A link to target under a fresh name beside the shortcut, renamed over the shortcut path.
bool LinkInPlace(const char* target, const char* shortcut) {
  for (int attempt = 0; attempt < kWorkingNameAttempts; ++attempt) {
    const std::string working = FormatFull(kWorkingNameFormat, shortcut, Random32());
    if (symlink(target, working.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (rename(working.c_str(), shortcut) == 0) return true;
    unlink(working.c_str());
    return false;
  }
  return false;
}

}  // namespace

Result InstallerCreateShortcut(const char* target, const char* shortcutPath, const char*) {
  const char* targetText = target != nullptr ? target : "";
  // Both paths take the spelling they have on disk, as every file call of the system does.
  Posix::PosixPath targetPath;
  Posix::PosixPath linkPath;
  if (!targetPath.Set(targetText, Posix::kMaxPath) || !linkPath.Set(shortcutPath, Posix::kMaxPath))
    return Failure(targetText);
  Posix::ResolveCase(targetPath);
  if (!Posix::PrepareForCreate(linkPath)) return Failure(targetText);

  struct stat info;
  if (lstat(linkPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return Result(Result::WARNING, FormatLocalized("{CouldntCreateShortcut%s} ", Path::GetFileName(targetText)) +
                                       FormatLocalized("{Folder%sAlreadyExists}", linkPath.c_str()));
  }
  // A link to nothing would be a shortcut that opens nothing.
  if (targetPath.Empty() || stat(targetPath.c_str(), &info) != 0) return Failure(targetText);
  if (!LinkInPlace(targetPath.c_str(), linkPath.c_str())) return Failure(targetText);
  return Result(Result::MESSAGE, FormatLocalized("{CreatedShortcut%s}", linkPath.c_str()));
}
