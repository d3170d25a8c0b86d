/*
 * Implements the auto-reset event as one flag guarded by a mutex, with a condition variable to
 * wake sleepers. Signal sets the flag, and whichever waiter next holds the mutex and sees it set
 * clears it, so several signals before a wait count as one.
 */
#include "System/Thread/Event.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr i64 kNanosecondsPerSecond = 1000000000;
constexpr i64 kNanosecondsPerMillisecond = 1000000;

// The time-outs are measured on the monotonic clock, which a change of the wall clock
// cannot shorten or stretch.
timespec DeadlineAfter(u32 milliseconds) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Keeps tv_nsec below one second by carrying: 2500 ms from a clock at 700,000,000 ns gives
  // 1,200,000,000, hence 3 more seconds and 200,000,000 ns.
  const i64 nanoseconds = now.tv_nsec + static_cast<i64>(milliseconds % 1000) * kNanosecondsPerMillisecond;
  timespec deadline;
  deadline.tv_sec = now.tv_sec + milliseconds / 1000 + nanoseconds / kNanosecondsPerSecond;
  deadline.tv_nsec = nanoseconds % kNanosecondsPerSecond;
  return deadline;
}

}  // namespace

REvent::REvent() { Create(); }

REvent::~REvent() { Destroy(); }

void REvent::Create() {
  pthread_mutex_init(&mutex_, nullptr);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // Must match the clock DeadlineAfter reads, or the deadlines would mean another time.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&condition_, &attributes);
  pthread_condattr_destroy(&attributes);
}

void REvent::Destroy() {
  pthread_cond_destroy(&condition_);
  pthread_mutex_destroy(&mutex_);
}

void REvent::Signal() {
  pthread_mutex_lock(&mutex_);
  signalled_ = true;
  // Signalled under the lock: a waiter that wakes may destroy the event at once.
  pthread_cond_signal(&condition_);
  pthread_mutex_unlock(&mutex_);
}

void REvent::Wait() {
  pthread_mutex_lock(&mutex_);
  while (!signalled_) pthread_cond_wait(&condition_, &mutex_);
  signalled_ = false;
  pthread_mutex_unlock(&mutex_);
}

REvent* REvent::WaitTimeout(u32 milliseconds) {
  pthread_mutex_lock(&mutex_);
  if (!signalled_ && milliseconds > 0) {
    const timespec deadline = DeadlineAfter(milliseconds);
    // The deadline is absolute, so waking without a signal does not lengthen the wait.
    while (!signalled_) {
      if (pthread_cond_timedwait(&condition_, &mutex_, &deadline) == ETIMEDOUT) break;
    }
  }
  const bool consumed = signalled_;
  signalled_ = false;
  pthread_mutex_unlock(&mutex_);
  return consumed ? this : nullptr;
}
