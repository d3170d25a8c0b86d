/*
 * The caller that moves the counter from 0 runs the function; others poll until done is set, so a
 * function re-entering its own flag waits forever.
 */
#include "System/Thread/Once.h"

#include "System/Thread/Thread.h"

namespace {

constexpr u32 kWaitPollMilliseconds = 1;

}  // namespace

void CallOnce(OnceFlag* flag, void (*function)(void*), void* argument) {
  if (flag->done.load(std::memory_order_acquire) != 0) return;
  if (flag->counter.fetch_add(1, std::memory_order_acq_rel) == 0) {
    function(argument);
    flag->done.store(1, std::memory_order_release);
    return;
  }
  while (flag->done.load(std::memory_order_acquire) == 0) Thread::Sleep(kWaitPollMilliseconds);
}
