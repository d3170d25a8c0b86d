/*
 * Runs threads around records with a reference count: Create makes a record with two references,
 * one for the creator and one for the new thread, and whichever Release comes last detaches the
 * thread if needed and frees the record. A new thread waits in EntryPoint until Create has stored
 * its handle and set the state to running. InitSystem runs once and adopts its first caller as the
 * main thread. A thread-specific key leads each thread to its own record, and a mutex guards the
 * set of live ones.
 */
#include "System/Thread/Thread.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <set>

#include "System/GlobalUse/CoreModules.h"
#include "System/Memory/Memory.h"
#include "System/Thread/ThreadPrivate.h"

namespace Thread {

namespace {

// usleep takes a 32-bit count of microseconds, so long sleeps go in chunks.
constexpr u32 kSleepChunkMilliseconds = 4000000;
constexpr u32 kMicrosecondsPerMillisecond = 1000;
constexpr u32 kStartPollMilliseconds = 1;

pthread_once_t initOnce = PTHREAD_ONCE_INIT;
ThreadLocalStorage::ThreadLocalKey currentThreadKey;
ThreadHandle mainRecord = nullptr;

pthread_mutex_t registryMutex = PTHREAD_MUTEX_INITIALIZER;
// Made with the first record and deleted with the last.
std::set<ThreadHandle>* registry = nullptr;

std::atomic<u32> refusalsForTesting{0};

// Frees the main thread's record once nothing uses the module any more.
const GlobalUse threadUse(CoreModule::kThread, Shutdown);

void Register(ThreadHandle record) {
  pthread_mutex_lock(&registryMutex);
  if (registry == nullptr) registry = new std::set<ThreadHandle>;
  registry->insert(record);
  pthread_mutex_unlock(&registryMutex);
}

void Unregister(ThreadHandle record) {
  pthread_mutex_lock(&registryMutex);
  if (registry != nullptr) {
    registry->erase(record);
    if (registry->empty()) {
      delete registry;
      registry = nullptr;
    }
  }
  pthread_mutex_unlock(&registryMutex);
}

// Record and name share one block, so FreeRecord releases both. Value initialisation leaves joined
// and ownsThread false, and the main record relies on that.
ThreadHandle NewRecord(Function function, void* argument, const char* name, i32 references) {
  if (name == nullptr) name = "";
  const u32 nameSize = static_cast<u32>(std::strlen(name)) + 1;
  void* block = Memory::RawAlloc(sizeof(ThreadRecord) + nameSize);
  auto* record = new (block) ThreadRecord{};
  char* nameCopy = reinterpret_cast<char*>(record + 1);
  Memory::Copy(nameCopy, name, nameSize);
  record->name = nameCopy;
  record->function = function;
  record->argument = argument;
  record->state.store(kStateCreated);
  record->references.store(references);
  return record;
}

void FreeRecord(ThreadHandle record) {
  record->~ThreadRecord();
  Memory::Free(record, 0, __FILE__, __LINE__, "ThreadRecord");
}

bool RefusedForTesting() {
  u32 left = refusalsForTesting.load();
  while (left > 0) {
    // A failed exchange reloads left, so racing callers each use up a separate refusal; a count of
    // 2 fails two calls and lets the third through.
    if (refusalsForTesting.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

void* EntryPoint(void* argument) {
  auto* record = static_cast<ThreadHandle>(argument);
  pthread_setspecific(currentThreadKey.key, record);
  // The creator flips the state once pthread_create has stored the handle.
  while (record->state.load(std::memory_order_acquire) == kStateCreated) Sleep(kStartPollMilliseconds);
  const u32 result = record->function(record->argument);
  record->result = result;
  // Publishes result: a thread that reads the finished state with acquire order also sees the
  // value stored above.
  record->state.store(kStateFinished, std::memory_order_release);
  // The record may be freed by the release below; nothing of this thread may find it after.
  pthread_setspecific(currentThreadKey.key, nullptr);
  Release(record);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(result));
}

void InitOnce() {
  // CreateKey would call InitSystem again from inside pthread_once, so the variant without that
  // call is needed.
  if (!ThreadLocalStorage::CreateKeyDuringInit(&currentThreadKey, nullptr))
    Memory::Fatal("Thread::InitSystem - cannot create the current-thread key");
  mainRecord = NewRecord(nullptr, nullptr, "", 1);
  mainRecord->thread = pthread_self();
  mainRecord->state.store(kStateRunning);
  Register(mainRecord);
  pthread_setspecific(currentThreadKey.key, mainRecord);
}

}  // namespace

void InitSystem() { pthread_once(&initOnce, InitOnce); }

bool Create(Function function, void* argument, ThreadHandle* out, const char* name, u32, i32 stackSize) {
  InitSystem();
  ThreadHandle record = NewRecord(function, argument, name, 2);
  record->ownsThread = true;
  Register(record);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = 0;
  if (stackSize > 0) error = pthread_attr_setstacksize(&attributes, static_cast<size_t>(stackSize));
  if (error == 0) error = RefusedForTesting() ? EAGAIN : pthread_create(&record->thread, &attributes, EntryPoint, record);
  pthread_attr_destroy(&attributes);

  if (error != 0) {
    // No thread started, so nobody holds the second reference and there is nothing to detach; the
    // record is freed directly instead of through Release.
    Unregister(record);
    FreeRecord(record);
    *out = nullptr;
    return false;
  }
  *out = record;
  // Opens the gate EntryPoint polls. Everything written before it, the thread id and *out
  // included, is visible to the thread's function.
  record->state.store(kStateRunning, std::memory_order_release);
  return true;
}

bool CreateDetached(Function function, void* argument, const char* name) {
  ThreadHandle handle = nullptr;
  if (!Create(function, argument, &handle, name, 0, 0)) return false;
  // Drops the creator's reference; the thread's own keeps the record alive until its function
  // returns.
  Release(handle);
  return true;
}

bool Join(ThreadHandle thread) {
  // A finished thread is not joined here: joined stays false, so the last Release detaches it. The
  // caller must still hold its reference, since the record is read.
  if (thread->state.load(std::memory_order_acquire) == kStateFinished) return true;
  if (pthread_join(thread->thread, nullptr) != 0) return false;
  thread->joined = true;
  return true;
}

bool Release(ThreadHandle thread) {
  // fetch_sub returns the old count: 2 means the other side still holds the record, 1 means this
  // call cleans up.
  if (thread->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return true;
  // A joined thread's id may already name a newer thread; detaching it would cut that one loose.
  if (thread->ownsThread && !thread->joined) pthread_detach(thread->thread);
  Unregister(thread);
  FreeRecord(thread);
  return true;
}

bool Sleep(u32 milliseconds) {
  while (milliseconds > kSleepChunkMilliseconds - 1) {
    // A full chunk is 4,000,000,000 microseconds, just under the 32-bit limit of 4,294,967,295.
    // Sleeping 5,000,000 ms takes one chunk and then 1,000,000 ms.
    usleep(kSleepChunkMilliseconds * kMicrosecondsPerMillisecond);
    milliseconds -= kSleepChunkMilliseconds;
  }
  usleep(milliseconds * kMicrosecondsPerMillisecond);
  return true;
}

ThreadHandle Current() {
  InitSystem();
  return static_cast<ThreadHandle>(pthread_getspecific(currentThreadKey.key));
}

u32 CountRecords() {
  pthread_mutex_lock(&registryMutex);
  const u32 count = registry == nullptr ? 0 : static_cast<u32>(registry->size());
  pthread_mutex_unlock(&registryMutex);
  return count;
}

void Shutdown() {
  if (mainRecord == nullptr) return;
  // Only the calling thread's slot can be cleared, so it is touched only when it holds the main
  // record, which is about to be freed.
  if (pthread_getspecific(currentThreadKey.key) == mainRecord) pthread_setspecific(currentThreadKey.key, nullptr);
  Release(mainRecord);
  mainRecord = nullptr;
}

void RefuseCreatesForTesting(u32 count) { refusalsForTesting.store(count); }

}  // namespace Thread
