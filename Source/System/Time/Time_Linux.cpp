/*
 * Reads the monotonic clock for intervals and derives the wall time from it. Init stores one
 * reading of each clock. GetCurrentTime runs Init first, then adds the monotonic time passed since
 * to the stored wall time.
 */
#include <time.h>

#include <mutex>

#include "System/Time/Time.h"

namespace Time {

namespace {

std::once_flag clockBaseSet;
u64 monotonicBase = 0;
NanoTime wallBase = 0;

u64 ReadMonotonic() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<u64>(now.tv_sec) * kNanosecondsPerSecond + static_cast<u64>(now.tv_nsec);
}

NanoTime ReadWallClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<i64>(now.tv_sec) - kUnixSecondsAt2000) * kNanosecondsPerSecond + now.tv_nsec;
}

}  // namespace

void Init() {
  // Concurrent first callers wait here until both bases are stored, so none reads a half-set pair.
  std::call_once(clockBaseSet, [] {
    monotonicBase = ReadMonotonic();
    wallBase = ReadWallClock();
  });
}

u32 GetSeconds() { return static_cast<u32>(ReadMonotonic() / kNanosecondsPerSecond); }
u32 GetMilliseconds() { return static_cast<u32>(ReadMonotonic() / 1000000); }
u64 GetMicroseconds() { return ReadMonotonic() / 1000; }
u64 GetNanoseconds() { return ReadMonotonic(); }

NanoTime GetCurrentTime() {
  Init();
  return wallBase + static_cast<NanoTime>(ReadMonotonic() - monotonicBase);
}

}  // namespace Time
