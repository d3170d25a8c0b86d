// The shell's bridges: work moved to the main thread, threads started for the engine, and
// the windows reached through the scripted front end. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/MainThreadPump.h"
#include "app/FrontEnd.h"
#include "app/MainThread.h"
#include "app/ScriptedFrontEnd.h"
#include "app/ShellServices.h"
#include "app/TempPaths.h"
#include "System/Process/MainThreadQueue.h"
#include "System/Thread/Thread.h"

namespace {

using Kind = ScriptedFrontEnd::Kind;
using Arguments = std::vector<std::optional<std::string>>;

constexpr u32 kLongWaitMilliseconds = 10000;

struct Probe {
  std::atomic<bool> ran{false};
  std::atomic<bool> ranOnMainThread{false};
  int answer = 0;
};

// Sets ran last: whoever sees it true also sees the finished answer, which is a plain int and
// relies on that order between threads.
int RecordRun(void* argument) {
  auto* probe = static_cast<Probe*>(argument);
  probe->answer = 42;
  probe->ranOnMainThread = IsMainThread();
  probe->ran = true;
  return 0;
}

// Leaves the main thread's queue empty, so that one test's leftovers never run in the next.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { MainThreadQueue::Drain(); }
  // The queue is drained while the front end is still set, so leftover work finds the object it
  // was meant for. Taking the pointer back then matters for WindowBridgeTest, whose front end is
  // destroyed with the fixture after this call.
  void TearDown() override {
    MainThreadQueue::Drain();
    SetFrontEnd(nullptr);
  }
};

TEST_F(BridgeTest, WaitingCallFromAnotherThreadRunsOnTheMainThreadAndReturnsAfterIt) {
  Probe probe;
  std::atomic<bool> returned{false};
  int answerSeen = 0;
  // answerSeen is copied on the engine thread right after the call returns; 42 there proves that
  // the call came back only after the function had run.
  std::thread engine([&] {
    InstallerRunOnMainThread(RecordRun, &probe, true);
    answerSeen = probe.answer;
    returned = true;
  });
  // Only waits until the call has been posted and runs nothing, which leaves the time below to
  // catch a caller that returns too early.
  ASSERT_TRUE(MainThreadQueue::WaitForWork(kLongWaitMilliseconds));
  // Until the main thread drains, the caller must still be waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned);
  EXPECT_FALSE(probe.ran);
  EXPECT_TRUE(PumpMainThreadUntil([&] { return returned.load(); }));
  engine.join();
  EXPECT_TRUE(probe.ranOnMainThread);
  EXPECT_EQ(answerSeen, 42);
}

TEST_F(BridgeTest, CallThatDoesNotWaitReturnsAtOnceAndRunsAtTheNextDrain) {
  Probe probe;
  std::atomic<bool> returned{false};
  std::thread engine([&] {
    InstallerRunOnMainThread(RecordRun, &probe, false);
    returned = true;
  });
  engine.join();  // would never end if the call waited for a drain that has not happened
  EXPECT_TRUE(returned);
  EXPECT_FALSE(probe.ran);
  EXPECT_EQ(MainThreadQueue::Drain(), 1u);
  EXPECT_TRUE(probe.ran);
  EXPECT_TRUE(probe.ranOnMainThread);
}

// Needs no lock: posting and draining both happen on the test's own thread, which is the main
// thread.
std::vector<int> runOrder;
int RecordFirst(void*) {
  runOrder.push_back(1);
  return 0;
}
int RecordSecond(void*) {
  runOrder.push_back(2);
  return 0;
}

