// The system's one clock: wall time as nanoseconds since 2000, and interval clocks from
// the machine's monotonic counter.
#pragma once

#include "System/Types.h"

// Nanoseconds since 2000-01-01 00:00:00 UTC: the time of files, logs and events.
using NanoTime = i64;

namespace Time {

// Unix time t seconds is the NanoTime (t - kUnixSecondsAt2000) * kNanosecondsPerSecond.
constexpr i64 kUnixSecondsAt2000 = 946684800;
constexpr i64 kNanosecondsPerSecond = 1000000000;

// Broken-down UTC time.
struct Date {
  i32 year;         // full year
  i32 month;        // 1 to 12
  i32 day;          // 1 to 31
  i32 hour;
  i32 minute;
  i32 second;
  i32 nanoseconds;  // 0 to 999999999
  i32 weekday;      // 0 = Sunday to 6
  i32 dayOfYear;    // 0 to 365
};

// Takes the wall clock that GetCurrentTime advances from. Runs once however many threads
// call it; every clock function calls it, so calling it is never required.
void Init();

// Time since the machine started, from the monotonic clock. The milliseconds wrap after
// 2^32 ms, the seconds after 2^32 s.
u32 GetSeconds();
u32 GetMilliseconds();
u64 GetMicroseconds();
u64 GetNanoseconds();

// The wall clock as it was at Init, advanced by the monotonic clock: later changes of the
// system clock do not show, and the time never goes back.
NanoTime GetCurrentTime();

void ToDate(NanoTime time, Date* out);
// Reads year to second and the nanoseconds; fields out of range carry into the next
// larger one, as timegm does. Weekday and day of the year are ignored.
NanoTime FromDate(const Date* date);

}  // namespace Time
