/*
 * Turns the attributes of a shortcut element first into a planned file and later into the shortcut
 * itself. The setters store the texts, and ConflictCheck and Postflight each build both paths anew
 * through ComputePaths from the roots in gInstallerState, so no path is carried from one phase to
 * the next. Both phases have to arrive at the same shortcut path and the same pass, because
 * Postflight asks gConflictManager about the very file that ConflictCheck planned.
 */
#include "ops/ShortcutOp.h"

#include "app/ShellServices.h"
#include "base/AttributeParser.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/KeywordMap.h"
#include "base/TextTemplates.h"
#include "ops/ScopeFactories.h"
#include "ops/ScriptNames.h"
#include "ops/ScriptNumbers.h"
#include "phases/InstallerState.h"
#include "plan/ConflictManager.h"
#include "System/File/File.h"
#include "System/Path/Path.h"

namespace {

constexpr float kShortcutWeight = 32768.0f;
constexpr u32 kShortcutDiskBytes = 2048;

// Built on first use and then shared. The nullptr closes the list, so a new pair goes in front of
// it.
const KeywordMap& Origins() {
  using S = CreateShortcut;
  static const KeywordMap origins("source", S::kSource, "user", S::kUser, "uninstall", S::kUninstall, nullptr);
  return origins;
}

// The default case serves kSource, which is also the initial origin_, so an element without an
// origin attribute points below the source root.
const std::string& RootOfOrigin(u32 origin) {
  switch (origin) {
    case CreateShortcut::kUser:
      return gInstallerState.installFolder;
    case CreateShortcut::kUninstall:
      return gInstallerState.uninstallFolder;
    default:
      return gInstallerState.sourceRoot;
  }
}

}  // namespace

Result CreateShortcut::Create(std::unique_ptr<Op>& out, const char** attributes) {
  using S = CreateShortcut;
  static const AttributeParser<S> parser("origin", &S::SetOrigin, "path", &S::SetPath, "shortcut_name",
                                         &S::SetShortcutName, "tooltip", &S::SetTooltip, "is_desktop_shortcut",
                                         &S::SetIsDesktopShortcut, "conflict", &S::SetConflict, "uninstall",
                                         &S::SetUninstall, "optional", &S::SetOptional, nullptr);
  return ScopeFactories::CreateWithAttributes<S>(out, attributes, parser);
}

Result CreateShortcut::SetOrigin(const char* keyword) {
  // Looked up into a local, so that origin_ changes only on success.
  unsigned value = 0;
  if (!Origins().Lookup(keyword, value)) {
    return Result(Result::ERROR, FormatLocalized("Unrecognized shortcut origin \"%s\". {ContactTechSupport} "
                                                 "(CreateShortcut::SetOrigin)",
                                                 keyword != nullptr ? keyword : ""));
  }
  origin_ = value;
  return Result();
}

