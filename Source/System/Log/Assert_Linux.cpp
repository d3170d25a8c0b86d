#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "System/Log/Assert.h"

namespace Assert {

namespace {

// A tracer shows as a non-zero TracerPid in the process's status.
bool IsDebuggerAttached() {
  FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return false;
  static constexpr char kTracer[] = "TracerPid:";
  char line[256];
  bool attached = false;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, kTracer, sizeof kTracer - 1) != 0) continue;
    attached = std::strtol(line + sizeof kTracer - 1, nullptr, 10) != 0;
    break;
  }
  std::fclose(status);
  return attached;
}

}  // namespace

void BreakIntoDebugger() {
  // Without a debugger SIGTRAP would end the program before the abort that callers expect.
  if (IsDebuggerAttached()) std::raise(SIGTRAP);
}

}  // namespace Assert
