/*
 * Follows a thread's record from creation through join and release until it is freed. The fixture
 * counts the records before each test and expects the count to come back to that number
 * afterwards, so a test that forgets a Release fails in TearDown. A thread's result is its
 * function's return value, which the tests read from the record after the join and before the
 * release.
 */
#include "System/Thread/Thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "System/Thread/Event.h"
#include "Support/ThreadRecords.h"

namespace {

// The argument is the number itself carried in a pointer, the reverse of AsArgument, and is never
// dereferenced. The step through uintptr_t keeps the integer as wide as the pointer before it is
// narrowed to u32.
u32 ReturnArgument(void* argument) { return static_cast<u32>(reinterpret_cast<uintptr_t>(argument)); }

u32 SleepThenReturn(void* argument) {
  Thread::Sleep(20);
  return ReturnArgument(argument);
}

u32 WaitForGate(void* gate) {
  static_cast<REvent*>(gate)->Wait();
  return 7;
}

void* AsArgument(u32 value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the count, so that any record the thread system makes for itself belongs to the
    // baseline and not to the test.
    Thread::InitSystem();
    baseline_ = Thread::CountRecords();
  }
  void TearDown() override { EXPECT_TRUE(ThreadRecordsReturnTo(baseline_)) << "a thread record was never freed"; }

  u32 baseline_ = 0;
};

TEST_F(ThreadTest, JoinReturnsTheResultAndReleaseFreesTheRecord) {
  ThreadHandle thread = nullptr;
  ASSERT_TRUE(Thread::Create(SleepThenReturn, AsArgument(42), &thread, "worker", 0, 0));
  ASSERT_NE(thread, nullptr);
  EXPECT_STREQ(thread->name, "worker");
  EXPECT_EQ(Thread::CountRecords(), baseline_ + 1);

  ASSERT_TRUE(Thread::Join(thread));
  // Join waits for the end but does not free the record, so state, result and name stay readable
  // until Release.
  EXPECT_EQ(thread->state.load(), Thread::kStateFinished);
  EXPECT_EQ(thread->result, 42u);
  EXPECT_TRUE(Thread::Release(thread));
}

// Once joined, a thread's system id may be handed to the next thread that starts;
// detaching the joined one must not cut that newer thread loose.
TEST_F(ThreadTest, ReleaseAfterJoinLeavesLaterThreadsJoinable) {
  // Whether the system hands out the same id again is up to the system, so the sequence is
  // repeated to give it many chances.
  for (u32 round = 0; round < 20; ++round) {
    ThreadHandle first = nullptr;
    ASSERT_TRUE(Thread::Create(SleepThenReturn, AsArgument(round), &first, "first", 0, 0));
    ASSERT_TRUE(Thread::Join(first));
    EXPECT_EQ(first->result, round);

    REvent gate;
    ThreadHandle second = nullptr;
    ASSERT_TRUE(Thread::Create(WaitForGate, &gate, &second, "second", 0, 0));
    // The order matters: first is released while second is still held at the gate, so a detach
    // that hit a reused id would strike a live thread and make the Join below fail.
    Thread::Release(first);
    gate.Signal();
    EXPECT_TRUE(Thread::Join(second)) << "round " << round;
    EXPECT_EQ(second->result, 7u);
    Thread::Release(second);
  }
}

TEST_F(ThreadTest, JoinOfAFinishedThreadAnswersAtOnce) {
  ThreadHandle thread = nullptr;
  ASSERT_TRUE(Thread::Create(ReturnArgument, AsArgument(9), &thread, nullptr, 0, 0));
  EXPECT_STREQ(thread->name, "");
  while (thread->state.load() != Thread::kStateFinished) Thread::Sleep(1);
  EXPECT_TRUE(Thread::Join(thread));
  // A second Join of the same handle must succeed too and leave the result untouched.
  EXPECT_TRUE(Thread::Join(thread));
  EXPECT_EQ(thread->result, 9u);
  Thread::Release(thread);
}

