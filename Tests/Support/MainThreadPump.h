// Plays the main thread's event loop in a test: drains MainThreadQueue until a condition
// holds, giving up after a time so that a lost signal fails the test instead of hanging it.
#pragma once

#include <chrono>

#include "System/Process/MainThreadQueue.h"

template <typename Condition>
bool PumpMainThreadUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MainThreadQueue::WaitForWork(20);
    MainThreadQueue::Drain();
  }
  return true;
}
