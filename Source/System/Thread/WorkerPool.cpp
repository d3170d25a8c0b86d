/*
 * Keeps threads parked on an event between jobs, so that a later Take can reuse them. Post
 * publishes a job through the atomic function pointer and signals jobReady; Run executes it,
 * clears the pointer and signals jobDone. The pool's lock covers the idle list and is also held
 * while Take starts new threads.
 */
#include "System/Thread/WorkerPool.h"

bool WorkerThread::Start() {
  function.store(nullptr);
  argument = nullptr;
  return Thread::Create(Run, this, &thread, "", 0, 0);
}

bool WorkerThread::Post(JobFunction job, void* jobArgument) {
  if (function.load(std::memory_order_acquire) != nullptr) return false;
  argument = jobArgument;
  // The argument is written before this release store, so a worker whose acquire load sees the job
  // also sees its argument.
  function.store(job, std::memory_order_release);
  jobReady.Signal();
  return true;
}

void WorkerThread::Destroy() {
  if (thread == nullptr) return;
  function.store(nullptr);
  jobReady.Signal();
  Thread::Join(thread);
  Thread::Release(thread);
  thread = nullptr;
}

u32 WorkerThread::Run(void* opaque) {
  auto* worker = static_cast<WorkerThread*>(opaque);
  for (;;) {
    worker->jobReady.Wait();
    const JobFunction job = worker->function.load(std::memory_order_acquire);
    if (job == nullptr) return 0;
    job(worker->argument);
    worker->argument = nullptr;
    // Cleared before jobDone is signalled, so a caller that has waited can Post again without
    // being refused.
    worker->function.store(nullptr, std::memory_order_release);
    worker->jobDone.Signal();
  }
}

WorkerPool::~WorkerPool() {
  for (WorkerThread* worker : idle_) {
    worker->Destroy();
    delete worker;
  }
}

u32 WorkerPool::Take(u32 n, WorkerThread** out) {
  MutexLock lock(&mutex_);
  u32 taken = 0;
  for (; taken < n && !idle_.empty(); ++taken) {
    out[taken] = idle_.back();
    idle_.pop_back();
  }
  for (; taken < n; ++taken) {
    auto* worker = new WorkerThread;
    if (!worker->Start()) {
      // The system refuses threads for now: the caller runs the remaining jobs itself
      // rather than wait on a worker that does not exist.
      delete worker;
      break;
    }
    out[taken] = worker;
  }
  return taken;
}

void WorkerPool::Return(u32 n, WorkerThread** workers) {
  MutexLock lock(&mutex_);
  idle_.insert(idle_.end(), workers, workers + n);
}
