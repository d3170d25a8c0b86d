// Processes around a benchmark: programs run as children and timed, set-up work kept out
// of this process's memory, and this process's own peak resident size.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

struct ChildRun {
  int status = -1;     // the exit status; -1 when it did not exit or could not be waited for
  double seconds = 0;  // from the fork to the child reaped
  long peakKiB = 0;    // its peak resident size: wait4's ru_maxrss, which is in KiB

  bool Ok() const { return status == 0; }
  double PeakMiB() const { return static_cast<double>(peakKiB) / 1024.0; }
};

enum class ChildErrors { kShown, kDiscarded };

// Runs the program (looked up on PATH when it has no slash) with the arguments, its
// output going to /dev/null, and its errors too when asked. fork, not posix_spawn: the
// peak that wait4 reports starts from the resident size of the process that execs, which
// after a vfork-style spawn would be this benchmark's own peak.
inline ChildRun RunProgram(const std::vector<std::string>& arguments, ChildErrors errors = ChildErrors::kShown) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ChildRun child;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      if (errors == ChildErrors::kDiscarded) dup2(null, STDERR_FILENO);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    child.peakKiB = usage.ru_maxrss;
  }
  child.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return child;
}

// Runs work() in a forked child and waits for it; whether it returned true. Set-up that
// builds large things in memory goes here, so that this process's peak resident size
// belongs to the measured work alone.
template <typename Work>
bool RunInChild(Work work) {
  const pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// This process's peak resident size (VmHWM) in MiB.
inline double PeakResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}
