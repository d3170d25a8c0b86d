// One-time initialisation that later callers wait for instead of racing past.
#pragma once

#include <atomic>

#include "System/Types.h"

struct OnceFlag {
  std::atomic<u8> done{0};
  std::atomic<u32> counter{0};
};

// Runs function (argument) exactly once per flag; every caller returns only after
// that run has finished.
void CallOnce(OnceFlag* flag, void (*function)(void*), void* argument);
