#include "app/ApplicationSignals.h"

#include <signal.h>

namespace {

volatile sig_atomic_t interruptNoted = 0;
volatile sig_atomic_t terminationNoted = 0;

void NoteSignal(int signalNumber) {
  if (signalNumber == SIGINT)
    interruptNoted = 1;
  else
    terminationNoted = 1;
}

void Catch(int signalNumber, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // A system call that the signal interrupts goes on rather than failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void CatchStopSignals() {
  Catch(SIGINT, NoteSignal);
  Catch(SIGTERM, NoteSignal);
  Catch(SIGHUP, NoteSignal);
  Catch(SIGPIPE, SIG_IGN);
}

StopSignal TakeStopSignal() {
  // Each flag is read and cleared on its own; a signal arriving in between is noted again
  // and answered on the next call.
  const bool terminate = terminationNoted != 0;
  if (terminate) terminationNoted = 0;
  const bool interrupt = interruptNoted != 0;
  if (interrupt) interruptNoted = 0;
  if (terminate) return StopSignal::kTerminate;
  return interrupt ? StopSignal::kInterrupt : StopSignal::kNone;
}
