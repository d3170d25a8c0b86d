// Waits for the thread registry to shrink back to a count. Records leave the registry
// only when their last reference goes, which for a thread whose creator let go first
// happens on the thread itself, a moment after it finishes.
#pragma once

#include <chrono>

#include "System/Thread/Thread.h"

inline bool ThreadRecordsReturnTo(u32 expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Thread::CountRecords() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Thread::Sleep(1);
  }
  return true;
}
