// The signals with which the world outside the windows asks the updater to stop: an
// interrupt (Ctrl-C at a terminal where no terminal front end reads the keys), a
// termination (a launcher, a service manager, a shutdown) and a hang-up (the terminal went
// away). None of them ends the process by itself: an install that was killed half-way
// would leave its working files behind. The handlers only note the signal; the main
// thread's loop takes it and answers it (Application.h).
//
// A write to a pipe whose reader has gone (a launcher that stopped reading the messages)
// fails instead of ending the process.
#pragma once

enum class StopSignal {
  kNone,
  kInterrupt,  // SIGINT
  kTerminate,  // SIGTERM or SIGHUP
};

// Installs the handlers; again after anything else (a terminal held raw) put its own in
// their place.
void CatchStopSignals();

// The signal noted since the last call, kNone when there was none; a termination noted
// together with an interrupt wins. Clears what it answers.
StopSignal TakeStopSignal();
