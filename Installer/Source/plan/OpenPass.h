// The pass element, and the start of the install element: each of its six phase slots
// moves the installer state on to the next pass, so that the file operations after it
// plan and write the objects of that pass.
#pragma once

#include <memory>

#include "phases/Op.h"

class OpenPass : public Op {
 public:
  // Takes no attribute: with any, the ERROR and no operation.
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  Result Validate() override { return NextPass(); }
  Result CalculateSizeAndDuration() override { return NextPass(); }
  Result ConflictCheck() override { return NextPass(); }
  Result Preflight() override { return NextPass(); }
  Result Execute() override { return NextPass(); }
  Result Postflight() override { return NextPass(); }

 private:
  static Result NextPass();
};
