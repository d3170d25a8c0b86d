// The updater as a program, from start to exit, on the thread that runs main, which is
// the main thread: it makes the front end, runs start-up, starts the install road and
// then loops, running whatever the road and the front end post to it, until the road
// asks to quit; last it takes the termination steps (Termination.h) and gives the
// terminal its mode back. The install itself runs on the engine thread meanwhile.
//
// Quitting: the road's finishing step quits (InstallerQuit); nothing else may while an
// install runs. A stop asked for from outside (ApplicationSignals.h) is answered as the
// progress window's stop button would answer it: the install is cancelled and rolled
// back, and once the engine has passed the point of no return (the commit) it is refused
// and the install runs to its end.
#pragma once

#include "app/ApplicationFrontEnd.h"
#include "app/ApplicationSignals.h"

// What the process exits with, for a player's shell and for a launcher.
enum class ExitStatus : int {
  kInstalled = 0,        // the patch is installed, also with warnings
  kInstallFailed = 1,    // the install failed or was cancelled, and was rolled back
  kStartupFailed = 2,    // no patch, no tables, no game, or a patch that does not fit it
  kAlreadyRunning = 3,   // another updater runs; it was asked to come to the front
};

// The whole program; answers the exit status.
int RunApplication();

// Whether a request to quit may be honoured now: no install runs.
bool InstallerCanQuit();

// What the application did about a stop signal.
enum class StopAnswer {
  kNothingToStop,     // no install runs; the road ends by itself
  kCancelling,        // the install is being cancelled
  kAlreadyCancelling,
  kPastCommit,        // refused: the install can no longer be stopped
};
// Main thread: answers the signal against the install that runs and the front end's stop
// button, and tells the user on standard error what happens.
StopAnswer AnswerStopSignal(StopSignal signal, const ApplicationFrontEnd& frontEnd);
