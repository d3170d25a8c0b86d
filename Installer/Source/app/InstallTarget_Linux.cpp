// The install-target check. The file layer finds names in any case, so a case-sensitive
// volume needs no warning here; what is refused is a folder of the operating system,
// whether it is named directly or reached through a link on the way.
#include <climits>
#include <cerrno>
#include <cstdlib>

#include "app/InstallTarget.h"
#include "app/ShellServices.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "System/File/PosixPath.h"

namespace {

Result SystemFolderError() { return Result(Result::ERROR, FormatLocalized("{CannotInstallInSystemDirectory}")); }

Result OpeningError(int error, const std::string& folder) {
  return Result(Result::ERROR,
                FormatLocalized("{Error%dOpening%s} {ContactTechSupport} (InstallerCanInstallToPath/realpath)", error,
                                folder.c_str()));
}

}  // namespace

Result InstallerCanInstallToPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return Result(Result::SUCCESS);
  if (IsInSystemFolder(path)) return SystemFolderError();
  const std::string posix = ToPosixPath(path);
  if (IsOperatingSystemFolder(posix.c_str())) return SystemFolderError();

  // The deepest existing folder, spelled as it is on disk and with its links followed,
  // followed by the part still to be made.
  const std::string folder = GetDeepestExistingFolder(posix.c_str());
  Posix::PosixPath onDisk;
  if (!onDisk.Set(folder.c_str(), Posix::kMaxPath)) return OpeningError(ENAMETOOLONG, folder);
  Posix::ResolveCase(onDisk);
  char resolved[PATH_MAX];
  if (realpath(onDisk.c_str(), resolved) == nullptr) return OpeningError(errno, folder);
  const std::string remainder = posix.substr(folder.size());
  if (IsOperatingSystemFolder((std::string(resolved) + "/" + remainder).c_str())) return SystemFolderError();
  return Result(Result::SUCCESS);
}
