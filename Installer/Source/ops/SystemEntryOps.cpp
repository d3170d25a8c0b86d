/*
 * Checks the attributes of two script elements and passes them on to platform hooks, at different
 * times. The entry in the list of programs is split: Validate adds its uninstall line to
 * gInstallerState, and Postflight registers the product with the roots in force then.
 * InstallDirectX does its work in Validate, where it looks for the installer, asks the user when
 * there is none, and otherwise calls the hook. Execute only hands out storedResult_, so Validate
 * has to run before it.
 */
#include "ops/SystemEntryOps.h"

#include <cstdlib>
#include <vector>

#include "app/ShellServices.h"
#include "app/StartupState.h"
#include "base/AttributeParser.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/RelativeNames.h"
#include "base/ShowMessages.h"
#include "base/TextTemplates.h"
#include "ops/ScopeFactories.h"
#include "phases/Conditions.h"
#include "phases/InstallerState.h"
#include "System/File/File.h"

namespace {

constexpr float kAddRemoveProgramsWeight = 32768.0f;
constexpr u32 kAddRemoveProgramsDiskBytes = 1024;
// Nothing is put between the bootstrap path and the folder name, so that path has to end in its
// own separator.
constexpr const char* kDirectXFolderFormat = "%sDirectX\\";
constexpr const char* kDirectXName = "DirectX";
constexpr int kInstallButton = 1;
// Being the install button, this answer makes AskWhetherToGoOn continue without DirectX instead of
// cancelling.
constexpr int kUnattendedAnswer = kInstallButton;

}  // namespace

// --- add_remove_programs ---

Result CreateAddRemoveProgramsEntry::Create(std::unique_ptr<Op>& out, const char** attributes) {
  using E = CreateAddRemoveProgramsEntry;
  static const AttributeParser<E> parser("product", &E::SetProduct, "icon_path", &E::SetIconPath, "uninstaller_path",
                                         &E::SetUninstallerPath, nullptr);
  return ScopeFactories::CreateWithAttributes<E>(out, attributes, parser);
}

