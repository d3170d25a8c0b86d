/*
 * Checks how a list of results is folded into one, which severities count as errors and how
 * severities are labelled. Keep is fed one result after another and its outcome carries over
 * between calls, so the order of a case's results matters. The label test relies on the severities
 * running upwards from SUCCESS to CANCEL.
 */
#include "base/Result.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(Result, KeepTheWorstLetsTheLastOfEqualSeverityWin) {
  struct Case {
    const char* what;
    std::vector<Result> results;
    Result expected;
  } cases[] = {
      {"nothing gathered", {}, Result()},
      {"same severity: last wins", {{Result::WARNING, "a"}, {Result::WARNING, "b"}}, {Result::WARNING, "b"}},
      {"a later lower severity is ignored", {{Result::ERROR, "e"}, {Result::WARNING, "w"}}, {Result::ERROR, "e"}},
      {"a later higher severity wins", {{Result::MESSAGE, "m"}, {Result::CANCEL, "c"}}, {Result::CANCEL, "c"}},
      {"success after a message", {{Result::MESSAGE, "m"}, Result()}, {Result::MESSAGE, "m"}},
      {"successes: the last message stays", {{Result::SUCCESS, "first"}, {Result::SUCCESS, "second"}},
       {Result::SUCCESS, "second"}},
      {"an empty message replaces a kept one", {{Result::ERROR, "e"}, Result(Result::ERROR)}, Result(Result::ERROR)},
      {"cancel outranks a later error", {{Result::CANCEL, "c"}, {Result::ERROR, "e"}}, {Result::CANCEL, "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result kept;
    // Severity and message are replaced together: ERROR "e" followed by an ERROR without text ends
    // with an empty message, while ERROR "e" followed by WARNING "w" changes nothing.
    for (const Result& result : c.results) kept.Keep(result);
    EXPECT_EQ(kept.severity, c.expected.severity);
    EXPECT_EQ(kept.message, c.expected.message);
  }
}

TEST(Result, ErrorsAreTheSeveritiesAboveWarning) {
  EXPECT_FALSE(Result().IsError());
  EXPECT_FALSE(Result(Result::MESSAGE).IsError());
  EXPECT_FALSE(Result(Result::WARNING, "w").IsError());
  EXPECT_TRUE(Result(Result::ERROR, "e").IsError());
  EXPECT_TRUE(Result(Result::CANCEL).IsError());
}

TEST(Result, LabelsAreSevenCharactersWide) {
  const char* const expected[] = {"SUCCESS", "MESSAGE", "WARNING", "  ERROR", " CANCEL"};
  // The severity doubles as the index into the expected labels, so SUCCESS must be 0 and CANCEL 4.
  // Shorter names are padded on the left.
  for (int severity = Result::SUCCESS; severity <= Result::CANCEL; ++severity) {
    SCOPED_TRACE(severity);
    EXPECT_STREQ(Result::Label(severity), expected[severity]);
  }
  // A corrupted severity still lines up in the message log.
  EXPECT_EQ(std::strlen(Result::Label(-1)), 7u);
  EXPECT_EQ(std::strlen(Result::Label(Result::CANCEL + 1)), 7u);
}

}  // namespace