TEST_F(BridgeTest, OnTheMainThreadAWaitingCallRunsDirectlyAndOthersKeepPostingOrder) {
  Probe probe;
  // Posting and then waiting here would never end, since the thread that waits is the one that has
  // to drain. The call is therefore run in place, and the empty queue afterwards shows it.
  InstallerRunOnMainThread(RecordRun, &probe, true);
  EXPECT_TRUE(probe.ran);
  EXPECT_TRUE(probe.ranOnMainThread);
  EXPECT_EQ(MainThreadQueue::Drain(), 0u);

  runOrder.clear();
  InstallerRunOnMainThread(RecordFirst, nullptr, false);
  InstallerRunOnMainThread(RecordSecond, nullptr, false);
  EXPECT_TRUE(runOrder.empty());
  MainThreadQueue::Drain();
  EXPECT_EQ(runOrder, (std::vector<int>{1, 2}));
}

struct ThreadProbe {
  std::atomic<bool> ranOffMainThread{false};
  REvent done;
};

int RecordThread(void* argument) {
  auto* probe = static_cast<ThreadProbe*>(argument);
  probe->ranOffMainThread = !IsMainThread();
  probe->done.Signal();
  return 0;
}

TEST_F(BridgeTest, StartedThreadRunsTheFunctionOffTheMainThread) {
  ThreadProbe probe;
  ASSERT_TRUE(InstallerStartThread(RecordThread, &probe));
  ASSERT_NE(probe.done.WaitTimeout(kLongWaitMilliseconds), nullptr);
  EXPECT_TRUE(probe.ranOffMainThread);
}

TEST_F(BridgeTest, RefusedThreadIsReportedAndNothingRuns) {
  ThreadProbe probe;
  // Makes the next thread creation fail. The wait on the event is then expected to time out, which
  // WaitTimeout reports as null.
  Thread::RefuseCreatesForTesting(1);
  EXPECT_FALSE(InstallerStartThread(RecordThread, &probe));
  EXPECT_EQ(probe.done.WaitTimeout(50), nullptr);
}

class WindowBridgeTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    SetFrontEnd(&frontEnd_);
  }

  // Runs the work on another thread and comes back when it has finished. Waiting calls inside it
  // depend on the main thread being drained meanwhile, so a plain thread followed by join would
  // hang.
  template <typename Work>
  void OnEngineThread(Work work) {
    EXPECT_TRUE(RunOnEngineThread(work));
  }

  ScriptedFrontEnd frontEnd_;
};

TEST_F(WindowBridgeTest, MessageWindowRunsOnTheMainThreadAndPlaysTheScriptedAnswer) {
  const std::vector<Result> results{Result(Result::ERROR, "Disk full"), Result(Result::WARNING, "")};
  // Buttons count from 1, so this scripts the second one, "Cancel(&C)". One window uses the answer
  // up.
  frontEnd_.AnswerMessageWindow(2);
  int fromEngine = 0;
  OnEngineThread([&] { fromEngine = InstallerShowErrorSheet(&results, "Install failed", "&Retry", "Cancel(&C)"); });
  // Nothing scripted is left: the first button.
  const int fromMain = InstallerShowErrorSheet(&results, "Done", "&OK", nullptr);

  EXPECT_EQ(fromEngine, 2);
  EXPECT_EQ(fromMain, 1);
  const auto calls = frontEnd_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, Kind::kMessageWindow);
  EXPECT_TRUE(calls[0].onMainThread);
  EXPECT_EQ(calls[0].arguments, (Arguments{"Install failed", "&Retry", "Cancel(&C)"}));
  ASSERT_EQ(calls[0].results.size(), 2u);
  EXPECT_EQ(calls[0].results[0].severity, Result::ERROR);
  EXPECT_EQ(calls[0].results[0].message, "Disk full");
  EXPECT_EQ(calls[0].results[1].severity, Result::WARNING);
  EXPECT_TRUE(calls[1].onMainThread);
  EXPECT_EQ(calls[1].arguments, (Arguments{"Done", "&OK", std::nullopt}));
}

