// Worker threads that run one posted job at a time, and a pool that keeps idle ones
// for reuse.
//
// The job protocol: Take n workers (Take may hand out fewer when the system refuses
// new threads; the caller runs the jobs of the missing ones itself), Post one job on
// each, do the caller's own share, Wait on each worker's jobDone in order, then
// Return the workers that Take handed out.
#pragma once

#include <atomic>
#include <vector>

#include "System/Thread/Event.h"
#include "System/Thread/Mutex.h"
#include "System/Thread/Thread.h"
#include "System/Types.h"

using JobFunction = u32 (*)(void* argument);

struct WorkerThread {
  ThreadHandle thread = nullptr;
  REvent jobReady;
  REvent jobDone;
  // Null while the worker is idle; a null job posted to the worker ends it.
  std::atomic<JobFunction> function{nullptr};
  void* argument = nullptr;

  // False when the system refuses the thread.
  bool Start();
  // False when a job is still pending.
  bool Post(JobFunction job, void* jobArgument);
  // Ends the thread after its current job and waits for it.
  void Destroy();

  static u32 Run(void* worker);
};

class WorkerPool {
 public:
  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Fills out[0..] with up to n workers, idle ones from the back first, new ones
  // otherwise, and answers how many it handed out: fewer than n only when a new
  // worker could not be started.
  u32 Take(u32 n, WorkerThread** out);
  void Return(u32 n, WorkerThread** workers);

 private:
  Mutex mutex_;
  std::vector<WorkerThread*> idle_;
};
