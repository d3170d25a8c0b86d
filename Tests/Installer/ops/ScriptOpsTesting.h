// What the tests of the install script's operations share: the reader's part (an
// attribute list ended by a null name, the operation made from it), a stand-in for the
// scope elements that gives every phase its pass and roots, and a check of one result.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Support/EngineThreadPhase.h"
#include "base/Result.h"
#include "phases/InstallerState.h"
#include "phases/Op.h"

namespace ScriptOpsTesting {

using Factory = Result (*)(std::unique_ptr<Op>& out, const char** attributes);
using Attributes = std::vector<const char*>;  // name, value, ..., without the closing null

inline std::unique_ptr<Op> Make(Factory create, Attributes attributes, Result* parsed = nullptr) {
  attributes.push_back(nullptr);
  std::unique_ptr<Op> op;
  const Result result = create(op, attributes.data());
  if (parsed != nullptr) *parsed = result;
  return op;
}

// The element of a case whose attributes must all be accepted.
inline std::unique_ptr<Op> Accepted(Factory create, const Attributes& attributes) {
  Result parsed;
  std::unique_ptr<Op> op = Make(create, attributes, &parsed);
  EXPECT_EQ(parsed.severity, Result::SUCCESS) << parsed.message;
  return op;
}

// The pass and the roots that the pass and scope elements around an operation would set,
// in every phase, since the installer state drops them after each.
class PhaseRoots final : public Op {
 public:
  PhaseRoots(std::string sourceRoot, std::string targetRoot)
      : sourceRoot_(std::move(sourceRoot)), targetRoot_(std::move(targetRoot)) {}
  Result Validate() override { return Apply(); }
  Result CalculateSizeAndDuration() override { return Apply(); }
  Result ConflictCheck() override { return Apply(); }
  Result Preflight() override { return Apply(); }
  Result Execute() override { return Apply(); }
  Result Postflight() override { return Apply(); }

 private:
  Result Apply() {
    gInstallerState.pass = 1;
    gInstallerState.sourceRoot = sourceRoot_;
    gInstallerState.targetRoot = targetRoot_;
    return Result();
  }
  std::string sourceRoot_;
  std::string targetRoot_;
};

inline ::testing::AssertionResult IsResult(const Result& actual, int severity, const std::string& message) {
  if (actual.severity == severity && actual.message == message) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected severity " << severity << " \"" << message << "\", got severity "
                                       << actual.severity << " \"" << actual.message << "\"";
}

}  // namespace ScriptOpsTesting
