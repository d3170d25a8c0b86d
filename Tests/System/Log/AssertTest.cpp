/*
 * Runs Assert::Fail and the assert macro in gtest death-test children and checks the line on
 * standard error and the death by SIGABRT. Children write into the fixture's dir_, so the parent
 * can read Errors/Assert.log once they have exited.
 */
#include "System/Log/Assert.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

#include "Support/AssertFixture.h"

namespace {

const char kDatePattern[] = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  ";

using AssertTest = AssertFixture;

TEST_F(AssertTest, FailWritesTheLineToStandardErrorAndAssertLogThenAborts) {
  const std::string line = std::string(kDatePattern) + R"(Source/System/Foo\.cpp\(42\) : Assertion failed: count > 0  "no items")";
  EXPECT_EXIT(Assert::Fail("count > 0", "no items", "Source\\System\\Foo.cpp", 42), testing::KilledBySignal(SIGABRT),
              "^" + line + "\n$");
  // Without a message the quotes stay, empty.
  const std::string bare = std::string(kDatePattern) + R"(/src/Bar\.cpp\(7\) : Assertion failed: ok  "")";
  EXPECT_EXIT(Assert::Fail("ok", "/src/Bar.cpp", 7), testing::KilledBySignal(SIGABRT), "^" + bare + "\n$");

  // The log beside the application gets the same lines, appended.
  const std::string log = TestFiles::Read(dir_ / "Errors/Assert.log");
  // gtest matches with POSIX extended syntax on Linux, so std::regex is told to read the shared
  // patterns the same way.
  EXPECT_TRUE(std::regex_match(log, std::regex(line + "\n" + bare + "\n", std::regex::extended))) << log;
}

TEST_F(AssertTest, MacroPassesTheExpressionTextAndWhereItFailed) {
  const int items = 0;
  // A true condition has to fall through, since an abort here would end the whole test program.
  QUORVANE_ASSERT(items == 0);
  EXPECT_EXIT(QUORVANE_ASSERT(items > 0), testing::KilledBySignal(SIGABRT),
              R"(AssertTest\.cpp\([0-9]+\) : Assertion failed: items > 0  "")" "\n$");
}

TEST_F(AssertTest, AnUnwritableLogFolderStillStopsWithTheLine) {
  // A plain file with the folder's name makes creating the folder fail, even for root.
  ASSERT_TRUE(TestFiles::Write(dir_ / "Errors", "a file where the folder should be"));
  EXPECT_EXIT(Assert::Fail("x", "y", "z.cpp", 1), testing::KilledBySignal(SIGABRT), "Assertion failed: x  \"y\"\n$");
}

}  // namespace
