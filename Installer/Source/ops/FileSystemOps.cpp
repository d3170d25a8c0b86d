/*
 * Turns file system elements of the install script into checks, declarations and settings; no
 * operation here changes the disk itself. Setters store the attributes, Validate refuses
 * incomplete ones, and the phase methods join the path to gInstallerState.targetRoot through
 * PlaceUnderRoot, whose refusal ends the step. The join is made in the phase and not in the setter
 * because the root is shared state that can differ by then. CreateFolder passes its folder to the
 * conflict manager, MustExist looks at the disk, LaunchOnShutdown registers a path in Postflight,
 * and PadInstallSize only fills in the size figures.
 */
#include "ops/FileSystemOps.h"

#include "app/StartupState.h"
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

// --- create_folder ---

Result CreateFolder::Create(std::unique_ptr<Op>& out, const char** attributes) {
  using C = CreateFolder;
  // Each attribute name is paired with its setter and the nullptr ends the list; the parser is
  // static, so it is built on the first call and reused for later tags.
  static const AttributeParser<C> parser("path", &C::SetPath, "conflict", &C::SetConflict, "uninstall",
                                         &C::SetUninstall, "option_message", &C::SetOptionMessage, nullptr);
  return ScopeFactories::CreateWithAttributes<C>(out, attributes, parser);
}

