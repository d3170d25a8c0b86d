// The terminal front end on a pseudo-terminal: keys typed on the master side answer the
// windows, and what the front end drew is read back from it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <limits.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/MainThreadPump.h"
#include "Support/PseudoTerminal.h"
#include "Support/TempDir.h"
#include "app/FrontEnd.h"
#include "app/OpticalVolumesTesting.h"
#include "app/PathView.h"
#include "app/TerminalFrontEnd.h"
#include "base/InstallerStrings.h"
#include "System/Process/MainThreadQueue.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the windows' callbacks and the seams received.
std::atomic<int> stopPresses{0};
std::optional<int> agreementAnswer;
// Kept apart from installFolderAnswer because a cancelled window answers with a null path. An
// empty installFolderAnswer alone could mean either "cancelled" or "not answered yet".
bool installFolderAnswered = false;
std::optional<std::string> installFolderAnswer;

void OnStop() { ++stopPresses; }
void OnAgreement(int button) { agreementAnswer = button; }
void OnInstallFolder(const char* path) {
  installFolderAnswered = true;
  installFolderAnswer = path != nullptr ? std::optional<std::string>(path) : std::nullopt;
}

// Lets the main thread take keys for a while, for windows that answer later.
void PumpFor(milliseconds time) { PumpMainThreadUntil([] { return false; }, time); }

// The figures of every bar drawn, in order.
std::vector<int> BarFigures(const std::string& output) {
  std::vector<int> figures;
  // A bar is recognised by its tail: "] ", optional padding, digits, then '%'. For "]  50%" the
  // scan skips both spaces, stops at '%' and stores 50. Key hints such as "[Enter] <OK>" also
  // contain "] " but fail the digit test, so they add no figure.
  for (size_t at = output.find("] "); at != std::string::npos; at = output.find("] ", at + 1)) {
    size_t digits = at + 1;
    while (digits < output.size() && output[digits] == ' ') ++digits;
    size_t end = digits;
    while (end < output.size() && std::isdigit(static_cast<unsigned char>(output[end]))) ++end;
    if (end > digits && end < output.size() && output[end] == '%') figures.push_back(std::stoi(output.substr(digits)));
  }
  return figures;
}

// Gives each test its own pseudo-terminal and temporary folder, and clears the file-wide answers
// so that one test's callbacks cannot satisfy the next one's waits. The test plays the user
// through terminal_, while the front end reads and draws on the slave side.
class TerminalFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal_.Valid());
    ASSERT_TRUE(folder_.Valid());
    stopPresses = 0;
    agreementAnswer.reset();
    installFolderAnswered = false;
    installFolderAnswer.reset();
    MainThreadQueue::Drain();
    options_.input = options_.output = terminal_.Slave();
    options_.stop = OnStop;
  }
  void TearDown() override {
    // The front end goes first, while the terminal and folder it was given still exist. The drain
    // afterwards keeps work it queued from running in a later test.
    frontEnd_.reset();
    MainThreadQueue::Drain();
  }
  TerminalFrontEnd& FrontEnd() {
    // Built at the first call and not in SetUp, so that a derived fixture or a test can still
    // change options_ beforehand. Changes meant to shape construction must come before the first
    // FrontEnd().
    if (!frontEnd_) frontEnd_ = std::make_unique<TerminalFrontEnd>(options_);
    return *frontEnd_;
  }
  // Waits for the text to be drawn, then answers the whole output so far ("" when it
  // never came).
  std::string OutputOnce(const std::string& text, size_t from = 0) {
    return terminal_.WaitForOutput(text, from) != std::string::npos ? terminal_.Output() : "";
  }

  PseudoTerminal terminal_;
  TempDir folder_;
  TerminalFrontEndOptions options_;
  std::unique_ptr<TerminalFrontEnd> frontEnd_;
};

