// Presenting results: the message log of an unattended run, byte for byte, and the message
// window of an interactive one through the scripted front end.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "app/FrontEnd.h"
#include "app/ScriptedFrontEnd.h"
#include "app/StartupState.h"
#include "app/StartupStateForTesting.h"
#include "base/ShowMessages.h"

namespace {

using Arguments = std::vector<std::optional<std::string>>;

// ctime_r ends its text with a newline, which has to go because the log header continues on the
// same line after the time. The buffer starts zeroed, so a failed conversion gives an empty
// string.
std::string CtimeWithoutNewline(time_t when) {
  char text[64] = {};
  ctime_r(&when, text);
  std::string result = text;
  if (!result.empty() && result.back() == '\n') result.pop_back();
  return result;
}

// Gives each test its own folder, log path and scripted front end. Setting the kErrors option to a
// path sends ShowMessages to that log; without it the call reaches the front end, whose recorded
// calls show whether a window was opened.
class ShowMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    SetFrontEnd(&frontEnd_);
  }
  // The front end is a member of the fixture, so the global pointer to it is cleared before the
  // member is destroyed.
  void TearDown() override { SetFrontEnd(nullptr); }

  // Runs an unattended ShowMessages into the log and returns its answer; the header's time
  // is taken from the clock around the call.
  int Unattended(const std::vector<Result>& results, const char* button1, const char* button2, int answer) {
    // The option lasts until this function returns, so a later direct call to ShowMessages in the
    // same test takes the interactive road again.
    ScopedStartupOption errors(StartupOption::kErrors, log_.c_str());
    before_ = time(nullptr);
    const int chosen = ShowMessages(results, "Headline not logged", button1, button2, answer);
    after_ = time(nullptr);
    return chosen;
  }

  // The block the last call should have written, with either clock reading.
  bool LogEndsWithBlock(const std::string& prefix, const std::vector<std::string>& lines) const {
    // The whole file is compared, not just its tail: prefix must hold everything that was in the
    // log before the call, and an empty prefix means the log was new or empty.
    const std::string content = TestFiles::Read(log_);
    // The clock may tick between the reading and the writing of the header, so either second is
    // accepted. A block stamped 12:00:01 passes when the readings were 12:00:00 and 12:00:01.
    for (time_t when : {before_, after_}) {
      std::string expected = prefix + "\r\n====  Message Log " + CtimeWithoutNewline(when) + "  ====\r\n";
      for (const std::string& line : lines) expected += line + "\r\n";
      if (content == expected) return true;
    }
    ADD_FAILURE() << "log holds:\n" << content;
    return false;
  }

  // The folder is declared before the log path because the path's initializer uses it, and members
  // are initialized in the order of their declaration.
  TempDir dir_;
  std::string log_ = dir_ / "messages.log";
  ScriptedFrontEnd frontEnd_;
  time_t before_ = 0;
  time_t after_ = 0;
};

TEST_F(ShowMessagesTest, EmptyListCreatesTheLogWithTheHeaderAndTheClickOnly) {
  EXPECT_EQ(Unattended({}, "&OK", nullptr, 1), 1);
  EXPECT_TRUE(LogEndsWithBlock("", {"CLICKED: &OK"}));
  EXPECT_TRUE(frontEnd_.Calls().empty());
}

TEST_F(ShowMessagesTest, ExistingLogKeepsItsContentAndGrowsByOneBlockPerCall) {
  ASSERT_TRUE(TestFiles::Write(log_, "earlier run\r\n"));
  // One result of each severity, so the block shows all five labels in list order. The empty
  // cancel message still gets its line, which ends in the blank after the colon.
  const std::vector<Result> results{Result(Result::SUCCESS, "Done"), Result(Result::MESSAGE, "Note"),
                                    Result(Result::WARNING, "Careful"), Result(Result::ERROR, "Disk full"),
                                    Result(Result::CANCEL, "")};
  EXPECT_EQ(Unattended(results, "&Retry", "Cancel(&C)", 2), 2);
  ASSERT_TRUE(LogEndsWithBlock("earlier run\r\n", {"SUCCESS: Done", "MESSAGE: Note", "WARNING: Careful",
                                                   "  ERROR: Disk full", " CANCEL: ", "CLICKED: Cancel(&C)"}));
  // The log so far becomes the prefix for the second call, which proves that the first block is
  // left as it was.
  const std::string afterFirst = TestFiles::Read(log_);

  // A lone bare cancel is shown to nobody in a window, but the log records it.
  EXPECT_EQ(Unattended({Result(Result::CANCEL, "")}, "&OK", nullptr, 1), 1);
  EXPECT_TRUE(LogEndsWithBlock(afterFirst, {" CANCEL: ", "CLICKED: &OK"}));
  EXPECT_TRUE(frontEnd_.Calls().empty());
}

TEST_F(ShowMessagesTest, MessagesAreLoggedWholeAndLiterally) {
  // The text is far longer than a usual format buffer, and the second message holds conversions
  // that would read or write through absent arguments if it were ever used as a format.
  const std::string longMessage = "Couldn't open " + std::string(3000, 'p') + "/end";
  const std::vector<Result> results{Result(Result::ERROR, longMessage), Result(Result::WARNING, "100% done %s %n")};
  EXPECT_EQ(Unattended(results, "&OK", nullptr, 1), 1);
  EXPECT_TRUE(LogEndsWithBlock("", {"  ERROR: " + longMessage, "WARNING: 100% done %s %n", "CLICKED: &OK"}));
}

