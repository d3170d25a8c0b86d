// Checking the results a phase listed against the expected ones: the same number, and
// each with the expected severity and message, in order.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/Result.h"

// what, when not empty, names the case in a failure.
inline void ExpectResults(const std::vector<Result>& actual, const std::vector<Result>& expected,
                          const char* what = "") {
  const char* separator = what[0] != '\0' ? ", " : "";
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].severity, expected[i].severity) << what << separator << "result " << i;
    EXPECT_EQ(actual[i].message, expected[i].message) << what << separator << "result " << i;
  }
}