TEST_F(TerminalFrontEndTest, RawModeLastsAsLongAsTheFrontEnd) {
  termios before;
  ASSERT_EQ(tcgetattr(terminal_.Slave(), &before), 0);
  FrontEnd();
  termios during;
  ASSERT_EQ(tcgetattr(terminal_.Slave(), &during), 0);
  // ICANON off delivers each key without waiting for Enter, and ECHO off keeps typed keys out of
  // the output the tests search.
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  frontEnd_.reset();
  termios after;
  ASSERT_EQ(tcgetattr(terminal_.Slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(TerminalFrontEndTest, MessageWindowListsTheResultsWithTheirSeverities) {
  // One result for each drawing rule: a text with an escape sequence, an empty text, a text too
  // long for one row, and a plain one.
  const std::vector<Result> results = {
      Result(Result::ERROR, "Disk full\x1b[2J on /games"), Result(Result::WARNING, ""),
      Result(Result::WARNING, "The patch for an older version of the game was left out, because a newer one "
                              "is already installed in the game folder"),
      Result(Result::CANCEL, "Stopped")};
  FrontEnd();
  // ShowMessageWindow blocks this thread until a button is chosen, so the key is queued
  // beforehand. The front end already exists at this point, so the key arrives in raw mode and not
  // under line editing and echo.
  terminal_.Type("\r");
  EXPECT_EQ(FrontEnd().ShowMessageWindow(results, "Install failed", "&Install", "Cancel(&C)"), 1);
  ASSERT_NE(terminal_.WaitForOutput("> Install"), std::string::npos);
  const std::string output = terminal_.Output();
  EXPECT_NE(output.find("Install failed"), std::string::npos);
  // Control characters of the texts are gone, and each result stands under its label.
  EXPECT_NE(output.find("  ERROR  Disk full[2J on /games"), std::string::npos);
  // Just the escape byte is dropped. The "[2J" after it stays as harmless-looking text, and
  // without its lead byte it no longer clears the screen.
  EXPECT_EQ(output.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(output.find(" CANCEL  Stopped"), std::string::npos);
  // The result without a text is not listed; the long one goes on below its text's start.
  EXPECT_EQ(output.find("WARNING"), output.rfind("WARNING"));
  EXPECT_NE(output.find("WARNING  The patch for an older version"), std::string::npos);
  // Labels are right-aligned to the seven characters of "WARNING" and followed by two spaces, so
  // wrapped text continues after 7 + 2 = 9 spaces.
  EXPECT_NE(output.find("\n         "), std::string::npos);
  // '&' marks the accelerator and is not drawn; in "Cancel(&C)" the whole bracketed part goes,
  // leaving "Cancel" with the key C. Enter belongs to the first button and Escape to the second.
  EXPECT_NE(output.find("[Enter/I] Install   [Esc/C] Cancel"), std::string::npos);
}

TEST_F(TerminalFrontEndTest, MessageWindowButtonsByKey) {
  struct Case {
    const char* name;
    std::string keys;
    int button;
  };
  // The last case holds an Up arrow, whose sequence starts with the same byte as Escape. Taking
  // that byte alone for the key would answer 2; the whole sequence has to be swallowed so that the
  // closing Enter answers 1.
  const Case cases[] = {
      {"Enter", "\r", 1},
      {"Escape", "\x1b", 2},
      {"Ctrl-C", "\x03", 2},
      {"second accelerator", "c", 2},
      {"first accelerator, either case", "I", 1},
      {"other keys do nothing", "xq \t\x1b[A\r", 1},
  };
  FrontEnd();
  for (const Case& c : cases) {
    terminal_.Type(c.keys);
    EXPECT_EQ(FrontEnd().ShowMessageWindow({Result(Result::WARNING, "Conflict")}, "Install anyway?", "&Install",
                                           "Cancel(&C)"),
              c.button)
        << c.name;
  }
}

TEST_F(TerminalFrontEndTest, OneButtonMessageWindowIgnoresEscape) {
  FrontEnd();
  // Tells which key closed the window. Had Escape done it, ShowMessageWindow would return during
  // the typist's pause, with this still false.
  std::atomic<bool> enterSent{false};
  // The window blocks the test's thread, so a second thread has to type once the buttons are
  // visible.
  std::thread typist([&] {
    if (terminal_.WaitForOutput("[Enter/O] OK") == std::string::npos) {
      terminal_.HangUp();  // ends the window, so that the test fails instead of waiting
      return;
    }
    terminal_.Type("\x1b");
    std::this_thread::sleep_for(milliseconds(300));
    // Set before the key is sent; the other way round, the window could return and the check run
    // before the flag was up.
    enterSent = true;
    terminal_.Type("\r");
  });
  EXPECT_EQ(FrontEnd().ShowMessageWindow({Result(Result::ERROR, "Failed")}, "Install failed", "&OK", nullptr), 1);
  EXPECT_TRUE(enterSent.load());
  typist.join();
  EXPECT_EQ(OutputOnce("> OK").find("[Esc"), std::string::npos);
}

TEST_F(TerminalFrontEndTest, ProgressBarNeverGoesBackAndIsRedrawnAtMostTenTimesASecond) {
  FrontEnd().ProgressShow("");
  FrontEnd().ProgressUpdateBar(0.5f);
  ASSERT_TRUE(PumpMainThreadUntil([&] { return terminal_.Output().find(" 50%") != std::string::npos; }));
  FrontEnd().ProgressUpdateBar(0.3f);
  // Changing the message forces a redraw after the lower value was passed in. The bar drawn with
  // it must still read 50, which shows that 0.3 was dropped and not merely left undrawn.
  FrontEnd().ProgressSetMessage("Copying \x1b[1mfiles");
  ASSERT_TRUE(PumpMainThreadUntil([&] { return terminal_.Output().find("Copying [1mfiles") != std::string::npos; }));
  EXPECT_EQ(BarFigures(terminal_.Output()).back(), 50);

  // A stream of updates, much faster than the redraws.
  const size_t before = BarFigures(terminal_.Output()).size();
  const auto start = Clock::now();
  float value = 0.5f;
  // 200 steps of 0.002 take the value from 0.5 to about 0.9, over at least 200 x 4 = 800 ms.
  // Draining inside the loop lets due redraws happen between the updates.
  for (int i = 0; i < 200; ++i) {
    value += 0.002f;
    FrontEnd().ProgressUpdateBar(value);
    MainThreadQueue::Drain();
    std::this_thread::sleep_for(milliseconds(4));
  }
  // The last value is drawn once its turn comes, without another update.
  const int last = static_cast<int>(value * 100.0f);
  ASSERT_TRUE(PumpMainThreadUntil([&] { return BarFigures(terminal_.Output()).back() == last; })) << last;
  const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
  const std::vector<int> figures = BarFigures(terminal_.Output());
  const size_t draws = figures.size() - before;
  // One draw per 100 ms, plus two for the partial intervals at either end: 850 ms allows 8 + 2 =
  // 10 draws. The limit uses measured time, so a slow machine does not fail it.
  EXPECT_LE(draws, static_cast<size_t>(elapsed / 100 + 2)) << elapsed << " ms";
  // Guards the other side: holding back all redraws until the updates stop would also satisfy the
  // upper limit.
  EXPECT_GE(draws, 3u);
  for (size_t i = 1; i < figures.size(); ++i) EXPECT_LE(figures[i - 1], figures[i]) << "draw " << i;
}

TEST_F(TerminalFrontEndTest, StopKeyCancelsUntilDisabledAndThenTurnsIntoOK) {
  FrontEnd().ProgressShow("");
  ASSERT_NE(terminal_.WaitForOutput("[Ctrl-C/Esc] <Cancel>"), std::string::npos);
  terminal_.Type("\x03");
  ASSERT_TRUE(PumpMainThreadUntil([] { return stopPresses == 1; }));
  terminal_.Type("\x1b");
  ASSERT_TRUE(PumpMainThreadUntil([] { return stopPresses == 2; }));

  FrontEnd().ProgressDisableStop();
  terminal_.Type("\x03");
  // Nothing is expected to happen, so there is no condition to wait for. The full 200 ms gives a
  // wrongly accepted key time to show itself.
  PumpFor(milliseconds(200));
  EXPECT_EQ(stopPresses, 2);

  REvent ok;
  // Marks the end of the output so far, so that the next wait matches text drawn after the button
  // changed.
  const size_t shown = terminal_.Output().size();
  FrontEnd().ProgressWaitForOK(&ok);
  ASSERT_NE(terminal_.WaitForOutput("[Enter] <OK>", shown), std::string::npos);
  terminal_.Type("\r");
  ASSERT_TRUE(PumpMainThreadUntil([&] { return ok.WaitTimeout(0) != nullptr; }));
  // A second press finds nothing waiting.
  terminal_.Type("\r");
  PumpFor(milliseconds(200));
  // The successful wait above consumed the signal, so a null here means that the second Enter did
  // not set the event again.
  EXPECT_EQ(ok.WaitTimeout(0), nullptr);
  EXPECT_EQ(stopPresses, 2);
  FrontEnd().ProgressHide();
}

// Runs the real disc search against invented mount tables. ScriptedFind installs the table for the
// current look before searching, and RecordEject notes the look at which an ejection was asked
// for, so a test can describe discs coming and going by look number.
class DiscRequestTest : public TerminalFrontEndTest {
 protected:
  void SetUp() override {
    TerminalFrontEndTest::SetUp();
    for (const char* name : {"mnt/OTHER", "mnt/DISC2", "dev", "by-label"})
      ASSERT_TRUE(TestFiles::MakeDirectories(folder_ / name));
    // This file is what makes DISC2 the right disc; OTHER is mounted too but stays empty.
    ASSERT_TRUE(TestFiles::Write(folder_ / "mnt/DISC2/Installer Data.VRK", "archive"));
    // The fields follow Linux's mountinfo layout: the mount point comes fifth, and the file system
    // type and device follow the lone dash. '/' binds tighter than '+', so the folder is joined
    // before the text is put together.
    wrongDisc_ = "36 22 11:0 / " + folder_ / "mnt/OTHER" + " ro - iso9660 /dev/sr0 ro\n";
    rightDisc_ = "37 22 11:1 / " + folder_ / "mnt/DISC2" + " ro - udf /dev/sr1 ro\n";
    current_ = this;
    looks_ = 0;
    ejected_.clear();
    options_.findDisc = ScriptedFind;
    options_.ejectDisc = RecordEject;
    // Keeps the scripted tests short: 25 looks take little more than 25 x 5 = 125 ms.
    options_.discPollMilliseconds = 5;
  }
  void TearDown() override {
    // The mount table is shared beyond this fixture and would otherwise still name folders of a
    // finished test.
    ClearMountTableForTesting();
    TerminalFrontEndTest::TearDown();
  }

  // Each look sees the mount table the test scripted for it; none is ejected for real.
  static std::string ScriptedFind(const char* volumeName, const char* fileName) {
    // Counted before the script is asked, so the first look is number 1. A test without a script
    // gets an empty table, meaning no disc at all.
    ++looks_;
    SetMountTableForTesting(current_->script_ ? current_->script_(looks_) : "", current_->folder_ / "by-label");
    return InstallerFindOpticalVolume(volumeName, fileName);
  }
  static bool RecordEject(const char* root) {
    ejected_.push_back({root, looks_});
    return true;
  }

  struct Ejection {
    std::string root;
    int atLook;
    bool operator==(const Ejection&) const = default;
  };

  static inline DiscRequestTest* current_ = nullptr;
  static inline int looks_ = 0;
  static inline std::vector<Ejection> ejected_;
  // A plain function pointer takes only lambdas without captures, so whatever a script needs must
  // have static storage, as wrong and right do in the test below.
  std::string (*script_)(int look) = nullptr;
  std::string wrongDisc_;
  std::string rightDisc_;
};

TEST_F(DiscRequestTest, AWrongDiscIsEjectedOnceAndAgainOnlyAfterItWasTakenOut) {
  static std::string wrong, right;
  wrong = wrongDisc_;
  right = rightDisc_;
  // Looks 1-14: a wrong disc that stays in (it cannot be ejected); 15-16: taken out;
  // 17-24: put back; 25: the right disc.
  script_ = [](int look) -> std::string {
    if (look <= 14) return wrong;
    if (look <= 16) return "";
    if (look <= 24) return wrong;
    return right;
  };
  const std::string root = FrontEnd().RequestDisc("Disc2", "Installer Data.VRK", "Disc 2");
  EXPECT_EQ(root, ToInternalPath(folder_ / "mnt/DISC2/"));
  EXPECT_EQ(looks_, 25);
  const std::string wrongRoot = folder_ / "mnt/OTHER/";
  // Looks 2 to 14 find the same disc and ask for nothing. The empty looks 15 and 16 make it count
  // as newly inserted, hence the second ejection at 17 and none from 18 to 24.
  EXPECT_EQ(ejected_, (std::vector<Ejection>{{wrongRoot, 1}, {wrongRoot, 17}}));
  const std::string output = OutputOnce("> " + folder_ / "mnt/DISC2/");
  EXPECT_NE(output.find("<PleaseInsertCDDisc 2>"), std::string::npos);
  EXPECT_NE(output.find("[Esc] <Cancel>"), std::string::npos);
}

TEST_F(DiscRequestTest, CancelAnswersNothingAndTheLooksKeepToTheirInterval) {
  // Set before the first FrontEnd() call, which builds the front end from these options.
  options_.discPollMilliseconds = 50;
  FrontEnd();
  const auto start = Clock::now();
  std::thread typist([this] {
    std::this_thread::sleep_for(milliseconds(400));
    terminal_.Type("\x1b");
  });
  EXPECT_EQ(FrontEnd().RequestDisc("Disc2", "Installer Data.VRK", "Disc 2"), "");
  const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
  typist.join();
  EXPECT_GE(looks_, 2);
  // With Escape after about 400 ms this allows 400 / 50 + 2 = 10 looks. Polling without a pause
  // would go far beyond that.
  EXPECT_LE(looks_, elapsed / 50 + 2) << elapsed << " ms";
  EXPECT_TRUE(ejected_.empty());
  EXPECT_NE(terminal_.WaitForOutput("> <Cancel>"), std::string::npos);
}

class AgreementTest : public TerminalFrontEndTest {
 protected:
  // Sixty numbered lines, each its own line of the page.
  std::string WritePage() {
    std::string html = "<html><head><title>Licence</title></head><body>";
    for (int line = 1; line <= 60; ++line) html += "<div>Line " + std::to_string(100 + line) + "</div>\n";
    // A sequence that would rename the terminal's window if it were passed through. Both its
    // escape and its closing bell must be removed.
    html += "<p>Set the title\x1b]0;title\x07 and go</p>";
    html += "</body></html>";
    const std::string path = folder_ / "EULA.html";
    EXPECT_TRUE(TestFiles::Write(path, html));
    return path;
  }
};

TEST_F(AgreementTest, AgreeIsOfferedOnlyOnceTheEndWasShown) {
  const std::string path = WritePage();
  // The last argument turns the gate on. Unlike ShowMessageWindow this call returns at once, and
  // the answer comes later through OnAgreement while the test pumps the main thread.
  FrontEnd().ShowAgreement(path.c_str(), "&Agree", "&Disagree", OnAgreement, true);
  std::string output = OutputOnce("[Esc/D] Disagree");
  EXPECT_NE(output.find("Line 101"), std::string::npos);
  EXPECT_NE(output.find("Line 120"), std::string::npos);  // a screenful: 24 rows less 4
  EXPECT_EQ(output.find("Line 121"), std::string::npos);
  EXPECT_EQ(output.find("<div>"), std::string::npos);
  EXPECT_NE(output.find("<ScrollToEnd>"), std::string::npos);
  // Only the second button is offered.
  EXPECT_NE(output.find("[Esc/D] Disagree"), std::string::npos);
  // The search is case-sensitive, so the "agree" inside "Disagree" does not count as the first
  // button.
  EXPECT_EQ(output.find("Agree"), std::string::npos);

  // Neither Enter nor the accelerator agrees before the end.
  terminal_.Type("\ra");
  PumpFor(milliseconds(200));
  EXPECT_FALSE(agreementAnswer);
  // Space moves on by one page of 20 lines, so the last line shown goes from 120 to 140.
  terminal_.Type(" ");
  ASSERT_TRUE(PumpMainThreadUntil([&] { return terminal_.Output().find("Line 140") != std::string::npos; }));
  EXPECT_EQ(terminal_.Output().find("Line 141"), std::string::npos);
  terminal_.Type("\x1b[B");  // one line
  ASSERT_TRUE(PumpMainThreadUntil([&] { return terminal_.Output().find("Line 141") != std::string::npos; }));
  terminal_.Type("\x1b[F");  // to the end
  ASSERT_TRUE(PumpMainThreadUntil([&] { return terminal_.Output().find("<ConfirmAgreement>") != std::string::npos; }));
  output = terminal_.Output();
  EXPECT_NE(output.find("Line 160"), std::string::npos);
  EXPECT_NE(output.find("Set the title]0;title and go"), std::string::npos);
  EXPECT_EQ(output.find("\x1b]0;"), std::string::npos);
  EXPECT_NE(output.find("[Enter/A] Agree   [Esc/D] Disagree"), std::string::npos);
  // Reaching the end merely unlocks the first button. The Enter and 'a' typed earlier must not be
  // kept and applied now.
  EXPECT_FALSE(agreementAnswer);
  terminal_.Type("\r");
  ASSERT_TRUE(PumpMainThreadUntil([] { return agreementAnswer.has_value(); }));
  EXPECT_EQ(*agreementAnswer, 1);
  EXPECT_NE(terminal_.WaitForOutput("> Agree"), std::string::npos);
}

TEST_F(AgreementTest, WithoutTheGateEitherButtonAnswersAtOnce) {
  const std::string path = WritePage();
  struct Case {
    std::string keys;
    int button;
  };
  for (const Case& c : {Case{"\r", 1}, Case{"\x1b", 2}, Case{"d", 2}, Case{"\x03", 2}}) {
    // Without the reset, the wait below would succeed at once on the previous case's answer.
    agreementAnswer.reset();
    FrontEnd().ShowAgreement(path.c_str(), "&Agree", "&Disagree", OnAgreement, false);
    terminal_.Type(c.keys);
    ASSERT_TRUE(PumpMainThreadUntil([] { return agreementAnswer.has_value(); }));
    EXPECT_EQ(*agreementAnswer, c.button) << c.keys;
  }
  EXPECT_EQ(terminal_.Output().find("<ScrollToEnd>"), std::string::npos);
}

TEST_F(AgreementTest, AnUnreadablePageSaysSoAndCanBeDeclined) {
  FrontEnd().ShowAgreement((folder_ / "missing.html").c_str(), "&Agree", "&Disagree", OnAgreement, true);
  EXPECT_NE(OutputOnce("[Esc/D] Disagree").find("missing.html"), std::string::npos);
  terminal_.Type("\x1b");
  ASSERT_TRUE(PumpMainThreadUntil([] { return agreementAnswer.has_value(); }));
  EXPECT_EQ(*agreementAnswer, 2);
}

TEST_F(TerminalFrontEndTest, InstallFolderShowsTheSizesAndInstallsWhereChosen) {
  ASSERT_TRUE(TestFiles::MakeDirectories(folder_ / "Other Games"));
  // 3 << 29 is 1,610,612,736 bytes, or 1.5 x 2^30, which the window shows as 1.5GB.
  FrontEnd().ShowInstallFolder(folder_.Path().c_str(), "Duskhaven", "Duskhaven", 3ull << 29, OnInstallFolder);
  const std::string output = OutputOnce("[Esc] <Cancel>");
  EXPECT_NE(output.find("<MacOS_DuskhavenWillBeInstalledInto>"), std::string::npos);
  EXPECT_NE(output.find(std::string(kPathViewNewMarker) + "Duskhaven"), std::string::npos);
  EXPECT_NE(output.find("<MacOS_InstallationSize> <1.5GB>"), std::string::npos);
  // Just the opening bracket of the figure is checked, because the free space depends on the
  // machine running the test.
  EXPECT_NE(output.find("<MacOS_AvailableDiskSpace> <"), std::string::npos);
  EXPECT_NE(output.find("[Enter] <Install>   [Tab] <SelectFolder>   [Esc] <Cancel>"), std::string::npos);

  // Only an existing folder can be chosen: a missing one rings the bell and stays.
  size_t mark = terminal_.Output().size();
  // Tab starts typing a folder, and Ctrl-U (\x15) clears what the line already holds, so that the
  // path does not get appended to it. The next attempt needs no Tab, because the refused path
  // leaves the typing open.
  terminal_.Type("\t\x15" + folder_ / "Missing" + "\r");
  ASSERT_TRUE(PumpMainThreadUntil([&] { return terminal_.Output().find('\a', mark) != std::string::npos; }));
  mark = terminal_.Output().size();
  terminal_.Type("\x15" + folder_ / "Other Games" + "\r");
  ASSERT_TRUE(PumpMainThreadUntil([&] { return terminal_.Output().find("  Other Games", mark) != std::string::npos; }));
  // The Enter that ended the path chose a folder and nothing more; installing takes another Enter.
  EXPECT_FALSE(installFolderAnswered);
  terminal_.Type("\r");
  ASSERT_TRUE(PumpMainThreadUntil([] { return installFolderAnswered; }));
  char resolved[PATH_MAX];
  // The temporary folder may be reached through a symbolic link, and the answer is built from the
  // resolved path, so the expected one must be resolved as well.
  ASSERT_NE(realpath((folder_ / "Other Games").c_str(), resolved), nullptr);
  ASSERT_TRUE(installFolderAnswer);
  EXPECT_EQ(*installFolderAnswer, InstallSheetAnswer(resolved, "Duskhaven"));
}

TEST_F(TerminalFrontEndTest, InstallFolderCancelledAnswersNull) {
  FrontEnd().ShowInstallFolder(folder_.Path().c_str(), "Duskhaven", "Duskhaven", 0, OnInstallFolder);
  // Escape while typing a folder only ends the typing.
  terminal_.Type("\tabc\x1b");
  PumpFor(milliseconds(200));
  EXPECT_FALSE(installFolderAnswered);
  // With the typing ended, the same key now cancels the window itself.
  terminal_.Type("\x1b");
  ASSERT_TRUE(PumpMainThreadUntil([] { return installFolderAnswered; }));
  EXPECT_FALSE(installFolderAnswer);
}

// With nobody left to press a key, each window must end by itself, or the installer would wait
// forever. Progress counts as confirmed and the message window takes its first button, while the
// disc request and the folder choice come back as cancelled.
TEST_F(TerminalFrontEndTest, AHungUpTerminalAnswersAsNobodyWould) {
  FrontEnd().ProgressShow("");
  REvent ok;
  FrontEnd().ProgressWaitForOK(&ok);
  // Hung up while the progress window is already waiting for OK, so this covers losing the
  // terminal in the middle of a wait; the windows after it open on a terminal that is already
  // gone.
  terminal_.HangUp();
  ASSERT_TRUE(PumpMainThreadUntil([&] { return ok.WaitTimeout(0) != nullptr; }));
  EXPECT_EQ(FrontEnd().ShowMessageWindow({Result(Result::WARNING, "Conflict")}, "Install anyway?", "&Install",
                                         "&Cancel"),
            1);
  options_.discPollMilliseconds = 5;
  EXPECT_EQ(FrontEnd().RequestDisc("Disc2", "", "Disc 2"), "");
  FrontEnd().ShowInstallFolder("/", "Duskhaven", "Duskhaven", 0, OnInstallFolder);
  ASSERT_TRUE(PumpMainThreadUntil([] { return installFolderAnswered; }));
  EXPECT_FALSE(installFolderAnswer);
}

}  // namespace
