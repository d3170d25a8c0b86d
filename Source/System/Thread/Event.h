// An auto-reset event: a signal stays pending until one waiter consumes it, and
// signalling an event that is already set changes nothing.
#pragma once

#include <pthread.h>

#include "System/Types.h"

class REvent {
 public:
  REvent();
  ~REvent();
  REvent(const REvent&) = delete;
  REvent& operator=(const REvent&) = delete;

  void Signal();
  // Blocks until a signal is pending and consumes it.
  void Wait();
  // This event when a signal was consumed within the time, null on time-out;
  // 0 ms only looks.
  REvent* WaitTimeout(u32 milliseconds);

 private:
  void Create();
  void Destroy();

  pthread_mutex_t mutex_;
  pthread_cond_t condition_;
  bool signalled_ = false;
};
