// Checking a Result against one row of a table of cases: success, or an error with
// exactly the message the row gives.
#pragma once

#include <gtest/gtest.h>

#include "base/Result.h"

// expectedMessage null: SUCCESS; otherwise ERROR with exactly that message.
inline ::testing::AssertionResult IsOutcome(const Result& result, const char* expectedMessage) {
  if (expectedMessage == nullptr) {
    if (result.severity == Result::SUCCESS) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected success, got severity " << result.severity << ": "
                                         << result.message;
  }
  if (result.severity == Result::ERROR && result.message == expectedMessage) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected ERROR \"" << expectedMessage << "\", got severity "
                                       << result.severity << " \"" << result.message << "\"";
}
