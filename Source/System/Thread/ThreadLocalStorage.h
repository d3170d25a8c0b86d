// Thread-local values made on first use by a factory per key and destroyed when the
// thread ends.
#pragma once

#include <pthread.h>

#include <atomic>

#include "System/Types.h"

namespace ThreadLocalStorage {

using Destructor = void (*)(void* value);
using Factory = void* (*)(void* argument);

// The keys the process may create in all.
constexpr u32 kMaxKeys = 128;

// One static object per thread-local value; zero-initialised it is "not created".
struct ThreadLocalKey {
  pthread_key_t key;
  Destructor destructor;
  std::atomic<u8> created;
};

bool CreateKey(ThreadLocalKey* key, Destructor destructor);
bool EnsureKey(ThreadLocalKey* key, Destructor destructor);
// The calling thread's value of the key, made by factory (argument) on first use;
// null when no key can be created or the value cannot be stored.
void* GetOrCreate(ThreadLocalKey* key, Factory factory, void* argument, Destructor destructor);
// Destroys the calling thread's values now and clears them, so that nothing is
// destroyed twice when the thread ends.
void RunDestructors();

// The exiting thread's values at process exit.
void Shutdown();

}  // namespace ThreadLocalStorage
