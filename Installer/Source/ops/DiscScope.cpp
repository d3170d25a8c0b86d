/*
 * Settles which folder the source paths of a disc element are read from and publishes it in
 * gInstallerState.sourceRoot. The attribute setters only store expanded text; Validate decides
 * whether it is enough to search with, and Execute then tries three places in order: an optical
 * volume, the installer's own folder, and finally the user. Execute joins the check file to a
 * folder without testing it again, so it relies on Validate having run first. CloseDisc ends the
 * scope by clearing both pieces of shared state, the source root and the current disc.
 */
#include "ops/DiscScope.h"

#include "app/ShellServices.h"
#include "app/StartupState.h"
#include "base/AttributeParser.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/RelativeNames.h"
#include "base/TextTemplates.h"
#include "ops/ScopeFactories.h"
#include "phases/InstallerEngine.h"
#include "phases/InstallerState.h"
#include "System/File/File.h"
#include "tables/InstallerFiles.h"

namespace {
constexpr const char* kDiscSwapSound = "Audio\\DiscSwap.wav";
}  // namespace

Result RequestCD::Create(std::unique_ptr<Op>& out, const char** attributes) {
  static const AttributeParser<RequestCD> parser("with_file", &RequestCD::SetCheckFile, "with_title",
                                                 &RequestCD::SetVolumeTitle, "name", &RequestCD::SetDiscName, nullptr);
  return ScopeFactories::CreateWithAttributes<RequestCD>(out, attributes, parser);
}

Result RequestCD::SetCheckFile(const char* text) {
  checkFile_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result RequestCD::SetVolumeTitle(const char* text) {
  volumeTitle_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result RequestCD::SetDiscName(const char* text) {
  discName_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result RequestCD::Validate() {
  if (discName_.empty()) {
    return Result(Result::ERROR,
                  FormatLocalized("CD name left unspecified. {ContactTechSupport} (RequestCD::Validate)"));
  }
  // One of the two is enough to search with, so the error comes only when both are missing.
  if (volumeTitle_.empty() && checkFile_.empty()) {
    return Result(Result::ERROR, FormatLocalized("CD title and check file left unspecified. {ContactTechSupport} "
                                                 "(RequestCD::Validate)"));
  }
  // The check file is joined to the disc's root and to the installer's folder.
  if (!checkFile_.empty() && !StaysInsideFolder(checkFile_)) {
    return Result(Result::ERROR, FormatLocalized("The check file \"%s\" does not lie inside the disc. "
                                                 "{ContactTechSupport} (RequestCD::Validate)",
                                                 ToPosixPath(checkFile_).c_str()));
  }
  return Result();
}

Result RequestCD::Execute() {
  std::string root = InstallerFindOpticalVolume(volumeTitle_.c_str(), checkFile_.c_str());
  if (!root.empty()) {
    UseRoot(root, true);
    return Result();
  }

  const std::string installerFolder = GetBootstrapPath();
  // With only a title given, checkFile_ is empty and the tested path is the installer's folder
  // itself, which is a directory and not a file, so the search goes on to the user.
  if (File::GetFileType(ToInternalPath(installerFolder + checkFile_).c_str()) == File::kTypeFile) {
    UseRoot(installerFolder, false);
    return Result();
  }

  PlayInstallerSound(LocateInstallerFile(kDiscSwapSound).c_str());
  root = InstallerRequestCD(volumeTitle_.c_str(), checkFile_.c_str(), discName_.c_str());
  if (!root.empty()) {
    UseRoot(root, true);
    return Result();
  }
  // An empty root after the request means there is no disc to read from, so the engine is
  // cancelled as well as this operation returning CANCEL.
  gInstallerEngine.Cancel();
  return Result(Result::CANCEL, FormatLocalized("{InstallCanceled}"));
}

void RequestCD::UseRoot(const std::string& root, bool isDisc) const {
  gInstallerState.sourceRoot = root;
  // A copy beside the installer is no disc, so the current disc is left as it was.
  if (isDisc) gInstallerState.SetCurrentDisc({volumeTitle_, checkFile_, discName_});
}

Result CloseDisc::Create(std::unique_ptr<Op>& out, const char** /*attributes*/) {
  return ScopeFactories::CreateEnd<CloseDisc>(out);
}

Result CloseDisc::Execute() {
  gInstallerState.sourceRoot.clear();
  gInstallerState.ClearCurrentDisc();
  return Result();
}
