// A clock for the commit's retries that only moves when they wait, so that tests of 50
// attempts or of a whole time limit take no real time.
#pragma once

#include "plan/Retries.h"
#include "System/Types.h"

// A clock that only moves when the retries wait, so that 50 attempts take no time.
class FakeRetryClock {
 public:
  FakeRetryClock() { SetRetryClock(&kClock); Reset(); }
  ~FakeRetryClock() { SetRetryClock(nullptr); ResetRetryLimits(); }
  static void Reset() {
    now_ = 0;
    slept_ = 0;
    ResetRetryLimits();
  }
  static u32 Slept() { return slept_; }

 private:
  static u32 Now() { return now_; }
  static void Sleep(u32 milliseconds) {
    now_ += milliseconds;
    slept_ += milliseconds;
  }
  static inline u32 now_ = 0;
  static inline u32 slept_ = 0;
  static constexpr RetryClock kClock{Now, Sleep};
};