TEST_F(WindowBridgeTest, DiscRequestWaitsForTheAnswerAndDefaultsToCancel) {
  frontEnd_.AnswerDiscRequest("\\media\\DISC2\\");
  std::string scripted;
  std::string unscripted = "not answered";
  OnEngineThread([&] {
    scripted = InstallerRequestCD("DISC2", "Data\\disc2.mfil", "Disc 2");
    unscripted = InstallerRequestCD("DISC3", "", "Disc 3");
  });
  EXPECT_EQ(scripted, "\\media\\DISC2\\");
  EXPECT_EQ(unscripted, "");
  const auto calls = frontEnd_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, Kind::kDiscRequest);
  EXPECT_TRUE(calls[0].onMainThread);
  EXPECT_EQ(calls[0].arguments, (Arguments{"DISC2", "Data\\disc2.mfil", "Disc 2"}));
  EXPECT_EQ(calls[1].arguments, (Arguments{"DISC3", "", "Disc 3"}));
}

// The sheet callbacks take no context pointer, so their answers are gathered in file-level lists.
// A test clears the list it uses before its first sheet.
std::vector<int> agreementButtons;
void RecordAgreement(int button) { agreementButtons.push_back(button); }

std::vector<std::optional<std::string>> chosenFolders;
void RecordFolder(const char* path) {
  chosenFolders.push_back(path != nullptr ? std::optional<std::string>(path) : std::nullopt);
}

TEST_F(WindowBridgeTest, AgreementAnswersLaterOnTheMainThread) {
  agreementButtons.clear();
  frontEnd_.AnswerAgreement(2);
  InstallerShowRtfSheet("\\tmp\\data\\EULA\\eula.html", "{EndUserLicenseAgreement}", "&Agree", "&Disagree",
                        RecordAgreement, true);
  InstallerShowRtfSheet("\\tmp\\data\\Notes\\notes.html", "", "&Continue", "", RecordAgreement, false);
  // Showing a sheet returns before it is answered; the callbacks wait in the main thread's queue,
  // and the drain runs them in the order shown. The first takes the scripted 2, the second the
  // default 1.
  EXPECT_TRUE(agreementButtons.empty());
  MainThreadQueue::Drain();
  EXPECT_EQ(agreementButtons, (std::vector<int>{2, 1}));
  const auto calls = frontEnd_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, Kind::kAgreement);
  // The front end gets the path with forward slashes, and the last flag as "1" or "0". The key in
  // braces is not among the recorded arguments.
  EXPECT_EQ(calls[0].arguments, (Arguments{"/tmp/data/EULA/eula.html", "&Agree", "&Disagree", "1"}));
  EXPECT_EQ(calls[1].arguments, (Arguments{"/tmp/data/Notes/notes.html", "&Continue", "", "0"}));
}

TEST_F(WindowBridgeTest, InstallFolderDefaultsToInstallAtTheProposedFolder) {
  chosenFolders.clear();
  // No answer is scripted yet, so the proposal is accepted: "\Games\" joined with "Duskhaven
  // Online" gives "\Games\Duskhaven Online\" as the answer.
  InstallerShowPathSheet("\\Games\\", "Duskhaven", "Duskhaven Online", 1234567, true, false, RecordFolder);
  // Scripting no value is a cancel and reaches the callback as null, unlike scripting nothing.
  frontEnd_.AnswerInstallFolder(std::nullopt);
  InstallerShowPathSheet("\\Games\\", "Duskhaven", "", 0, false, false, RecordFolder);
  frontEnd_.AnswerInstallFolder("\\srv\\games\\Duskhaven\\");
  InstallerShowPathSheet("\\Games\\", "Duskhaven", "", 0, false, false, RecordFolder);
  EXPECT_TRUE(chosenFolders.empty());
  MainThreadQueue::Drain();
  EXPECT_EQ(chosenFolders, (std::vector<std::optional<std::string>>{"\\Games\\Duskhaven Online\\", std::nullopt,
                                                                     "\\srv\\games\\Duskhaven\\"}));
  const auto calls = frontEnd_.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, Kind::kInstallFolder);
  EXPECT_EQ(calls[0].arguments, (Arguments{"/Games/", "Duskhaven", "Duskhaven Online", "1234567"}));
}

