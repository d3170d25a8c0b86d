// <repack_into type="file|fork|vrk" container="..." conflict="..." uninstall="..."
// options="...">: the repack target into which the repack operations inside write. The
// start operation makes a new target in every phase but Validate and hands it to the
// installer state; </repack_into> releases it, which finishes what it wrote (for an
// archive target, the archive's write-back). A target left current when a phase ends is
// released by the state.
//
// A repack_into inside another one releases the outer target when it makes its own, so
// every target is released exactly once; the outer end element then finds none and has
// nothing to release.
#pragma once

#include <memory>
#include <string>

#include "base/Result.h"
#include "phases/Op.h"
#include "plan/ConflictResolution.h"
#include "plan/UninstallInfo.h"
#include "System/Types.h"

class RepackTarget;

class OpenRepackTarget final : public Op {
 public:
  enum RepackType : u32 { kNotGiven = 0, kVRK = 1, kFile = 2, kFork = 3 };

  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  // A type, and an uninstall rule that suits files.
  Result Validate() override;
  Result CalculateSizeAndDuration() override;
  // Makes the target, then declares what the target itself writes.
  Result ConflictCheck() override;
  Result Preflight() override { return MakeTarget(nullptr); }
  Result Execute() override { return MakeTarget(nullptr); }
  Result Postflight() override { return MakeTarget(nullptr); }

  // The keyword, matched literally; an unknown one is an ERROR and leaves the type.
  Result SetRepackType(const char* keyword);
  // For vrk: the archive file, below the target root.
  Result SetContainer(const char* text);
  Result SetConflict(const char* text);
  Result SetUninstall(const char* keyword);
  // For vrk: key/value fields separated by "/".
  Result SetOptions(const char* text);

  u32 GetRepackType() const { return repackType_; }

 private:
  // Makes the target of the type and hands it to the installer state; made (may be null)
  // receives it.
  Result MakeTarget(RepackTarget** made);

  u32 repackType_ = kNotGiven;
  ConflictResolution resolution_;
  UninstallInfo uninstall_;  // the targets borrow it
  std::string container_;
  std::string options_;
};

class CloseRepackTarget final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes = nullptr);

  Result Validate() override { return Result(); }
  Result CalculateSizeAndDuration() override { return Release(); }
  Result ConflictCheck() override { return Release(); }
  Result Preflight() override { return Release(); }
  Result Execute() override { return Release(); }
  Result Postflight() override { return Release(); }

 private:
  // The current target's result; SUCCESS when there is none.
  static Result Release();
};
