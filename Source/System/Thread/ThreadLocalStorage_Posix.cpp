#include "System/Thread/ThreadLocalStorage.h"

#include "System/GlobalUse/CoreModules.h"
#include "System/Thread/Thread.h"
#include "System/Thread/ThreadPrivate.h"

namespace ThreadLocalStorage {

namespace {

pthread_mutex_t registryMutex = PTHREAD_MUTEX_INITIALIZER;
// Every key made so far, so that RunDestructors can reach the values of all of them.
ThreadLocalKey* keys[kMaxKeys];
u32 keyCount = 0;

// At exit the exiting thread is the main one, whose values nothing else destroys.
const GlobalUse storageUse(CoreModule::kThreadLocalStorage, Shutdown);

// Called with registryMutex held.
bool CreateLocked(ThreadLocalKey* key, Destructor destructor) {
  if (keyCount == kMaxKeys) return false;
  if (pthread_key_create(&key->key, destructor) != 0) return false;
  key->destructor = destructor;
  keys[keyCount++] = key;
  key->created.store(1, std::memory_order_release);
  return true;
}

}  // namespace

bool CreateKeyDuringInit(ThreadLocalKey* key, Destructor destructor) {
  pthread_mutex_lock(&registryMutex);
  const bool created = CreateLocked(key, destructor);
  pthread_mutex_unlock(&registryMutex);
  return created;
}

bool CreateKey(ThreadLocalKey* key, Destructor destructor) {
  Thread::InitSystem();
  return CreateKeyDuringInit(key, destructor);
}

bool EnsureKey(ThreadLocalKey* key, Destructor destructor) {
  Thread::InitSystem();
  pthread_mutex_lock(&registryMutex);
  const bool created = key->created.load(std::memory_order_acquire) != 0 || CreateLocked(key, destructor);
  pthread_mutex_unlock(&registryMutex);
  return created;
}

void* GetOrCreate(ThreadLocalKey* key, Factory factory, void* argument, Destructor destructor) {
  if (key->created.load(std::memory_order_acquire) != 0) {
    if (void* value = pthread_getspecific(key->key)) return value;
  } else if (!EnsureKey(key, destructor)) {
    return nullptr;
  }
  void* value = factory(argument);
  if (pthread_setspecific(key->key, value) != 0) {
    if (destructor != nullptr) destructor(value);
    return nullptr;
  }
  return value;
}

void RunDestructors() {
  pthread_mutex_lock(&registryMutex);
  for (u32 i = 0; i < keyCount; ++i) {
    ThreadLocalKey* key = keys[i];
    if (key->destructor == nullptr) continue;
    void* value = pthread_getspecific(key->key);
    if (value == nullptr) continue;
    // Cleared first: the thread's own end would otherwise destroy the value a second time.
    pthread_setspecific(key->key, nullptr);
    key->destructor(value);
  }
  pthread_mutex_unlock(&registryMutex);
}

void Shutdown() { RunDestructors(); }

}  // namespace ThreadLocalStorage