TEST(InstallSheetAnswer, JoinsFolderAndNewFolderInInternalForm) {
  struct Case {
    const char* folder;
    const char* newFolder;
    const char* expected;
  };
  // Just one backslash ends each answer, whether or not the parts bring a slash: "/Games" with no
  // new folder gives "\Games\", and the slash of "Duskhaven/" is not doubled. A new folder may
  // span several levels.
  const Case cases[] = {
      {"/Games/", "Duskhaven", "\\Games\\Duskhaven\\"},
      {"/Games", "", "\\Games\\"},
      {"/Games", "Quorvane/Duskhaven", "\\Games\\Quorvane\\Duskhaven\\"},
      {"/Games/", "Duskhaven/", "\\Games\\Duskhaven\\"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InstallSheetAnswer(c.folder, c.newFolder), c.expected) << c.folder << " + " << c.newFolder;
}

TEST_F(WindowBridgeTest, ProgressWindowCallsAreRecordedInOrderAndOKIsPressedAtOnce) {
  REvent ok;
  InstallerProgressShow("");
  InstallerProgressUpdateBar(0.25f);
  InstallerProgressSetMessage("Copying files");
  InstallerProgressDisableStop();
  InstallerProgressWaitForOK(&ok);
  // A limit of 0 only looks at the event without waiting, so the press must have come before
  // InstallerProgressWaitForOK returned.
  EXPECT_NE(ok.WaitTimeout(0), nullptr);
  InstallerProgressHide();
  PlayInstallerSound("\\tmp\\data\\Audio\\InstallFailed.wav");
  NotifyUserOfCompletion("Duskhaven", "Installation successful");

  const auto calls = frontEnd_.Calls();
  std::vector<Kind> kinds;
  for (const auto& call : calls) kinds.push_back(call.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kProgressShow, Kind::kProgressUpdateBar, Kind::kProgressSetMessage,
                                      Kind::kProgressDisableStop, Kind::kProgressWaitForOK, Kind::kProgressHide,
                                      Kind::kPlaySound, Kind::kNotifyCompletion}));
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].arguments, (Arguments{""}));
  EXPECT_EQ(calls[1].arguments, (Arguments{"0.25"}));
  EXPECT_EQ(calls[2].arguments, (Arguments{"Copying files"}));
  EXPECT_EQ(calls[6].arguments, (Arguments{"\\tmp\\data\\Audio\\InstallFailed.wav"}));
  EXPECT_EQ(calls[7].arguments, (Arguments{"Duskhaven", "Installation successful"}));
}

TEST_F(WindowBridgeTest, HeldOKIsSignalledByOnePressOnly) {
  REvent ok;
  frontEnd_.HoldOK(true);
  InstallerProgressWaitForOK(&ok);
  EXPECT_EQ(ok.WaitTimeout(0), nullptr);
  frontEnd_.PressOK();
  // A successful wait uses up the signal, so the null after the second press shows that this press
  // did not signal again.
  EXPECT_NE(ok.WaitTimeout(0), nullptr);
  frontEnd_.PressOK();  // a second click finds nothing pending
  EXPECT_EQ(ok.WaitTimeout(0), nullptr);
}

