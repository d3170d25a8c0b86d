/*
 * Builds the repack target described by a script tag and makes it the current one in
 * gInstallerState, which owns it until it is replaced or released. The tag's attributes are stored
 * first; CalculateSizeAndDuration and ConflictCheck then each build a fresh target from them
 * through MakeTarget, and only ConflictCheck goes on to ask the target for its own conflict check.
 * CloseRepackTarget hands the release to the same state.
 */
#include "ops/RepackTargetScope.h"

#include "base/AttributeParser.h"
#include "base/GlobalSymbols.h"
#include "base/KeywordMap.h"
#include "base/TextTemplates.h"
#include "ops/ScopeFactories.h"
#include "phases/InstallerState.h"
#include "repack/FileTarget.h"
#include "repack/ForkTarget.h"
#include "repack/VRKTarget.h"

Result OpenRepackTarget::Create(std::unique_ptr<Op>& out, const char** attributes) {
  using R = OpenRepackTarget;
  static const AttributeParser<R> parser("type", &R::SetRepackType, "container", &R::SetContainer, "conflict",
                                         &R::SetConflict, "uninstall", &R::SetUninstall, "options", &R::SetOptions,
                                         nullptr);
  return ScopeFactories::CreateWithAttributes<R>(out, attributes, parser);
}

Result OpenRepackTarget::SetRepackType(const char* keyword) {
  // The keyword is matched as written, without symbol expansion, unlike the container, conflict
  // and options texts.
  static const KeywordMap types("vrk", kVRK, "file", kFile, "fork", kFork, nullptr);
  unsigned value = 0;
  if (!types.Lookup(keyword, value)) {
    return Result(Result::ERROR, FormatLocalized("Unrecognized repack type \"%s\". {ContactTechSupport} "
                                                 "(OpenRepackTarget::SetRepackType)",
                                                 keyword != nullptr ? keyword : ""));
  }
  repackType_ = value;
  return Result();
}

Result OpenRepackTarget::SetContainer(const char* text) {
  container_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result OpenRepackTarget::SetConflict(const char* text) {
  return ConflictResolution::Parse(resolution_, gScriptSymbols.Substitute(text).c_str());
}

Result OpenRepackTarget::SetUninstall(const char* keyword) { return uninstall_.SetUninstallType(keyword); }

Result OpenRepackTarget::SetOptions(const char* text) {
  options_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result OpenRepackTarget::Validate() {
  if (repackType_ == kNotGiven) {
    return Result(Result::ERROR, FormatLocalized("Repack type left unspecified. {ContactTechSupport} "
                                                 "(OpenRepackTarget::Validate)"));
  }
  return uninstall_.ValidateForFile();
}

Result OpenRepackTarget::CalculateSizeAndDuration() {
  // The scope adds nothing to the estimate, yet it still makes its target current for this phase;
  // no pointer is asked for because nothing here uses it.
  weight = 0.0f;
  diskBytes = 0;
  return MakeTarget(nullptr);
}

Result OpenRepackTarget::ConflictCheck() {
  RepackTarget* target = nullptr;
  Result result = MakeTarget(&target);
  // After an error target may still be null, so that must be ruled out before the call below.
  if (result.IsError()) return result;
  result.Keep(target->ConflictCheckTarget());
  return result;
}

Result OpenRepackTarget::MakeTarget(RepackTarget** made) {
  std::unique_ptr<RepackTarget> target;
  Result result;
  switch (repackType_) {
    case kFile:
      result = FileTarget::Create(target, resolution_, &uninstall_);
      break;
    case kFork:
      result = ForkTarget::Create(target, resolution_, &uninstall_);
      break;
    case kVRK:
      // Only this kind is given the target root, the container and the options; for the other two,
      // those attributes have no effect here.
      result = VRKTarget::Create(target, gInstallerState.targetRoot, container_.c_str(), resolution_, &uninstall_,
                                 options_.c_str());
      break;
    default:
      break;
  }
  // The factory's own refusal says what was wrong.
  if (result.IsError()) return result;
  // Reached without an error when the type matched no case or a factory gave nothing back; passing
  // a null target on would leave ConflictCheck a null pointer to call.
  if (target == nullptr) {
    return Result(Result::ERROR, FormatLocalized("Unable to create a RepackTarget! {ContactTechSupport} "
                                                 "(OpenRepackTarget::InternalExecute)"));
  }
  // Taken before the move below empties target; the pointer is borrowed and good only while the
  // state keeps this target.
  if (made != nullptr) *made = target.get();
  // An outer target still current is released here, once.
  result.Keep(gInstallerState.SetRepackTarget(std::move(target)));
  return result;
}

Result CloseRepackTarget::Create(std::unique_ptr<Op>& out, const char** /*attributes*/) {
  return ScopeFactories::CreateEnd<CloseRepackTarget>(out);
}

Result CloseRepackTarget::Release() { return gInstallerState.ReleaseRepackTarget(); }
