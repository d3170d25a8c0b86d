// The install element (<multipass_install>, and the start of <install>): the first and the
// last lines of the install log, and the HTML install log declared as a file of the
// install, so that it is written under a working name and committed with the rest.
#pragma once

#include <memory>

#include "base/Result.h"
#include "phases/Op.h"

class BeginInstall final : public Op {
 public:
  // Takes no attribute: with any, the ERROR and no operation.
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  Result Validate() override { return Result(); }
  // "Installing <product> to <folder> on <time>" in the install log.
  Result Preflight() override;
  Result Execute() override { return Result(); }
};

class EndInstall final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes = nullptr);

  Result Validate() override { return Result(); }
  // The HTML install log, in pass 1 whatever the current pass, when the product names one;
  // a refusal is at most a WARNING.
  Result ConflictCheck() override;
  Result Execute() override { return Result(); }
  // The MESSAGE "{InstallSuccessful}", which the log records and the user is not shown.
  Result Postflight() override;
};
