/*
 * Holds what the kinds of repack target share: the conflict plan and uninstall rule they were made
 * with, the joining of output names to a root, and a few common messages. The two archive calls
 * refuse by default, so a target that writes an archive has to override both.
 */
#include "repack/RepackTarget.h"

#include "base/InstallerStrings.h"
#include "base/RelativeNames.h"
#include "base/TextTemplates.h"
#include "phases/ProgressWindow.h"
#include "System/Path/Path.h"

RepackTarget::RepackTarget(const ConflictResolution& resolution, const UninstallInfo* uninstall)
    : resolution_(resolution), uninstall_(uninstall) {}

Result RepackTarget::DoVRKCopy(const VRKFile& /*source*/, const char* /*name*/) {
  return Result(Result::ERROR, FormatString("Current target is not an VRK archive. (RepackTarget::GetVRKArchive)"));
}

Result RepackTarget::GetVRKArchive(VFileArchiveHandle& /*archive*/) {
  return Result(Result::ERROR, FormatString("Current target is not an VRK archive. (RepackTarget::DoVRKCopy)"));
}

Result RepackTarget::JoinToRoot(const std::string& root, const char* name, std::string& path, const char* tag) {
  const std::string relative = name != nullptr ? name : "";
  if (!root.empty() && !StaysInsideFolder(relative)) {
    return Result(Result::ERROR, FormatLocalized("The name \"%s\" would be written outside the folder \"%s\". "
                                                 "{ContactTechSupport} (%s)",
                                                 ToPosixPath(relative).c_str(), ToPosixPath(root).c_str(), tag));
  }
  // No separator is added: root "C:/Game/" and name "a.txt" give "C:/Game/a.txt", so a root has to
  // end in one. After a refusal path keeps its earlier value.
  path = root + relative;
  return Result();
}

Result RepackTarget::SizeTooLarge(const std::string& subject, const char* tag) {
  return Result(Result::ERROR, FormatLocalized("{File%sIsOver4GB} {ContactTechSupport} (%s)", subject.c_str(), tag));
}

void RepackTarget::ShowInstallingStatus(const std::string& name) {
  SetStatusText(FormatLocalized("{Installing%s}", Path::GetFileName(name.c_str())));
}