Result CreateShortcut::SetPath(const char* text) {
  path_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result CreateShortcut::SetShortcutName(const char* text) {
  shortcutName_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result CreateShortcut::SetTooltip(const char* text) {
  tooltip_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result CreateShortcut::SetIsDesktopShortcut(const char* text) {
  // The text is read as a number: "1" sets the flag, while "true" has no leading digits, reads as
  // 0 and clears it.
  isDesktopShortcut_ = ExpandedFlag(text);
  return Result();
}

Result CreateShortcut::SetConflict(const char* text) {
  return ConflictResolution::Parse(resolution_, gScriptSymbols.Substitute(text).c_str());
}

Result CreateShortcut::SetUninstall(const char* keyword) { return uninstall_.SetUninstallType(keyword); }

Result CreateShortcut::SetOptional(const char* text) {
  optional_ = ExpandedFlag(text);
  return Result();
}

Result CreateShortcut::Validate() {
  // The texts tested here are already expanded, so a value whose symbols expand to nothing is
  // refused too. Each message names the other value to help find the element.
  if (path_.empty()) {
    return Result(Result::ERROR, FormatLocalized("Shortcut source path for \"%s\" not specified. {ContactTechSupport} "
                                                 "(CreateShortcut::Validate)",
                                                 ToPosixPath(shortcutName_).c_str()));
  }
  if (shortcutName_.empty()) {
    return Result(Result::ERROR, FormatLocalized("Shortcut path for \"%s\" not specified. {ContactTechSupport} "
                                                 "(CreateShortcut::Validate)",
                                                 ToPosixPath(path_).c_str()));
  }
  return uninstall_.ValidateForFile();
}

Result CreateShortcut::CalculateSizeAndDuration() {
  // Flat figures that do not ask IsWanted, so a desktop shortcut that is later skipped is counted
  // as well.
  weight = kShortcutWeight;
  diskBytes = kShortcutDiskBytes;
  return Result();
}

// The source is placed first, and when it is refused shortcut stays as it was. The shortcut's name
// goes through InstallerGetShortcutFileName before the check, so what is checked is the name that
// will be used on disk.
Result CreateShortcut::ComputePaths(std::string& source, std::string& shortcut, const char* tag) const {
  if (Result refused = PlaceUnderRoot(RootOfOrigin(origin_), path_, source, tag); refused.IsError()) return refused;
  return PlaceUnderRoot(gInstallerState.targetRoot, InstallerGetShortcutFileName(shortcutName_.c_str()), shortcut, tag);
}

// Only a desktop shortcut can be turned down. Planning and making both ask this, so one that is
// turned down gets neither a placeholder nor a warning.
bool CreateShortcut::IsWanted() const { return !isDesktopShortcut_ || gInstallerState.desktopShortcutsAllowed; }

Result CreateShortcut::ConflictCheck() {
  if (!IsWanted()) return Result();
  std::string source;
  std::string shortcut;
  if (Result refused = ComputePaths(source, shortcut, "CreateShortcut::ConflictCheck"); refused.IsError()) {
    // Only the severity drops; the text of the refusal stays.
    if (optional_) refused.severity = Result::WARNING;
    return refused;
  }
  const u32 pass = gInstallerState.pass;
  // The plan is asked instead of the disk, because the object may be one that the install has yet
  // to put in place. A state of 0 is treated as missing.
  if (gConflictManager.GetStateAfterPass(pass, source.c_str()) == 0) {
    // Stripped in a copy, as source itself is not to change: a path such as
    // "/Games/Duskhaven.app/" has nothing after its last separator that the message could name.
    std::string sourceName = source;
    StripTrailingSeparators(sourceName);
    return Result(optional_ ? Result::WARNING : Result::ERROR,
                  FormatLocalized("{CouldntCreateShortcut%s}", ToPosixPath(shortcut).c_str()) +
                      FormatLocalized(" {File%sNotFound}", Path::GetFileName(sourceName.c_str())));
  }
  // Planned as a file of this pass: its placeholder stands until Postflight replaces it.
  return gConflictManager.AddFileOptional(pass, shortcut.c_str(), &uninstall_, &resolution_, optional_);
}

Result CreateShortcut::Postflight() {
  if (!IsWanted()) return Result();
  std::string source;
  std::string shortcut;
  if (Result refused = ComputePaths(source, shortcut, "CreateShortcut::Postflight"); refused.IsError()) {
    return Result::AtMostWarning(refused);
  }
  // Both questions to gConflictManager come before the look at the disk, so a shortcut that is not
  // going to be made gives no warning about a missing object.
  const u32 pass = gInstallerState.pass;
  // An optional shortcut whose planning failed has no placeholder to replace.
  if (optional_ && !gConflictManager.FileWasCreated(pass, shortcut.c_str())) return Result();
  // A later pass replaces or removes the file: a shortcut made now would not last.
  if (gConflictManager.ChangesAfterPass(pass, shortcut.c_str())) return Result();
  // By now the disk itself has to answer, since the plan only says what should be there.
  if (File::GetFileType(source.c_str()) == File::kTypeMissing) {
    return Result(Result::WARNING,
                  FormatLocalized("{CouldntCreateShortcut%s} ", shortcutName_.c_str()) +
                      FormatLocalized("{File%sNotFound} {ContactTechSupport} (CreateShortcut::Postflight)",
                                      ToPosixPath(source).c_str()));
  }
  return Result::AtMostWarning(InstallerCreateShortcut(source.c_str(), shortcut.c_str(), tooltip_.c_str()));
}
