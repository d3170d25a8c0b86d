/*
 * Runs the once flag, the mutex and the event on real threads and checks what each one promises
 * under contention. A thread function gets one void pointer to a struct or event on the test's
 * stack, through which the test and its threads share state. The threads are joined before that
 * object goes out of scope, and totals are read only after the join. Where the overlap itself
 * matters, a start line makes the threads spin until the last one has arrived.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "System/Thread/Event.h"
#include "System/Thread/Mutex.h"
#include "System/Thread/Once.h"
#include "System/Thread/Thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts count threads on function (argument) and joins them all.
void RunThreads(u32 count, u32 (*function)(void*), void* argument) {
  std::vector<ThreadHandle> threads(count, nullptr);
  for (auto& thread : threads) ASSERT_TRUE(Thread::Create(function, argument, &thread, "sync", 0, 0));
  for (auto thread : threads) {
    EXPECT_TRUE(Thread::Join(thread));
    Thread::Release(thread);
  }
}

// Holds every contender until all have started, so that they really contend.
struct StartLine {
  // The count must equal the number of threads that call Arrive. With fewer callers the spin never
  // ends, and one caller too many would wrap the unsigned count past zero and spin as well. It is
  // not reset, so a start line serves one race.
  explicit StartLine(u32 count) : waiting(count) {}
  void Arrive() {
    waiting.fetch_sub(1);
    while (waiting.load() > 0) {
    }
  }
  std::atomic<u32> waiting;
};

struct OnceRace {
  StartLine start{8};
  OnceFlag flag;
  std::atomic<u32> runs{0};
  // Set as the last act of the initialiser, so a caller that comes back from CallOnce and still
  // reads false has returned too early.
  std::atomic<bool> finished{false};
  std::atomic<u32> returnedEarly{0};
};

void SlowInitialisation(void* argument) {
  auto* race = static_cast<OnceRace*>(argument);
  race->runs.fetch_add(1);
  // Keeps the initialiser running long enough for the other seven threads to reach CallOnce while
  // it is still at work.
  Thread::Sleep(30);
  race->finished.store(true);
}

u32 ContendForOnce(void* argument) {
  auto* race = static_cast<OnceRace*>(argument);
  race->start.Arrive();
  CallOnce(&race->flag, SlowInitialisation, race);
  if (!race->finished.load()) race->returnedEarly.fetch_add(1);
  return 0;
}

TEST(CallOnce, RunsOnceAndEveryCallerWaitsForIt) {
  OnceRace race;
  RunThreads(8, ContendForOnce, &race);
  EXPECT_EQ(race.runs.load(), 1u);
  EXPECT_EQ(race.returnedEarly.load(), 0u);
  CallOnce(&race.flag, SlowInitialisation, &race);
  EXPECT_EQ(race.runs.load(), 1u) << "the flag is never reset";
}

struct Counter {
  Mutex mutex;
  // Plain, not atomic: the mutex alone protects it, so two owners at once could lose an increment
  // and leave the total short of 160000.
  u64 value = 0;
};

u32 IncrementMany(void* argument) {
  auto* counter = static_cast<Counter*>(argument);
  for (u32 i = 0; i < 20000; ++i) {
    MutexLock outer(&counter->mutex);
    MutexLock inner(&counter->mutex);  // the owner may lock again
    ++counter->value;
  }
  return 0;
}

TEST(Mutex, RecursiveAndExclusive) {
  Counter counter;
  RunThreads(8, IncrementMany, &counter);
  EXPECT_EQ(counter.value, 8u * 20000u);
}

struct Handover {
  Mutex mutex;
  std::atomic<bool> acquired{false};
};

u32 LockOnce(void* argument) {
  auto* handover = static_cast<Handover*>(argument);
  MutexLock lock(&handover->mutex);
  handover->acquired.store(true);
  return 0;
}

TEST(Mutex, OtherThreadsWaitUntilEveryLockIsUndone) {
  Handover handover;
  // Locked twice by this thread, so the first Unlock leaves a count of one and the locker has to
  // stay blocked until the second.
  handover.mutex.Lock();
  handover.mutex.Lock();
  ThreadHandle thread = nullptr;
  ASSERT_TRUE(Thread::Create(LockOnce, &handover, &thread, "locker", 0, 0));
  handover.mutex.Unlock();
  // Gives the locker time to start and, if one Unlock were enough, to take the mutex and set
  // acquired.
  Thread::Sleep(50);
  EXPECT_FALSE(handover.acquired.load()) << "one lock is still held";
  handover.mutex.Unlock();
  ASSERT_TRUE(Thread::Join(thread));
  EXPECT_TRUE(handover.acquired.load());
  Thread::Release(thread);
}

TEST(REvent, TwoSignalsLeaveOnePending) {
  REvent event;
  event.Signal();
  event.Signal();
  event.Wait();
  EXPECT_EQ(event.WaitTimeout(50), nullptr) << "the second signal must not be kept";
}

TEST(REvent, ZeroTimeOutOnlyLooks) {
  REvent event;
  const auto start = Clock::now();
  EXPECT_EQ(event.WaitTimeout(0), nullptr);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  event.Signal();
  EXPECT_EQ(event.WaitTimeout(0), &event);
  EXPECT_EQ(event.WaitTimeout(0), nullptr) << "the signal was consumed";
}

TEST(REvent, ShortTimeOutExpires) {
  REvent event;
  const auto start = Clock::now();
  EXPECT_EQ(event.WaitTimeout(30), nullptr);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(30));
  // The lower bound is exact, because a wait must not end early. The upper one is loose, so that a
  // busy machine does not fail the test.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

u32 SignalLater(void* argument) {
  Thread::Sleep(20);
  static_cast<REvent*>(argument)->Signal();
  return 0;
}

TEST(REvent, SignalFromAnotherThreadWakesTheWaiter) {
  REvent event;
  ThreadHandle thread = nullptr;
  ASSERT_TRUE(Thread::Create(SignalLater, &event, &thread, "signaller", 0, 0));
  const auto start = Clock::now();
  EXPECT_EQ(event.WaitTimeout(20000), &event);
  // The signal comes after about 20 ms and the wait would expire after 20 s, so 10 s tells a real
  // wake-up from a signal noticed only when time ran out.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  ASSERT_TRUE(Thread::Join(thread));
  Thread::Release(thread);

  ASSERT_TRUE(Thread::Create(SignalLater, &event, &thread, "signaller", 0, 0));
  // The timed wait above used up the first signal, so this untimed wait can end only through the
  // second thread's signal.
  event.Wait();
  ASSERT_TRUE(Thread::Join(thread));
  Thread::Release(thread);
}

struct SignalStorm {
  StartLine start{8};
  REvent event;
};

u32 SignalTogether(void* argument) {
  auto* storm = static_cast<SignalStorm*>(argument);
  storm->start.Arrive();
  storm->event.Signal();
  return 0;
}

TEST(REvent, ConcurrentSignalsLeaveOnePending) {
  SignalStorm storm;
  RunThreads(8, SignalTogether, &storm);
  // All eight threads are joined by now, so their signals are complete and a look without waiting
  // is enough.
  EXPECT_EQ(storm.event.WaitTimeout(0), &storm.event);
  EXPECT_EQ(storm.event.WaitTimeout(0), nullptr);
}

}  // namespace