TEST_F(ShowMessagesTest, LogThatCannotBeOpenedIsSkippedAndTheAnswerStands) {
  // Two ways for the open to fail: the parent folder doesn't exist, or the path is itself a
  // folder. The answer 2 must come back in both cases, and the missing folder must not be created.
  for (const std::string& path : {dir_ / "missing-folder/messages.log", dir_.Path()}) {
    ScopedStartupOption errors(StartupOption::kErrors, path.c_str());
    EXPECT_EQ(ShowMessages({Result(Result::ERROR, "x")}, "m", "&OK", "&Cancel", 2), 2) << path;
  }
  EXPECT_FALSE(TestFiles::Exists(dir_ / "missing-folder"));
  EXPECT_TRUE(frontEnd_.Calls().empty());
}

TEST_F(ShowMessagesTest, ExistingLogTooLargeToAppendToIsNotEmptied) {
  // Ten bytes past 4 GiB, so a size cut to 32 bits would read as 10 and look like a small file.
  constexpr std::uintmax_t kOver4GiB = (std::uintmax_t{1} << 32) + 10;
  ASSERT_TRUE(TestFiles::Write(log_, "x"));
  std::error_code error;
  std::filesystem::resize_file(log_, kOver4GiB, error);  // sparse: costs no disk
  if (error) GTEST_SKIP() << "cannot make a sparse file here: " << error.message();
  EXPECT_EQ(Unattended({Result(Result::ERROR, "x")}, "&OK", nullptr, 1), 1);
  // An unchanged size shows that the log was neither emptied nor extended, although the call still
  // returned its answer.
  EXPECT_EQ(std::filesystem::file_size(log_), kOver4GiB);
}

TEST_F(ShowMessagesTest, LoneBareCancelReturnsOneWithoutAWindow) {
  // The unattended answer passed here is 2, so the expected 1 can't simply be that argument handed
  // back.
  EXPECT_EQ(ShowMessages({Result(Result::CANCEL, "")}, "Install canceled", "&OK", nullptr, 2), 1);
  EXPECT_TRUE(frontEnd_.Calls().empty());
}

TEST_F(ShowMessagesTest, EverythingElseOpensTheWindowAndReturnsItsButton) {
  struct Case {
    const char* name;
    std::vector<Result> results;
    const char* button2;
  };
  const Case cases[] = {
      {"cancel with a text", {Result(Result::CANCEL, "{InstallCanceled}")}, nullptr},
      {"bare cancel with two buttons", {Result(Result::CANCEL, "")}, "&Cancel"},
      {"two bare cancels", {Result(Result::CANCEL, ""), Result(Result::CANCEL, "")}, nullptr},
      {"bare error", {Result(Result::ERROR, "")}, nullptr},
      {"empty list", {}, nullptr},
  };
  for (const Case& c : cases) {
    frontEnd_.ClearCalls();
    // The scripted button 2 differs from the unattended answer 1 passed below, so a result of 2
    // must have come from the window. Clearing the calls first lets each case expect exactly one.
    frontEnd_.AnswerMessageWindow(2);
    EXPECT_EQ(ShowMessages(c.results, "Headline", "&OK", c.button2, 1), 2) << c.name;
    const auto calls = frontEnd_.Calls();
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0].kind, ScriptedFrontEnd::Kind::kMessageWindow);
    // A missing second button is recorded as no value rather than as an empty string, so the two
    // stay distinguishable.
    EXPECT_EQ(calls[0].arguments, (Arguments{"Headline", "&OK", c.button2 ? std::optional<std::string>(c.button2)
                                                                           : std::nullopt}))
        << c.name;
    EXPECT_EQ(calls[0].results.size(), c.results.size()) << c.name;
  }
}

TEST_F(ShowMessagesTest, SingleMessageIsAListOfOneOnBothRoads) {
  const Result failed(Result::ERROR, "Couldn't open /x");
  EXPECT_EQ(ShowSingleMessage(failed, "Unable to load data", "&OK", nullptr, 1), 1);
  auto calls = frontEnd_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].results.size(), 1u);
  EXPECT_EQ(calls[0].results[0].message, "Couldn't open /x");
  EXPECT_EQ(calls[0].arguments, (Arguments{"Unable to load data", "&OK", std::nullopt}));

  {
    // The option is limited to this block: the same result first went to the window and now goes
    // to the log.
    ScopedStartupOption errors(StartupOption::kErrors, log_.c_str());
    before_ = time(nullptr);
    EXPECT_EQ(ShowSingleMessage(failed, "Unable to load data", "&Retry", "E&xit", 2), 2);
    after_ = time(nullptr);
  }
  EXPECT_TRUE(LogEndsWithBlock("", {"  ERROR: Couldn't open /x", "CLICKED: E&xit"}));
  // The count is still the one from the interactive call, so logging opened no second window.
  EXPECT_EQ(frontEnd_.Calls().size(), 1u);
}

}  // namespace