Result CreateAddRemoveProgramsEntry::SetProduct(const char* text) {
  product_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result CreateAddRemoveProgramsEntry::SetIconPath(const char* text) {
  iconPath_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result CreateAddRemoveProgramsEntry::SetUninstallerPath(const char* text) {
  uninstallerPath_ = gScriptSymbols.Substitute(text);
  return Result();
}

// More than a check: it appends to gInstallerState.extraUninstallLines, so each successful call
// adds one line for the product. The line comes after the three checks, so a refused element
// leaves nothing in the uninstall record.
Result CreateAddRemoveProgramsEntry::Validate() {
  if (product_.empty()) {
    return Result(Result::ERROR, FormatLocalized("Product name left unspecified. {ContactTechSupport} "
                                                 "(CreateAddRemoveProgramsEntry::Validate)"));
  }
  if (iconPath_.empty()) {
    return Result(Result::ERROR, FormatLocalized("Path to icon file left unspecified. {ContactTechSupport} "
                                                 "(CreateAddRemoveProgramsEntry::Validate)"));
  }
  if (uninstallerPath_.empty()) {
    return Result(Result::ERROR, FormatLocalized("Path to uninstaller left unspecified. {ContactTechSupport} "
                                                 "(CreateAddRemoveProgramsEntry::Validate)"));
  }
  // At full length: a line cut short would be no XML at all.
  gInstallerState.extraUninstallLines.push_back(
      FormatFull("<uninstall_add_remove_programs product=\"%s\" />", XMLEscape(product_).c_str()));
  return Result();
}

Result CreateAddRemoveProgramsEntry::CalculateSizeAndDuration() {
  weight = kAddRemoveProgramsWeight;
  diskBytes = kAddRemoveProgramsDiskBytes;
  return Result();
}

Result CreateAddRemoveProgramsEntry::Postflight() {
  // Joined here and not in the setters, so that the roots are those of this phase. The two paths
  // have different roots: the icon lies with the installed product, the uninstaller in the
  // uninstall folder.
  const std::string icon = gInstallerState.targetRoot + iconPath_;
  const std::string uninstaller = gInstallerState.uninstallFolder + uninstallerPath_;
  return Result::AtMostWarning(InstallerRegisterUninstaller(product_.c_str(), icon.c_str(), uninstaller.c_str()));
}

// --- install_directx ---

Result InstallDirectX::Create(std::unique_ptr<Op>& out, const char** attributes) {
  using D = InstallDirectX;
  static const AttributeParser<D> parser("minimum_version", &D::SetMinimumVersion, "version_string",
                                         &D::SetVersionString, "using_cd_title", &D::SetDiscTitle, "cd_file",
                                         &D::SetDiscCheckFile, "cd_name", &D::SetDiscName, nullptr);
  return ScopeFactories::CreateWithAttributes<D>(out, attributes, parser);
}

Result InstallDirectX::SetMinimumVersion(const char* text) {
  // As "%x,%x" reads it, but with a defined answer for a number past 32 bits: its low bits.
  const std::string version = gScriptSymbols.Substitute(text);
  char* end = nullptr;
  // For "9,c" the first call reads 9 and leaves end at the comma, and the second reads c, giving
  // 12 as the low word.
  minimumVersionHigh_ = static_cast<u32>(std::strtoull(version.c_str(), &end, 16));
  minimumVersionLow_ = 0;
  // Only a comma directly after the digits starts the low word, so "9.0c" gives 9 and 0. When no
  // digit was read, end still equals the start: ",c" leaves both words 0, which Validate refuses.
  if (end != version.c_str() && *end == ',') minimumVersionLow_ = static_cast<u32>(std::strtoull(end + 1, nullptr, 16));
  return Result();
}

Result InstallDirectX::SetVersionString(const char* text) {
  versionString_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result InstallDirectX::SetDiscTitle(const char* text) {
  discTitle_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result InstallDirectX::SetDiscCheckFile(const char* text) {
  discCheckFile_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result InstallDirectX::SetDiscName(const char* text) {
  discName_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result InstallDirectX::Validate() {
  // Only the high word decides, so "0,c" counts as no version just like a missing attribute.
  if (minimumVersionHigh_ == 0) {
    return Result(Result::ERROR,
                  FormatLocalized("No minimum version specified. {ContactTechSupport} (InstallDirectX::Validate)"));
  }
  // The check file is joined to the disc's root.
  if (!discCheckFile_.empty() && !StaysInsideFolder(discCheckFile_)) {
    return Result(Result::ERROR, FormatLocalized("The check file \"%s\" does not lie inside the disc. "
                                                 "{ContactTechSupport} (InstallDirectX::Validate)",
                                                 ToPosixPath(discCheckFile_).c_str()));
  }
  // Without the folder or a disc the hook is not called at all, and the user's answer becomes the
  // result of the validation.
  if (!FindInstallerFolder()) return AskWhetherToGoOn();

  bool restartRequired = false;
  Result result = InstallerInstallDirectX(minimumVersionHigh_, minimumVersionLow_, versionString_.c_str(),
                                          restartRequired);
  // Raised whatever result says, and never set to false here, so a condition that is already
  // raised stays raised.
  if (restartRequired) {
    gConditions.SetSystemCondition("PromptForRestart", true);
    gConditions.SetSystemCondition("RestartRequired", true);
  }
  return result;
}

// Goes from the least to the most intrusive: the folder beside the installer, then a disc already
// in a drive, and last a request to the user.
bool InstallDirectX::FindInstallerFolder() const {
  if (File::IsDirectory(FormatFull(kDirectXFolderFormat, GetBootstrapPath()).c_str())) return true;
  // A disc is recognised by its check file and asked for by its name, so without either of them
  // there is no disc to look for. An empty discTitle_ does not stop the search.
  if (discCheckFile_.empty() || discName_.empty()) return false;
  // Which disc answered does not matter: DirectX is only looked for, never run from it.
  if (!InstallerFindOpticalVolume(discTitle_.c_str(), discCheckFile_.c_str()).empty()) return true;
  // An empty answer means that no disc was supplied, which leads Validate to AskWhetherToGoOn.
  return !InstallerRequestCD(discTitle_.c_str(), discCheckFile_.c_str(), discName_.c_str()).empty();
}

Result InstallDirectX::AskWhetherToGoOn() {
  const std::vector<Result> missing{Result(Result::WARNING, FormatLocalized("{Folder%sNotFound}", kDirectXName))};
  const int answer = ShowMessages(missing, FormatLocalized("{ConflictWarning}").c_str(),
                                  FormatLocalized("{Install}").c_str(), FormatLocalized("{Cancel}").c_str(),
                                  kUnattendedAnswer);
  // Any answer but the install button cancels, so an unexpected value does not let the install go
  // on.
  if (answer != kInstallButton) return Result(Result::CANCEL);
  // Logged in Execute, when the install goes on without it.
  storedResult_ = Result(Result::MESSAGE, FormatLocalized("{ErrorInstallingDirectX} {Folder%sNotFound}", kDirectXName));
  // SUCCESS lets the remaining phases run; the MESSAGE waits in storedResult_, so the validation
  // itself reports nothing.
  return Result();
}
