// The lines of the terminal front end: text printed for good, and below it a live area of
// a few lines (the progress bar, a prompt) that is redrawn in place. Lines of the live
// area are cut to the terminal's width, so that none wraps and the redraw knows how far
// up it starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "System/Thread/Mutex.h"
#include "System/Types.h"

class TerminalScreen {
 public:
  explicit TerminalScreen(int fd) : fd_(fd) {}

  // The terminal's width now; it may change between two calls.
  u32 Columns() const;
  u32 Rows() const;

  // Takes the live area away and prints the text, which should end with "\n".
  void Print(std::string_view text);
  // Replaces the live area with these lines; the cursor stays at the end of the last.
  void SetLive(const std::vector<std::string>& lines);
  // Takes the live area off the screen.
  void ClearLive();
  // Leaves the live area on the screen as printed text.
  void KeepLive();
  // Any thread.
  void Bell();

 private:
  std::string ClearLiveSequence() const;
  void Write(std::string_view text);

  int fd_;
  u32 liveLines_ = 0;  // main thread only
  Mutex writeMutex_;
};
