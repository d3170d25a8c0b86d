// The headless front end: every window returns at once with the unattended answer, and
// what it would have shown is on standard error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Support/MainThreadPump.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempDir.h"
#include "app/HeadlessFrontEnd.h"
#include "System/Process/MainThreadQueue.h"

namespace {

using Clock = std::chrono::steady_clock;

// Longer than anything here takes unless it waits for a person.
constexpr auto kAtOnce = std::chrono::milliseconds(500);

// The callbacks are plain functions with no context argument, so their answers have to land in
// file-level variables. These outlive each fixture, which is why SetUp resets them.
std::optional<int> agreementAnswer;
// Kept apart from the answer because a declined folder arrives as a null path, which leaves
// installFolderAnswer as empty as if no call had come.
bool installFolderAnswered = false;
std::optional<std::string> installFolderAnswer;

void OnAgreement(int button) { agreementAnswer = button; }
void OnInstallFolder(const char* path) {
  installFolderAnswered = true;
  installFolderAnswer = path != nullptr ? std::optional<std::string>(path) : std::nullopt;
}

int discLookups = 0;
std::string discRoot;
// Counts each look and answers whatever discRoot holds; an empty root stands for a drive without
// the disc.
std::string FindDisc(const char*, const char*) {
  ++discLookups;
  return discRoot;
}

// Standard error of the front end is a file the test reads back.
class HeadlessFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Valid());
    errors_ = open((folder_ / "stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(errors_, 0);
    options_.errors = errors_;
    options_.findDisc = FindDisc;
    discLookups = 0;
    discRoot.clear();
    agreementAnswer.reset();
    installFolderAnswered = false;
    installFolderAnswer.reset();
    // Answers are delivered through this queue, so it is emptied on both sides of a test to keep
    // one test's callbacks out of the next.
    MainThreadQueue::Drain();
  }
  void TearDown() override {
    MainThreadQueue::Drain();
    close(errors_);
  }
  // Reads by path rather than through errors_, so the descriptor's offset stays put and later
  // output still goes after the earlier lines.
  std::string Errors() const { return TestFiles::Read(folder_ / "stderr"); }

  TempDir folder_;
  int errors_ = -1;
  HeadlessFrontEndOptions options_;
};

// Answer 1 is the first button. Its label is printed without the "&" that marks the shortcut key,
// and severities are right-aligned to the width of "WARNING", hence the two extra blanks before
// "ERROR".
TEST_F(HeadlessFrontEndTest, MessageWindowAnswersTheFirstButtonAndListsTheResultsOnStandardError) {
  HeadlessFrontEnd frontEnd(options_);
  // Only the escape byte is dropped, so the printable "[2J" after it stays; the line break in the
  // last result becomes a blank, which keeps each result on one line.
  const std::vector<Result> results = {Result(Result::ERROR, "Disk full\x1b[2J on /games"),
                                       Result(Result::WARNING, ""), Result(Result::WARNING, "Old version"),
                                       Result(Result::MESSAGE, "Line one\nline two")};
  const auto start = Clock::now();
  EXPECT_EQ(frontEnd.ShowMessageWindow(results, "Install failed", "&Install", "Cancel(&C)"), 1);
  EXPECT_LT(Clock::now() - start, kAtOnce);
  // The empty result is left out; control characters are gone.
  EXPECT_EQ(Errors(),
            "Install failed\n"
            "  ERROR: Disk full[2J on /games\n"
            "WARNING: Old version\n"
            "MESSAGE: Line one line two\n"
            "-> Install\n");
}

TEST_F(HeadlessFrontEndTest, DiscRequestLooksABoundedNumberOfTimesThenCancels) {
  // Three looks 20 ms apart need some 60 ms at most, far below kAtOnce, so a pass also shows that
  // the configured interval is the one used.
  options_.discLookups = 3;
  options_.discLookupIntervalMilliseconds = 20;
  HeadlessFrontEnd frontEnd(options_);
  const auto start = Clock::now();
  EXPECT_EQ(frontEnd.RequestDisc("DUSKHAVEN_2", "Data.VRK", "Disc 2"), "");
  EXPECT_LT(Clock::now() - start, kAtOnce);
  EXPECT_EQ(discLookups, 3);
  EXPECT_EQ(Errors(), "<PleaseInsertCDDisc 2>\n-> <Cancel>\n");

  // A disc that is in is answered at the first look.
  discLookups = 0;
  // The root comes back exactly as the lookup gave it, in backslash form.
  discRoot = "\\media\\disc\\";
  EXPECT_EQ(frontEnd.RequestDisc("DUSKHAVEN_2", "Data.VRK", "Disc 2"), "\\media\\disc\\");
  EXPECT_EQ(discLookups, 1);
}

