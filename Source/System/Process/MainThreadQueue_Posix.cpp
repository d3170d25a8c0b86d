/*
 * Keeps posted calls in a linked list guarded by one mutex, with a condition variable to wake
 * waiters. Drain detaches the whole list under the lock and runs it unlocked, so a running call
 * can itself post without deadlock.
 */
#include "System/Process/MainThreadQueue.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace MainThreadQueue {

namespace {

struct Item {
  Item* next;
  Function function;
  void* context;
};

// Constant-initialised, so threads started by static constructors may post already.
pthread_mutex_t queueMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t queueChanged = PTHREAD_COND_INITIALIZER;
// head and tail are null together when the queue is empty.
Item* head = nullptr;
Item* tail = nullptr;

constexpr long kNanosecondsPerSecond = 1000000000L;

timespec DeadlineAfter(u32 milliseconds) {
  timespec deadline;
  // pthread_cond_timedwait takes an absolute time, by default on this clock.
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  // The nanoseconds must stay below one second: 700000000 plus 500 ms makes 1200000000, carried as
  // one second and 200000000.
  if (deadline.tv_nsec >= kNanosecondsPerSecond) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= kNanosecondsPerSecond;
  }
  return deadline;
}

}  // namespace

void Post(Function function, void* context) {
  Item* item = new Item{nullptr, function, context};
  pthread_mutex_lock(&queueMutex);
  if (tail != nullptr)
    tail->next = item;
  else
    head = item;
  tail = item;
  pthread_cond_broadcast(&queueChanged);
  pthread_mutex_unlock(&queueMutex);
}

u32 Drain() {
  pthread_mutex_lock(&queueMutex);
  Item* item = head;
  head = tail = nullptr;
  pthread_mutex_unlock(&queueMutex);
  u32 ran = 0;
  while (item != nullptr) {
    Item* next = item->next;
    item->function(item->context);
    delete item;
    item = next;
    ++ran;
  }
  return ran;
}

bool WaitForWork(u32 milliseconds) {
  const timespec deadline = DeadlineAfter(milliseconds);
  pthread_mutex_lock(&queueMutex);
  // A wakeup may be spurious, so head is tested again; the fixed deadline keeps repeated waits
  // from adding up.
  while (head == nullptr) {
    if (pthread_cond_timedwait(&queueChanged, &queueMutex, &deadline) == ETIMEDOUT) break;
  }
  const bool waiting = head != nullptr;
  pthread_mutex_unlock(&queueMutex);
  return waiting;
}

}  // namespace MainThreadQueue
