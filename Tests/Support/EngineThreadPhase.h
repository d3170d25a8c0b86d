// Runs a phase of an operation list as the engine thread runs Preflight, Execute and
// Postflight: on a thread of its own, while the test's thread plays the main thread's
// loop. When it returns, every request that the phase posted to the main thread has
// arrived.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Support/MainThreadPump.h"
#include "base/Result.h"
#include "phases/OpList.h"
#include "System/Process/MainThreadQueue.h"

using OpListPhase = bool (OpList::*)(std::vector<Result>&);

inline bool RunOnEngineThread(OpList& ops, OpListPhase phase, std::vector<Result>& results) {
  std::atomic<bool> finished{false};
  bool completed = false;
  std::thread engine([&] {
    completed = (ops.*phase)(results);
    finished = true;
  });
  EXPECT_TRUE(PumpMainThreadUntil([&] { return finished.load(); }));
  engine.join();
  MainThreadQueue::Drain();
  return completed;
}