TEST_F(WindowBridgeTest, HeldOKReleasesAWaitingEngineThread) {
  frontEnd_.HoldOK(true);
  std::atomic<bool> released{false};
  std::thread engine([&] {
    REvent ok;
    // A lambda without captures converts to a plain function pointer, so the event travels as the
    // argument. The call is posted without waiting; the thread then blocks on the event itself,
    // which stays on its stack until released.
    InstallerRunOnMainThread([](void* event) -> int {
      InstallerProgressWaitForOK(static_cast<REvent*>(event));
      return 0;
    }, &ok, false);
    ok.Wait();
    released = true;
  });
  // The recorded call shows that the front end now holds the event. A press before that would find
  // nothing pending, and the thread would wait for ever.
  ASSERT_TRUE(PumpMainThreadUntil([&] { return frontEnd_.Calls().size() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(released);
  frontEnd_.PressOK();
  engine.join();
  EXPECT_TRUE(released);
}

TEST_F(BridgeTest, WithoutAFrontEndWindowsAnswerAsDismissed) {
  SetFrontEnd(nullptr);
  const std::vector<Result> results{Result(Result::ERROR, "x")};
  int answer = 0;
  std::string disc = "not answered";
  std::atomic<bool> finished{false};
  // Even with no front end the two calls wait for the main thread, so it has to be pumped. The
  // message window then gives its first button, and the disc request the empty string that means
  // cancel.
  std::thread engine([&] {
    answer = InstallerShowErrorSheet(&results, "m", "&OK", "&Cancel");
    disc = InstallerRequestCD("DISC", "f", "Disc");
    finished = true;
  });
  EXPECT_TRUE(PumpMainThreadUntil([&] { return finished.load(); }));
  engine.join();
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(disc, "");

  REvent ok;
  InstallerProgressWaitForOK(&ok);
  EXPECT_NE(ok.WaitTimeout(0), nullptr);

  agreementButtons.clear();
  chosenFolders.clear();
  InstallerShowRtfSheet("\\eula.html", "", "&Agree", "&Disagree", RecordAgreement, true);
  InstallerShowPathSheet("\\Games\\", "Duskhaven", "", 0, false, false, RecordFolder);
  MainThreadQueue::Drain();
  // The agreement is answered with 2, the refusing button, not the 1 that an unscripted front end
  // gives; the folder is null, a cancel. Both still arrive through the queue.
  EXPECT_EQ(agreementButtons, (std::vector<int>{2}));
  EXPECT_EQ(chosenFolders, (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST(TempPaths, KeepRegistrationOrderAcrossThreadsAndSkipEmptyPaths) {
  // The list belongs to the process, so what other tests registered is taken out first.
  TakeRegisteredTempPaths();
  EXPECT_EQ(InstallerRegisterTempPath("/tmp/data/Unpack/a.wav").severity, Result::SUCCESS);
  // Empty and null paths are accepted as success but not kept, so the four calls leave two
  // entries.
  EXPECT_EQ(InstallerRegisterTempPath("").severity, Result::SUCCESS);
  EXPECT_EQ(InstallerRegisterTempPath(nullptr).severity, Result::SUCCESS);
  EXPECT_EQ(InstallerRegisterTempPath("/tmp/data/Unpack").severity, Result::SUCCESS);
  EXPECT_EQ(TakeRegisteredTempPaths(), (std::vector<std::string>{"/tmp/data/Unpack/a.wav", "/tmp/data/Unpack"}));
  EXPECT_TRUE(TakeRegisteredTempPaths().empty());

  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i)
        InstallerRegisterTempPath(("/tmp/t" + std::to_string(t) + "/" + std::to_string(i)).c_str());
    });
  for (auto& thread : threads) thread.join();
  // Taken only after all threads are joined: 4 threads with 100 paths each must give 400, so a
  // registration lost between threads shows up here.
  const std::vector<std::string> taken = TakeRegisteredTempPaths();
  ASSERT_EQ(taken.size(), static_cast<size_t>(kThreads * kPerThread));
  // Each thread's own registrations keep their order.
  for (int t = 0; t < kThreads; ++t) {
    // Paths of different threads may be mixed, so the order is checked within one prefix: those of
    // thread 2 must read /tmp/t2/0, /tmp/t2/1 and so on up to /tmp/t2/99.
    const std::string prefix = "/tmp/t" + std::to_string(t) + "/";
    int next = 0;
    for (const std::string& path : taken) {
      if (path.rfind(prefix, 0) == 0) {
        EXPECT_EQ(path, prefix + std::to_string(next++));
      }
    }
    EXPECT_EQ(next, kPerThread);
  }
}

}  // namespace
