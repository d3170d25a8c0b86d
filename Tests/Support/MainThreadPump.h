// Plays the main thread's event loop in a test: drains MainThreadQueue until a condition
// holds, giving up after a time so that a lost signal fails the test instead of hanging it.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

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

// Runs work on a thread of its own, as the engine thread would, while this thread plays
// the main thread's loop; false when the work did not finish in time (the thread is
// still joined, so a hang shows as a hanging test rather than a crash).
template <typename Work>
bool RunOnEngineThread(Work work, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  std::atomic<bool> finished{false};
  std::thread engine([&] {
    work();
    finished = true;
  });
  const bool inTime = PumpMainThreadUntil([&] { return finished.load(); }, limit);
  engine.join();
  return inTime;
}
