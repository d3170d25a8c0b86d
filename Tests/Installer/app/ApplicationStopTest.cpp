// A stop asked for from outside the windows: the signals are noted, never obeyed on the
// spot, and answered as the progress window's stop button would be, refused once the
// engine has disabled that button for its commit.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "app/Application.h"
#include "app/ApplicationSignals.h"
#include "app/ScriptedFrontEnd.h"
#include "phases/InstallerEngine.h"
#include "System/Process/MainThreadQueue.h"

namespace {

TEST(ApplicationSignalsTest, StopSignalsAreNotedAndTakenOnce) {
  CatchStopSignals();
  struct {
    int signal;
    StopSignal noted;
  } const cases[] = {{SIGINT, StopSignal::kInterrupt}, {SIGTERM, StopSignal::kTerminate},
                     {SIGHUP, StopSignal::kTerminate}};
  for (const auto& c : cases) {
    ASSERT_EQ(raise(c.signal), 0);  // the process goes on
    EXPECT_EQ(TakeStopSignal(), c.noted) << c.signal;
    EXPECT_EQ(TakeStopSignal(), StopSignal::kNone) << c.signal;
  }
  raise(SIGINT);
  raise(SIGTERM);
  EXPECT_EQ(TakeStopSignal(), StopSignal::kTerminate);
  EXPECT_EQ(TakeStopSignal(), StopSignal::kNone);
  // A reader that went away does not end the process either.
  ASSERT_EQ(raise(SIGPIPE), 0);
}

struct StopCase {
  const char* name;
  bool installing;
  bool alreadyCancelled;
  bool stopDisabled;  // the engine is at its commit
  bool windowShownAgain;
  StopSignal signal;
  StopAnswer answer;
  bool cancelledAfter;
};

class ApplicationStopTest : public ::testing::TestWithParam<StopCase> {
 protected:
  void TearDown() override {
    SetFrontEnd(nullptr);
    MainThreadQueue::Drain();
    gInstallerEngine.installing = false;
    gInstallerEngine.cancelRequested = false;
  }
};

TEST_P(ApplicationStopTest, IsAnsweredAsTheStopButtonWould) {
  const StopCase& c = GetParam();
  auto scripted = std::make_unique<ScriptedFrontEnd>();
  ScriptedFrontEnd* recorded = scripted.get();
  ApplicationFrontEnd frontEnd(std::move(scripted));
  SetFrontEnd(&frontEnd);
  frontEnd.ProgressShow("");
  if (c.stopDisabled) frontEnd.ProgressDisableStop();
  if (c.windowShownAgain) frontEnd.ProgressShow("");
  gInstallerEngine.installing = c.installing;
  gInstallerEngine.cancelRequested = c.alreadyCancelled;

  EXPECT_EQ(AnswerStopSignal(c.signal, frontEnd), c.answer);
  EXPECT_EQ(gInstallerEngine.IsCanceled(), c.cancelledAfter);
  MainThreadQueue::Drain();
  if (c.answer == StopAnswer::kCancelling) {
    // As the button does: it cannot be pressed twice.
    EXPECT_FALSE(frontEnd.StopEnabled());
    EXPECT_EQ(recorded->Calls().back().kind, ScriptedFrontEnd::Kind::kProgressDisableStop);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplicationStopTest,
    ::testing::Values(
        StopCase{"InterruptWhileInstalling", true, false, false, false, StopSignal::kInterrupt,
                 StopAnswer::kCancelling, true},
        StopCase{"TerminationWhileInstalling", true, false, false, false, StopSignal::kTerminate,
                 StopAnswer::kCancelling, true},
        StopCase{"TerminationAtTheCommit", true, false, true, false, StopSignal::kTerminate, StopAnswer::kPastCommit,
                 false},
        StopCase{"InterruptAtTheCommit", true, false, true, false, StopSignal::kInterrupt, StopAnswer::kPastCommit,
                 false},
        StopCase{"ANewProgressWindowCanBeStopped", true, false, true, true, StopSignal::kTerminate,
                 StopAnswer::kCancelling, true},
        StopCase{"SecondStop", true, true, false, false, StopSignal::kTerminate, StopAnswer::kAlreadyCancelling,
                 true},
        StopCase{"NoInstallRuns", false, false, false, false, StopSignal::kTerminate, StopAnswer::kNothingToStop,
                 false},
        StopCase{"NoSignal", true, false, false, false, StopSignal::kNone, StopAnswer::kNothingToStop, false}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
