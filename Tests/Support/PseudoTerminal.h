// A terminal for tests of programs that draw on one: the program gets the slave side, and
// the test types on the master side and reads back everything the program wrote, which a
// thread collects so that the program never blocks on a full terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class PseudoTerminal {
 public:
  explicit PseudoTerminal(unsigned short rows = 24, unsigned short columns = 80);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool Valid() const { return slave_ >= 0; }
  // The program's side: its input and its output.
  int Slave() const { return slave_; }

  // Writes the bytes as if typed.
  void Type(std::string_view keys);
  // Hangs up: the program reads the end of its input.
  void HangUp();

  // Everything written on the slave so far.
  std::string Output() const;
  // Waits until the output holds text at or after offset from; the offset just past it,
  // or std::string::npos when it did not come in time.
  size_t WaitForOutput(const std::string& text, size_t from = 0,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  void Collect();

  int master_ = -1;
  int slave_ = -1;
  int stopFd_ = -1;
  std::thread collector_;
  std::mutex masterMutex_;  // held while the master is used, so that a hang-up waits
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string output_;
};
