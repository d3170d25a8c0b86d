// Work handed to the main thread: any thread posts, the main thread's loop (the shell's,
// or a test's) drains. Calls run in the order they were posted.
#pragma once

#include "System/Types.h"

namespace MainThreadQueue {

using Function = void (*)(void* context);

void Post(Function function, void* context);

// Runs what was posted before this call began and answers how many ran; what those
// calls post waits for the next drain.
u32 Drain();

// Blocks until something is waiting to be drained or the time is up; true when there is.
bool WaitForWork(u32 milliseconds);

}  // namespace MainThreadQueue
