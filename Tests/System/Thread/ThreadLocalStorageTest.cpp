#include "System/Thread/ThreadLocalStorage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "System/Thread/Thread.h"

namespace {

// Numbers every value the factory makes and notes the numbers the destructor destroys,
// so that a value destroyed twice shows even when the allocator reuses its address.
struct Ledger {
  std::atomic<u32> made{0};
  std::mutex mutex;
  std::multiset<u32> destroyed;
};

Ledger* ledger = nullptr;
ThreadLocalStorage::ThreadLocalKey countedKey;

void* MakeCounted(void* argument) {
  return new u32(static_cast<Ledger*>(argument)->made.fetch_add(1) + 1);
}

void DestroyCounted(void* value) {
  {
    std::lock_guard<std::mutex> lock(ledger->mutex);
    ledger->destroyed.insert(*static_cast<u32*>(value));
  }
  delete static_cast<u32*>(value);
}

void* GetCounted() { return ThreadLocalStorage::GetOrCreate(&countedKey, MakeCounted, ledger, DestroyCounted); }

void RunOnThread(u32 (*function)(void*), void* argument) {
  ThreadHandle thread = nullptr;
  ASSERT_TRUE(Thread::Create(function, argument, &thread, "tls", 0, 0));
  ASSERT_TRUE(Thread::Join(thread));
  Thread::Release(thread);
}

u32 Serial(void* value) { return *static_cast<u32*>(value); }

// Serials of the values a thread saw.
struct Values {
  u32 first;
  u32 second;
  u32 afterDestructors;
};

u32 UseTwice(void* argument) {
  auto* values = static_cast<Values*>(argument);
  void* first = GetCounted();
  values->first = Serial(first);
  values->second = GetCounted() == first ? Serial(first) : 0;
  return 0;
}

u32 UseAcrossRunDestructors(void* argument) {
  auto* values = static_cast<Values*>(argument);
  values->first = Serial(GetCounted());
  ThreadLocalStorage::RunDestructors();
  values->afterDestructors = Serial(GetCounted());
  return 0;
}

class ThreadLocalStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { ledger = new Ledger; }
  void TearDown() override {
    delete ledger;
    ledger = nullptr;
  }
};

TEST_F(ThreadLocalStorageTest, FactoryRunsOncePerThreadAndTheValueDiesWithIt) {
  Values a{}, b{};
  RunOnThread(UseTwice, &a);
  RunOnThread(UseTwice, &b);
  EXPECT_EQ(ledger->made.load(), 2u);
  EXPECT_NE(a.first, b.first);
  EXPECT_EQ(a.first, a.second);
  EXPECT_EQ(b.first, b.second);
  EXPECT_EQ(ledger->destroyed.count(a.first), 1u);
  EXPECT_EQ(ledger->destroyed.count(b.first), 1u);
  EXPECT_TRUE(countedKey.created.load());
}

// A value destroyed by RunDestructors is gone from the thread: the next use makes a
// new one, and the thread's end destroys only that one.
TEST_F(ThreadLocalStorageTest, RunDestructorsClearsWhatItDestroys) {
  Values values{};
  RunOnThread(UseAcrossRunDestructors, &values);
  EXPECT_EQ(ledger->made.load(), 2u);
  ASSERT_EQ(ledger->destroyed.size(), 2u);
  EXPECT_EQ(ledger->destroyed.count(values.first), 1u);
  EXPECT_EQ(ledger->destroyed.count(values.afterDestructors), 1u);
}

TEST_F(ThreadLocalStorageTest, MainThreadValuesGoWithShutdown) {
  void* value = GetCounted();
  const u32 serial = Serial(value);
  EXPECT_EQ(GetCounted(), value);
  ThreadLocalStorage::Shutdown();
  EXPECT_EQ(ledger->destroyed.count(serial), 1u);
  EXPECT_EQ(Serial(GetCounted()), serial + 1) << "a fresh value after the old one was destroyed";
  ThreadLocalStorage::RunDestructors();
  EXPECT_EQ(ledger->destroyed.size(), 2u);
  EXPECT_EQ(ledger->destroyed.count(serial), 1u);
}

ThreadLocalStorage::ThreadLocalKey exitKey;

void* MakeExitValue(void*) { return new u32(1); }

void DestroyExitValue(void* value) {
  std::fputs("main thread value destroyed\n", stderr);
  delete static_cast<u32*>(value);
}

TEST(ThreadLocalStorageAtExit, MainThreadValuesAreDestroyedWhenTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ThreadLocalStorage::GetOrCreate(&exitKey, MakeExitValue, nullptr, DestroyExitValue);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "main thread value destroyed");
}

TEST(ThreadLocalKeyLimit, NoMoreThanTheTableHolds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child, so that the full table does not leak into the other tests.
  EXPECT_EXIT(
      {
        static ThreadLocalStorage::ThreadLocalKey keys[ThreadLocalStorage::kMaxKeys];
        u32 created = 0;
        for (auto& key : keys) created += ThreadLocalStorage::CreateKey(&key, nullptr) ? 1 : 0;
        static ThreadLocalStorage::ThreadLocalKey oneTooMany;
        const bool refused = !ThreadLocalStorage::EnsureKey(&oneTooMany, nullptr) && !oneTooMany.created.load();
        // The thread system's own key is in the table too.
        std::exit(created == ThreadLocalStorage::kMaxKeys - 1 && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