Result CreateFolder::SetPath(const char* text) {
  path_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result CreateFolder::SetConflict(const char* text) {
  return ConflictResolution::Parse(resolution_, gScriptSymbols.Substitute(text).c_str());
}

Result CreateFolder::SetUninstall(const char* keyword) { return uninstall_.SetUninstallType(keyword); }

Result CreateFolder::SetOptionMessage(const char* text) {
  uninstall_.message = gScriptSymbols.Substitute(text);
  return Result();
}

Result CreateFolder::ConflictCheck() {
  std::string folder;
  if (Result refused = PlaceUnderRoot(gInstallerState.targetRoot, path_, folder, "CreateFolder::ConflictCheck");
      refused.IsError()) {
    return refused;
  }
  return gConflictManager.AddFolderOptional(gInstallerState.pass, folder.c_str(), &uninstall_, &resolution_, false);
}

// --- must_exist ---

Result MustExist::Create(std::unique_ptr<Op>& out, const char** attributes) {
  using M = MustExist;
  static const AttributeParser<M> parser("path", &M::SetPath, "type", &M::SetItemType, "warning", &M::SetWarning,
                                         "error", &M::SetError, nullptr);
  return ScopeFactories::CreateWithAttributes<M>(out, attributes, parser);
}

Result MustExist::SetPath(const char* text) {
  path_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result MustExist::SetItemType(const char* keyword) {
  static const KeywordMap types("file", kFile, "folder", kFolder, nullptr);
  unsigned value = 0;
  if (!types.Lookup(keyword, value)) {
    return Result(Result::ERROR, FormatLocalized("Unrecognized item type \"%s\". {ContactTechSupport} "
                                                 "(MustExist::SetItemType)",
                                                 keyword != nullptr ? keyword : ""));
  }
  // Reached only for a known keyword, so after a refused one itemType_ keeps its earlier value,
  // which is kNotGiven unless a type was set before.
  itemType_ = value;
  return Result();
}

Result MustExist::SetWarning(const char* text) {
  failure_ = Result(Result::WARNING, gScriptSymbols.Substitute(text));
  return Result();
}

Result MustExist::SetError(const char* text) {
  failure_ = Result(Result::ERROR, gScriptSymbols.Substitute(text));
  return Result();
}

Result MustExist::Validate() {
  if (path_.empty()) {
    return Result(Result::ERROR, FormatLocalized("Path not specified. {ContactTechSupport} (MustExist::Validate)"));
  }
  if (itemType_ == kNotGiven) {
    return Result(Result::ERROR, FormatLocalized("Type not specified. {ContactTechSupport} (MustExist::Validate)"));
  }
  // A severity still below WARNING means that neither warning nor error was given. The default is
  // built here and not in a setter because it needs both path and type, which may come in either
  // order in the tag.
  if (failure_.severity < Result::WARNING) {
    failure_ = Result(Result::ERROR,
                      FormatLocalized(itemType_ == kFile ? "{RequiredFile%sMissing}" : "{RequiredFolder%sMissing}",
                                      ToPosixPath(path_).c_str()));
  }
  return Result();
}

Result MustExist::ConflictCheck() {
  std::string item;
  if (Result refused = PlaceUnderRoot(gInstallerState.targetRoot, path_, item, "MustExist::ConflictCheck");
      refused.IsError()) {
    return refused;
  }
  // The kind must match exactly: a folder found where a file is wanted fails just like a missing
  // item.
  const u32 wanted = itemType_ == kFile ? File::kTypeFile : File::kTypeDirectory;
  return File::GetFileType(item.c_str()) == wanted ? Result() : failure_;
}

// --- launch_on_shutdown ---

Result LaunchOnShutdown::Create(std::unique_ptr<Op>& out, const char** attributes) {
  static const AttributeParser<LaunchOnShutdown> parser("path", &LaunchOnShutdown::SetPath, nullptr);
  return ScopeFactories::CreateWithAttributes<LaunchOnShutdown>(out, attributes, parser);
}

Result LaunchOnShutdown::SetPath(const char* text) {
  path_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result LaunchOnShutdown::Validate() {
  if (path_.empty()) {
    return Result(Result::ERROR,
                  FormatLocalized("Path not specified. {ContactTechSupport} (LaunchOnShutdown::Validate)"));
  }
  std::string program;
  // The placed path is thrown away; the call is made so that a bad path is refused as an ERROR
  // here, since Postflight can report no more than a WARNING.
  if (Result refused = PlaceUnderRoot(gInstallerState.targetRoot, path_, program, "LaunchOnShutdown::Validate");
      refused.IsError()) {
    return refused;
  }
  // Read after the path checks, so a bad path is refused even when the launch is going to be
  // skipped.
  skip_ = IsStartupOptionGiven(StartupOption::kSkipPostLaunch);
  return Result();
}

Result LaunchOnShutdown::Postflight() {
  if (skip_) return Result();
  std::string program;
  if (Result refused = PlaceUnderRoot(gInstallerState.targetRoot, path_, program, "LaunchOnShutdown::Postflight");
      refused.IsError()) {
    return Result::AtMostWarning(refused);
  }
  // Only the path: the shell launches it by itself, as a program and never through a shell.
  SetLaunchOnShutdownPath(program.c_str());
  return Result();
}

// --- pad_install_size ---

Result PadInstallSize::Create(std::unique_ptr<Op>& out, const char** attributes) {
  static const AttributeParser<PadInstallSize> parser("megabytes", &PadInstallSize::SetMegabytes, nullptr);
  return ScopeFactories::CreateWithAttributes<PadInstallSize>(out, attributes, parser);
}

Result PadInstallSize::SetMegabytes(const char* text) {
  megabytes_ = ExpandedNumber(text);
  return Result();
}

Result PadInstallSize::Validate() {
  // One comparison covers both faults: kNotGiven, 0xFFFFFFFF, is far above 4000, so a missing
  // attribute is refused too. Zero passes and pads nothing.
  if (megabytes_ > kMaxMegabytes) {
    return Result(Result::ERROR, FormatLocalized("Amount of padding is unspecified or too large. "
                                                 "{ContactTechSupport} (PadInstallSize::Validate)"));
  }
  return Result();
}

Result PadInstallSize::CalculateSizeAndDuration() {
  weight = 0.0f;
  // The product stays within 32 bits because Validate capped the amount: 4000 * 1048576 is
  // 4194304000, below the limit of 4294967295, while 4096 would wrap to 0.
  diskBytes = megabytes_ * kBytesPerMegabyte;
  return Result();
}
