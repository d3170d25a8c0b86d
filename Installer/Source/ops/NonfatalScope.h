// <nonfatal>: the errors of the operations inside, in the Execute phase only, are lowered
// to messages that are logged and not listed, so the install goes on without them. The
// depth moves only in Execute: a refusal at validation or planning still stops the
// install, and a cancel is never lowered. Scopes nest.
#pragma once

#include <memory>

#include "base/Result.h"
#include "phases/Op.h"

class BeginNonfatal final : public Op {
 public:
  // Takes no attribute: with any, the ERROR and no operation.
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  Result Validate() override { return Result(); }
  Result Execute() override;
};

class EndNonfatal final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes = nullptr);

  Result Validate() override { return Result(); }
  Result Execute() override;
};
