// A stop asked for by a signal, answered on the main thread.
#include <cstdio>

#include "app/Application.h"
#include "phases/InstallerEngine.h"

namespace {

const char* SignalName(StopSignal signal) { return signal == StopSignal::kInterrupt ? "an interrupt" : "a termination"; }

}  // namespace

bool InstallerCanQuit() { return !gInstallerEngine.IsInstalling(); }

StopAnswer AnswerStopSignal(StopSignal signal, const ApplicationFrontEnd& frontEnd) {
  if (signal == StopSignal::kNone || InstallerCanQuit()) return StopAnswer::kNothingToStop;
  if (gInstallerEngine.IsCanceled()) {
    std::fprintf(stderr, "Installer: received %s; the install is already being stopped\n", SignalName(signal));
    return StopAnswer::kAlreadyCancelling;
  }
  // The engine has the stop button disabled through this thread and waits for that before
  // it looks for a cancel one last time and commits: a stop answered here while the button
  // was still enabled is seen in time.
  if (!frontEnd.StopEnabled()) {
    std::fprintf(stderr, "Installer: received %s; the install is past its commit and can no longer be stopped\n",
                 SignalName(signal));
    return StopAnswer::kPastCommit;
  }
  std::fprintf(stderr, "Installer: received %s; stopping the install and undoing its changes\n", SignalName(signal));
  gInstallerEngine.Cancel();
  return StopAnswer::kCancelling;
}
