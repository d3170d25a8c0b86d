#include "app/Application.h"

#include <sys/resource.h>

#include <cstdio>

#include "app/FrontEndFactory.h"
#include "app/MainThread.h"
#include "app/Startup.h"
#include "app/StartupState.h"
#include "app/Termination.h"
#include "engine/InstallRoad.h"
#include "phases/InstallerEngine.h"
#include "System/Process/MainThreadQueue.h"

namespace {

// How long the loop waits for work before it looks at the signals again.
constexpr u32 kSignalPollMilliseconds = 100;

// Set by InstallerQuit; the loop ends once the work in hand has run.
bool quitRequested = false;

// An install holds many files open at once: the game's archives, the patch's, and every
// file it writes.
void RaiseOpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

void StopInstall() { gInstallerEngine.Cancel(); }

ExitStatus StartupExitStatus(StartupOutcome outcome) {
  switch (outcome) {
    case StartupOutcome::kReady: return ExitStatus::kInstalled;
    case StartupOutcome::kFailed: return ExitStatus::kStartupFailed;
    // The update goes on in the other process, the one that was there or the newer
    // updater this one handed over to.
    case StartupOutcome::kAnotherInstanceRuns:
    case StartupOutcome::kReplacementLaunched: return ExitStatus::kAlreadyRunning;
  }
  return ExitStatus::kStartupFailed;
}

// The install road, from its start to its finishing step's quit, with this thread running
// what the road and the front end post to it.
ExitStatus RunInstallRoad(const ApplicationFrontEnd& frontEnd) {
  quitRequested = false;
  InstallRoad::SetQuitHandler(InstallerQuit);
  InstallRoad::Start(GetStartupOption(StartupOption::kConditions));
  while (!quitRequested) {
    MainThreadQueue::WaitForWork(kSignalPollMilliseconds);
    AnswerStopSignal(TakeStopSignal(), frontEnd);
    MainThreadQueue::Drain();
  }
  return gInstallerEngine.installComplete ? ExitStatus::kInstalled : ExitStatus::kInstallFailed;
}

ExitStatus StartAndInstall(const ApplicationFrontEnd& frontEnd, StartupResult& started) {
  started = InitializeInstaller(CurrentStartupInputs());
  if (started.outcome != StartupOutcome::kReady) return StartupExitStatus(started.outcome);
  if (GetInstallDestination().empty()) {
    // The desktop application would wait with its window for a person; a run without a
    // destination has nothing to wait for.
    std::fputs("Installer: start-up found no game to update\n", stderr);
    return ExitStatus::kStartupFailed;
  }
  return RunInstallRoad(frontEnd);
}

}  // namespace

void InstallerQuit() {
  // The quit of a desktop application is refused while an install runs.
  if (InstallerCanQuit()) quitRequested = true;
}

int RunApplication() {
  RegisterMainThread();
  RaiseOpenFileLimit();
  ApplicationFrontEnd frontEnd(MakeFrontEnd(StopInstall));
  SetFrontEnd(&frontEnd);
  // After the front end, whose terminal would otherwise take these signals to end the
  // process.
  CatchStopSignals();
  // Its single-instance registration is held to the end: later starts are sent here.
  StartupResult started;
  const ExitStatus status = StartAndInstall(frontEnd, started);
  RunTerminationSteps();
  SetFrontEnd(nullptr);
  // The front end, going, gives the terminal its mode back.
  return static_cast<int>(status);
}
