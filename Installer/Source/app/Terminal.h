// The terminal under the terminal front end: its size, its raw mode, and writes that
// reach it whole.
//
// Raw mode reads every key as it is pressed, unechoed, with Ctrl-C arriving as a key
// rather than as a signal; output processing stays on, so "\n" still starts a new line.
// The terminal's own mode comes back when the RawTerminalMode goes, when the process
// exits, and when a signal that ends it arrives (interrupt, termination, hang-up, quit,
// abort and the faults): the handlers put the mode back and then let the signal take
// the course it had before.
#pragma once

#include <string_view>

#include "System/Types.h"

struct TerminalSize {
  u32 rows;
  u32 columns;
};

// The size of the terminal on fd; 24 x 80 when it cannot be asked.
TerminalSize GetTerminalSize(int fd);

// Writes all of text, retrying after interruptions and short writes; false when the
// descriptor refused (the terminal went away, or a pipe lost its reader).
bool WriteFully(int fd, std::string_view text);

class RawTerminalMode {
 public:
  // Puts the terminal on fd in raw mode. Only one terminal is held raw at a time, since
  // the signal handlers must know it without being told: a second one while the first
  // is held stays as it is.
  explicit RawTerminalMode(int fd);
  // Puts the terminal's mode back.
  ~RawTerminalMode();
  RawTerminalMode(const RawTerminalMode&) = delete;
  RawTerminalMode& operator=(const RawTerminalMode&) = delete;

  // Whether the terminal is in raw mode because of this object: false when fd is no
  // terminal or another one is held.
  bool Active() const { return active_; }

 private:
  bool active_ = false;
};

// Puts back the mode of the terminal held raw, if any. Safe in a signal handler, for the
// application's own abnormal ends (a failed assertion, say); the RawTerminalMode stays
// responsible for the rest.
void RestoreTerminalMode();