TEST_F(HeadlessFrontEndTest, TheDefaultDiscLookupsEndWithinTwoSeconds) {
  // Only the descriptor and the lookup are given, so the count and interval keep their defaults.
  // The checks below bound them from both sides: more than one look, but less than two seconds.
  HeadlessFrontEnd frontEnd(HeadlessFrontEndOptions{errors_, FindDisc});
  const auto start = Clock::now();
  EXPECT_EQ(frontEnd.RequestDisc("", "", "Disc 1"), "");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_GT(discLookups, 1);
}

TEST_F(HeadlessFrontEndTest, AgreementAndInstallFolderAreDeclinedAtOnce) {
  HeadlessFrontEnd frontEnd(options_);
  const auto start = Clock::now();
  frontEnd.ShowAgreement("/tmp/EULA.html", "&Agree", "&Disagree", OnAgreement, true);
  frontEnd.ShowInstallFolder("/home/player/Games", "Duskhaven", "Duskhaven", 1u << 30, OnInstallFolder);
  EXPECT_LT(Clock::now() - start, kAtOnce);
  // Both answers come later, on the main thread, as the windows promise.
  EXPECT_FALSE(agreementAnswer);
  ASSERT_TRUE(PumpMainThreadUntil([] { return agreementAnswer.has_value() && installFolderAnswered; }));
  // Button 2 is the second one, "&Disagree"; the folder window declines with a null path instead
  // of a number.
  EXPECT_EQ(*agreementAnswer, 2);
  EXPECT_FALSE(installFolderAnswer);
  EXPECT_EQ(Errors(),
            "/tmp/EULA.html\n-> Disagree\n"
            "<MacOS_DuskhavenWillBeInstalledInto> /home/player/Games/Duskhaven\n-> <Cancel>\n");
}

// The percentage moves on even when no line is printed: 0.05 stays silent, but the next new status
// shows 5%. Then 0.42 enters the fourth tenth and prints, 0.45 is still in it, and 1.0 prints the
// last line.
TEST_F(HeadlessFrontEndTest, ProgressPrintsEachNewStatusAndEveryTenthAndNeverGoesBack) {
  HeadlessFrontEnd frontEnd(options_);
  frontEnd.ProgressShow("");
  frontEnd.ProgressUpdateBar(0.05f);  // within the first tenth: no line
  frontEnd.ProgressSetMessage("Copying files");
  frontEnd.ProgressSetMessage("Copying files");  // the same status: no line
  frontEnd.ProgressUpdateBar(0.42f);
  frontEnd.ProgressUpdateBar(0.30f);  // back: ignored
  frontEnd.ProgressUpdateBar(0.45f);  // the same tenth: no line
  frontEnd.ProgressUpdateBar(1.0f);
  REvent ok;
  const auto start = Clock::now();
  frontEnd.ProgressWaitForOK(&ok);
  // A timeout of zero does not wait, so a non-null result means the event was already set when
  // ProgressWaitForOK returned.
  EXPECT_NE(ok.WaitTimeout(0), nullptr);  // pressed at once
  EXPECT_LT(Clock::now() - start, kAtOnce);
  frontEnd.ProgressHide();
  EXPECT_EQ(Errors(),
            "[  0%] <PreparingToInstall>\n"
            "[  5%] Copying files\n"
            "[ 42%] Copying files\n"
            "[100%] Copying files\n");
}

TEST_F(HeadlessFrontEndTest, CompletionIsWrittenOnStandardError) {
  ScopedEnvironment environment;
  // The test must not depend on a desktop session; the text has to reach standard error without
  // one.
  environment.Set("DBUS_SESSION_BUS_ADDRESS", nullptr);
  HeadlessFrontEnd frontEnd(options_);
  frontEnd.NotifyCompletion("Duskhaven", "Install successful");
  EXPECT_EQ(Errors(), "Duskhaven: Install successful\n");
}

}  // namespace
