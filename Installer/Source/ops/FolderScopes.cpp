/*
 * Turns the folder tags of the install script into operations that fill and empty three strings of
 * gInstallerState: base, sourceRoot and targetRoot. An opening tag stores its attribute when it is
 * created, and the operation writes the shared string when a phase runs it, so operations placed
 * between the opening and the closing one find the value there. Source and target share their
 * logic: ApplyLocation turns the keyword into a folder, and the virtual SetPath picks the string
 * that receives it. The closing operations clear the same strings.
 */
#include "ops/FolderScopes.h"

#include "app/ShellServices.h"
#include "base/GlobalSymbols.h"
#include "base/KeywordMap.h"
#include "base/TextTemplates.h"
#include "ops/ScopeFactories.h"
#include "phases/InstallerState.h"

namespace {

const KeywordMap& Locations() {
  using L = OpenSourceOrTargetPath;
  static const KeywordMap locations("root", L::kRoot, "user", L::kUser, "uninstall", L::kUninstall, "desktop",
                                    L::kDesktop, "start_menu", L::kStartMenu, "start_menu_user", L::kStartMenuUser,
                                    nullptr);
  return locations;
}

}  // namespace

// --- base ---

Result OpenBase::Create(std::unique_ptr<Op>& out, const char** attributes) {
  static const AttributeParser<OpenBase> parser("path", &OpenBase::SetPath, nullptr);
  return ScopeFactories::CreateWithAttributes<OpenBase>(out, attributes, parser);
}

Result OpenBase::SetPath(const char* text) {
  path_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result OpenBase::Execute() {
  gInstallerState.base = path_;
  return Result();
}

Result CloseBase::Create(std::unique_ptr<Op>& out, const char** /*attributes*/) {
  return ScopeFactories::CreateEnd<CloseBase>(out);
}

Result CloseBase::Execute() {
  gInstallerState.base.clear();
  return Result();
}

// --- source and target ---

template <typename T>
Result OpenSourceOrTargetPath::CreateAs(std::unique_ptr<Op>& out, const char** attributes) {
  // One table for both: destination is the older spelling of location.
  static const AttributeParser<OpenSourceOrTargetPath> parser(
      "destination", &OpenSourceOrTargetPath::SetLocation, "location", &OpenSourceOrTargetPath::SetLocation, nullptr);
  return ScopeFactories::CreateWithAttributes<T>(out, attributes, parser);
}

Result OpenSourceOrTargetPath::SetLocation(const char* keyword) {
  unsigned value = 0;
  if (!Locations().Lookup(keyword, value)) {
    return Result(Result::ERROR, FormatString("Unrecognized location \"%s\". (OpenSourceOrTargetPath::SetLocation)",
                                              keyword != nullptr ? keyword : ""));
  }
  // The cast holds because the table yields only the enumerators 1 to 6: "desktop" gives 4, which
  // is kDesktop. A new keyword needs its own case in ApplyLocation too.
  location_ = static_cast<Location>(value);
  return Result();
}

Result OpenSourceOrTargetPath::Validate() {
  if (location_ == kNoLocation) {
    return Result(Result::ERROR,
                  FormatLocalized("Location not specified. {ContactTechSupport} (OpenSourceOrTargetPath::Validate)"));
  }
  // Validation sets the root as well, so operations validated inside the scope already find it.
  return ApplyLocation();
}

// Looks the folder up anew in each phase that calls it, so a folder changed in the installer state
// between phases is followed. With location="user" and an installFolder of "/Apps/Game/", an
// OpenTargetPath leaves targetRoot as "/Apps/Game/".
Result OpenSourceOrTargetPath::ApplyLocation() {
  std::string root;
  switch (location_) {
    case kRoot:
      // The root stays empty and is still written below, which replaces whatever an earlier scope
      // left.
      break;
    case kUser:
      root = gInstallerState.installFolder;
      break;
    case kUninstall:
      root = gInstallerState.uninstallFolder;
      break;
    case kDesktop:
      root = InstallerGetDesktopPath();
      break;
    case kStartMenu:
      root = InstallerGetStartMenuPath();
      break;
    case kStartMenuUser:
      root = InstallerGetUserStartMenuPath();
      break;
    default:
      // Returns before SetPath, so the current root is left as it was.
      return Result(Result::ERROR, FormatString("Unknown target location. (OpenSourceOrTargetPath::InternalExecute)"));
  }
  SetPath(root);
  return Result();
}

Result OpenSourcePath::Create(std::unique_ptr<Op>& out, const char** attributes) {
  return CreateAs<OpenSourcePath>(out, attributes);
}

void OpenSourcePath::SetPath(const std::string& root) { gInstallerState.sourceRoot = root; }

Result OpenTargetPath::Create(std::unique_ptr<Op>& out, const char** attributes) {
  return CreateAs<OpenTargetPath>(out, attributes);
}

void OpenTargetPath::SetPath(const std::string& root) { gInstallerState.targetRoot = root; }

Result CloseSourcePath::Create(std::unique_ptr<Op>& out, const char** /*attributes*/) {
  return ScopeFactories::CreateEnd<CloseSourcePath>(out);
}

void CloseSourcePath::ClearPath() { gInstallerState.sourceRoot.clear(); }

Result CloseTargetPath::Create(std::unique_ptr<Op>& out, const char** /*attributes*/) {
  return ScopeFactories::CreateEnd<CloseTargetPath>(out);
}

void CloseTargetPath::ClearPath() { gInstallerState.targetRoot.clear(); }