TEST_F(ThreadTest, CreatorMayReleaseBeforeTheThreadFinishes) {
  REvent gate;
  ThreadHandle thread = nullptr;
  ASSERT_TRUE(Thread::Create(WaitForGate, &gate, &thread, "early", 0, 0));
  // The creator gives up its handle here and must not use it again. The record lives on through
  // the running thread, which is why the count below is still one higher, and goes once the gate
  // lets that thread end.
  Thread::Release(thread);
  EXPECT_EQ(Thread::CountRecords(), baseline_ + 1) << "the running thread still holds its record";
  gate.Signal();
  EXPECT_TRUE(ThreadRecordsReturnTo(baseline_));
}

TEST_F(ThreadTest, DetachedThreadsCleanUpAfterThemselves) {
  REvent done[4];
  // A lambda without captures converts to the plain function pointer that CreateDetached takes.
  auto signal = [](void* event) -> u32 {
    static_cast<REvent*>(event)->Signal();
    return 0;
  };
  for (REvent& event : done) ASSERT_TRUE(Thread::CreateDetached(signal, &event, "detached"));
  // Detached threads cannot be joined, so the events show that each one ran. The long limit turns
  // a lost thread into a failure instead of a hang.
  for (REvent& event : done) EXPECT_NE(event.WaitTimeout(10000), nullptr);
  EXPECT_TRUE(ThreadRecordsReturnTo(baseline_));
}

struct Sighting {
  // Points at the creator's variable rather than holding a copy, so the thread reads whatever that
  // variable contains at the moment the function runs.
  ThreadHandle* creatorsHandle;
  ThreadHandle seenByCreator;
  ThreadHandle current;
};

u32 LookAtOwnRecord(void* argument) {
  auto* sighting = static_cast<Sighting*>(argument);
  sighting->seenByCreator = *sighting->creatorsHandle;
  sighting->current = Thread::Current();
  return 0;
}

// The function runs only after the creator's handle is stored, so it may use it.
TEST_F(ThreadTest, FunctionRunsWithTheHandleStoredAndItsOwnRecordCurrent) {
  ThreadHandle thread = nullptr;
  Sighting sighting{&thread, nullptr, nullptr};
  ASSERT_TRUE(Thread::Create(LookAtOwnRecord, &sighting, &thread, "self", 0, 1024 * 1024));
  ASSERT_TRUE(Thread::Join(thread));
  EXPECT_EQ(sighting.seenByCreator, thread);
  EXPECT_EQ(sighting.current, thread);
  EXPECT_NE(Thread::Current(), nullptr);
  EXPECT_NE(Thread::Current(), thread);
  Thread::Release(thread);
}

TEST_F(ThreadTest, RefusedThreadLeavesNothingBehind) {
  // Any non-null value will do, as it is never dereferenced. It makes the null check below prove
  // that a failing Create clears the handle.
  ThreadHandle thread = reinterpret_cast<ThreadHandle>(&baseline_);
  // Two refusals are used up by the Create and the CreateDetached that follow, so the third
  // attempt must succeed.
  Thread::RefuseCreatesForTesting(2);
  EXPECT_FALSE(Thread::Create(ReturnArgument, nullptr, &thread, "refused", 0, 0));
  EXPECT_EQ(thread, nullptr);
  EXPECT_EQ(Thread::CountRecords(), baseline_);
  EXPECT_FALSE(Thread::CreateDetached(ReturnArgument, nullptr, "refused"));
  EXPECT_EQ(Thread::CountRecords(), baseline_);

  ASSERT_TRUE(Thread::Create(ReturnArgument, AsArgument(3), &thread, "accepted", 0, 0));
  ASSERT_TRUE(Thread::Join(thread));
  EXPECT_EQ(thread->result, 3u);
  Thread::Release(thread);
}

TEST_F(ThreadTest, SleepWaitsAtLeastTheTimeAsked) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Thread::Sleep(0));
  EXPECT_TRUE(Thread::Sleep(15));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

}  // namespace
