/*
 * Runs the command through a pipe and reads it to the end before collecting the status, so a long
 * output cannot block the command.
 */
#include "Support/ShellCommand.h"

#include <sys/wait.h>

#include <cstdio>

std::string RunShellCommand(const std::string& command, int* exitStatus) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *exitStatus = -1;
    return output;
  }
  char chunk[512];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  // Gives a wait status, not an exit code.
  const int raw = pclose(pipe);
  *exitStatus = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}
