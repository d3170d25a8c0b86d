// What the tests of the scope and file-system elements share beyond ScriptOpsTesting.h: a
// table of an element's attributes with what Create and Validate make of them, and the
// uninstall rule that the plan gives a path the install creates.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptOpsTesting.h"
#include "base/Result.h"
#include "phases/Op.h"
#include "plan/ConflictManager.h"
#include "plan/UninstallInfo.h"

namespace ElementTesting {

struct AttributeCase {
  const char* what;
  ScriptOpsTesting::Attributes attributes;
  const char* parsed;     // the ERROR that Create returns, or null
  const char* validated;  // the ERROR that Validate returns, or null
};

// The element is made whatever its attributes; each row's Create and Validate give the
// row's errors and succeed otherwise.
inline void ExpectAttributeCases(ScriptOpsTesting::Factory create, const std::vector<AttributeCase>& cases) {
  using ScriptOpsTesting::IsResult;
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Result parsed;
    const std::unique_ptr<Op> op = ScriptOpsTesting::Make(create, c.attributes, &parsed);
    ASSERT_NE(op, nullptr);
    EXPECT_TRUE(IsResult(parsed, c.parsed != nullptr ? Result::ERROR : Result::SUCCESS, c.parsed ? c.parsed : ""));
    EXPECT_TRUE(IsResult(op->Validate(), c.validated != nullptr ? Result::ERROR : Result::SUCCESS,
                         c.validated ? c.validated : ""));
  }
}

// The rule of the object that the install creates at path (internal form); null when it
// creates none there.
inline const UninstallInfo* PlannedRule(const std::string& path) {
  ConflictManager::InfoMap created;
  ConflictManager::InfoMap modified;
  ConflictManager::PathSet deleted;
  gConflictManager.ComputeNetChanges(created, modified, deleted, created, modified, deleted);
  const auto entry = created.find(path);
  return entry != created.end() ? entry->second : nullptr;
}

}  // namespace ElementTesting
