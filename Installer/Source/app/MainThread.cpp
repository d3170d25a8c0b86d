#include "app/MainThread.h"

#include <pthread.h>

#include <atomic>

#include "app/ShellServices.h"
#include "System/Process/MainThreadQueue.h"
#include "System/Thread/Event.h"
#include "System/Thread/Thread.h"

namespace {

// Static initialisation runs on the thread that starts the program, which is the one that
// later runs the event loop; RegisterMainThread covers a program that drains elsewhere.
std::atomic<pthread_t> mainThread{pthread_self()};

// A waiting caller's request lives on its stack, which stays valid because it waits.
struct WaitingCall {
  MainThreadCallback function;
  void* argument;
  REvent done;
};

// A call that nobody waits for owns a heap copy, freed once it has run.
struct PostedCall {
  MainThreadCallback function;
  void* argument;
};

void RunWaitingCall(void* context) {
  auto* call = static_cast<WaitingCall*>(context);
  call->function(call->argument);
  call->done.Signal();
}

void RunPostedCall(void* context) {
  auto* call = static_cast<PostedCall*>(context);
  call->function(call->argument);
  delete call;
}

u32 RunNewThread(void* context) {
  auto* call = static_cast<PostedCall*>(context);
  call->function(call->argument);
  delete call;
  return 0;
}

}  // namespace

void RegisterMainThread() { mainThread.store(pthread_self()); }

bool IsMainThread() { return pthread_equal(mainThread.load(), pthread_self()) != 0; }

void InstallerRunOnMainThread(MainThreadCallback fn, void* argument, bool wait) {
  if (!wait) {
    // Queued even on the main thread, so that calls run in the order they were posted.
    MainThreadQueue::Post(RunPostedCall, new PostedCall{fn, argument});
    return;
  }
  if (IsMainThread()) {
    fn(argument);
    return;
  }
  WaitingCall call{fn, argument, {}};
  MainThreadQueue::Post(RunWaitingCall, &call);
  call.done.Wait();
}

bool InstallerStartThread(MainThreadCallback fn, void* argument) {
  auto* call = new PostedCall{fn, argument};
  if (Thread::CreateDetached(RunNewThread, call, "InstallerThread")) return true;
  delete call;
  return false;
}
