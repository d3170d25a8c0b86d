// Threads as reference-counted records: the creator may drop its handle while the
// thread still runs, and whichever of the two lets go last cleans up.
#pragma once

#include <pthread.h>

#include <atomic>

#include "System/Types.h"

namespace Thread {

using Function = u32 (*)(void* argument);

enum State : i32 {
  kStateFinished = -1,
  kStateCreated = 0,
  kStateRunning = 1,
};

struct ThreadRecord {
  pthread_t thread;
  void* argument;
  Function function;
  std::atomic<i32> state;
  std::atomic<i32> references;
  u32 result;
  // Set by a successful Join: the system thread is gone and must not be detached.
  bool joined;
  // The main thread's record stands for a thread nobody created, so nobody detaches it.
  bool ownsThread;
  // The copy of the name lives in the same block, right behind the record.
  const char* name;
};

}  // namespace Thread

using ThreadHandle = Thread::ThreadRecord*;

namespace Thread {

// Sets up the registries and the main thread's record; later calls return at once.
void InitSystem();

bool Create(Function function, void* argument, ThreadHandle* out, const char* name, u32 flags, i32 stackSize);
bool CreateDetached(Function function, void* argument, const char* name);
bool Join(ThreadHandle thread);
bool Release(ThreadHandle thread);
bool Sleep(u32 milliseconds);

// The calling thread's record: the main thread's, one made by Create, or null for a
// thread started some other way.
ThreadHandle Current();

// How many records are alive (the main thread's included), for diagnostics.
u32 CountRecords();

// Frees the main thread's record at exit.
void Shutdown();

// Makes the next `count` calls of Create fail as if the system had refused the thread,
// so that the callers' recovery can be exercised.
void RefuseCreatesForTesting(u32 count);

}  // namespace Thread
