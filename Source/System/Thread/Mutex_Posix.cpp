/*
 * Builds each mutex from one shared recursive attribute, which the first constructor to run
 * prepares through CallOnce.
 */
#include "System/Thread/Mutex.h"

#include "System/Thread/Once.h"

namespace {

// Constant-initialised, so a Mutex constructed before main can already use it.
OnceFlag attributeOnce;
pthread_mutexattr_t recursiveAttribute;

void MakeRecursiveAttribute(void*) {
  pthread_mutexattr_init(&recursiveAttribute);
  pthread_mutexattr_settype(&recursiveAttribute, PTHREAD_MUTEX_RECURSIVE);
}

}  // namespace

Mutex::Mutex() { Init(); }

Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }

void Mutex::Init() {
  CallOnce(&attributeOnce, MakeRecursiveAttribute, nullptr);
  pthread_mutex_init(&mutex_, &recursiveAttribute);
}

void Mutex::Lock() { pthread_mutex_lock(&mutex_); }

void Mutex::Unlock() { pthread_mutex_unlock(&mutex_); }
