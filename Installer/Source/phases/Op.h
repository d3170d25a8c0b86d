// One element of the install script. The engine runs the whole list of operations in six
// phases, each phase calling one of the virtual operations below on every Op in list
// order: Validate and CalculateSizeAndDuration once the script is loaded, ConflictCheck
// when the install is confirmed, Preflight, Execute and Postflight on the engine thread.
// What an operation keeps between phases is its own.
#pragma once

#include "base/Result.h"
#include "System/Types.h"

class Op {
 public:
  Op() = default;
  virtual ~Op() = default;
  Op(const Op&) = delete;
  Op& operator=(const Op&) = delete;

  virtual Result Validate() = 0;
  // Sets weight and diskBytes.
  virtual Result CalculateSizeAndDuration() { return Result(); }
  virtual Result ConflictCheck() { return Result(); }
  // The last three report progress as fractions of their own slice of the bar.
  virtual Result Preflight() { return Result(); }
  virtual Result Execute() = 0;
  virtual Result Postflight() { return Result(); }

  // The operation's share of the install's duration: its own estimate once its
  // CalculateSizeAndDuration has run, then its share of 1 once the list has normalised
  // the weights of all operations.
  float weight = 0.0f;
  // The bytes the operation adds on disk.
  u32 diskBytes = 0;
};
