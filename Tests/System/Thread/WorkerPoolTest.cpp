/*
 * Checks how a pool hands out worker threads, takes them back and ends them. A user calls Take,
 * posts a job to each worker it got, waits on that worker's jobDone and then calls Return; the
 * jobs must stay alive until that wait is over. Take may give fewer workers than asked for, and
 * the caller then does the remaining jobs itself. The tests count thread records to see whether
 * threads were made or ended, and refuse creations to bring about the short case.
 */
#include "System/Thread/WorkerPool.h"
#include "Support/ThreadRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

struct Job {
  u32 input = 0;
  u32 output = 0;
  ThreadHandle ranOn = nullptr;
};

u32 Square(void* argument) {
  auto* job = static_cast<Job*>(argument);
  job->output = job->input * job->input;
  job->ranOn = Thread::Current();
  return 0;
}

// The protocol as the pool's users follow it: a worker per job but the last, the
// caller doing the last job and any job that no worker was handed out for.
u32 RunSplit(WorkerPool* pool, std::vector<Job>& jobs) {
  // There must be at least one job, because the unsigned subtraction would wrap for an empty
  // vector.
  const u32 wanted = static_cast<u32>(jobs.size()) - 1;
  std::vector<WorkerThread*> workers(wanted, nullptr);
  // Only the first given entries may be used; the others stay null. With 4 jobs and 3 workers the
  // caller does job 3, and with 1 worker it does jobs 1 to 3.
  const u32 given = pool->Take(wanted, workers.data());
  for (u32 i = 0; i < given; ++i) EXPECT_TRUE(workers[i]->Post(Square, &jobs[i]));
  for (u32 i = given; i < jobs.size(); ++i) Square(&jobs[i]);
  // Waited for only after the caller's own share, so that both sides work at the same time, and
  // before Return, so that no worker goes back with a job still running.
  for (u32 i = 0; i < given; ++i) workers[i]->jobDone.Wait();
  pool->Return(given, workers.data());
  return given;
}

std::vector<Job> NumberedJobs(u32 count) {
  std::vector<Job> jobs(count);
  // Inputs start at 2, so each square differs from its input and from the 0 that an unfinished job
  // would still hold.
  for (u32 i = 0; i < count; ++i) jobs[i].input = i + 2;
  return jobs;
}

void ExpectAllDone(const std::vector<Job>& jobs) {
  for (const Job& job : jobs) EXPECT_EQ(job.output, job.input * job.input) << "job " << job.input;
}

class WorkerPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Thread::InitSystem();
    baseline_ = Thread::CountRecords();
  }
  // The refusal count is not part of a pool, so what a test leaves over would hit the next one.
  // Clearing it here also covers a test that stopped at a failed assertion.
  void TearDown() override { Thread::RefuseCreatesForTesting(0); }

  u32 baseline_ = 0;
};

TEST_F(WorkerPoolTest, JobsRunOnTheWorkersAndTheCaller) {
  WorkerPool pool;
  std::vector<Job> jobs = NumberedJobs(4);
  EXPECT_EQ(RunSplit(&pool, jobs), 3u);
  ExpectAllDone(jobs);
  EXPECT_EQ(jobs[3].ranOn, Thread::Current());
  for (u32 i = 0; i < 3; ++i) EXPECT_NE(jobs[i].ranOn, Thread::Current());
}

TEST_F(WorkerPoolTest, ReturnedWorkersAreTakenAgain) {
  WorkerPool pool;
  WorkerThread* previous[2] = {};
  ASSERT_EQ(pool.Take(2, previous), 2u);
  pool.Return(2, previous);
  // Counted once both workers exist, so any thread made in the rounds below would raise it.
  const u32 withWorkers = Thread::CountRecords();

  for (u32 round = 0; round < 5; ++round) {
    WorkerThread* again[2] = {};
    ASSERT_EQ(pool.Take(2, again), 2u);
    // Return adds workers in array order and Take removes them from the back: A, B goes in and B,
    // A comes out.
    EXPECT_EQ(again[0], previous[1]) << "taken from the back";
    EXPECT_EQ(again[1], previous[0]);
    Job jobs[2];
    jobs[0].input = round;
    jobs[1].input = round + 1;
    for (u32 i = 0; i < 2; ++i) ASSERT_TRUE(again[i]->Post(Square, &jobs[i]));
    for (u32 i = 0; i < 2; ++i) again[i]->jobDone.Wait();
    EXPECT_EQ(jobs[1].output, (round + 1) * (round + 1));
    EXPECT_EQ(jobs[0].ranOn, again[0]->thread);
    EXPECT_EQ(jobs[1].ranOn, again[1]->thread);
    pool.Return(2, again);
    // The order turns round with each Take and Return, so the next round must compare with this
    // one's order.
    std::copy(again, again + 2, previous);
  }
  EXPECT_EQ(Thread::CountRecords(), withWorkers) << "no thread is made once workers are idle";
}

TEST_F(WorkerPoolTest, IdleWorkersFirstThenNewOnes) {
  WorkerPool pool;
  WorkerThread* idle = nullptr;
  ASSERT_EQ(pool.Take(1, &idle), 1u);
  pool.Return(1, &idle);

  WorkerThread* workers[3] = {};
  ASSERT_EQ(pool.Take(3, workers), 3u);
  EXPECT_EQ(workers[0], idle);
  EXPECT_NE(workers[1], idle);
  EXPECT_NE(workers[2], idle);
  EXPECT_NE(workers[1], workers[2]);
  pool.Return(3, workers);

  WorkerThread* none = nullptr;
  // Asking for none must leave the caller's array as it was.
  EXPECT_EQ(pool.Take(0, &none), 0u);
  EXPECT_EQ(none, nullptr);
}

u32 WaitForGate(void* gate) {
  static_cast<REvent*>(gate)->Wait();
  return 0;
}

TEST_F(WorkerPoolTest, PostRefusesAWorkerThatIsBusy) {
  WorkerPool pool;
  WorkerThread* worker = nullptr;
  ASSERT_EQ(pool.Take(1, &worker), 1u);
  REvent gate;
  ASSERT_TRUE(worker->Post(WaitForGate, &gate));
  Job job;
  // The worker is held at the gate, so its first job cannot have ended. The refused job is not
  // queued, which lets the test fill in and post the same object later.
  EXPECT_FALSE(worker->Post(Square, &job));
  gate.Signal();
  // The worker takes a new job once the end of the last one has been waited for.
  worker->jobDone.Wait();
  job.input = 5;
  ASSERT_TRUE(worker->Post(Square, &job));
  worker->jobDone.Wait();
  EXPECT_EQ(job.output, 25u);
  pool.Return(1, &worker);
}

// When the system refuses new threads the pool hands out the workers it has, and the
// caller does the rest: nobody waits on a job that no thread would run.
TEST_F(WorkerPoolTest, RefusedThreadsLeaveTheJobsToTheCaller) {
  WorkerPool pool;
  WorkerThread* idle = nullptr;
  ASSERT_EQ(pool.Take(1, &idle), 1u);
  pool.Return(1, &idle);
  const u32 withOneWorker = Thread::CountRecords();

  // Far more refusals than this test can use up, so no new worker can appear until the count is
  // cleared.
  Thread::RefuseCreatesForTesting(1000);
  std::vector<Job> jobs = NumberedJobs(4);
  // Three workers are wanted and one is idle, so job 0 goes to that worker and the caller does
  // jobs 1 to 3.
  EXPECT_EQ(RunSplit(&pool, jobs), 1u);
  ExpectAllDone(jobs);
  EXPECT_EQ(jobs[0].ranOn, idle->thread);
  EXPECT_EQ(Thread::CountRecords(), withOneWorker) << "failed workers leave nothing behind";

  WorkerThread* workers[2] = {};
  ASSERT_EQ(pool.Take(2, workers), 1u) << "the idle worker came back";
  pool.Return(1, workers);

  Thread::RefuseCreatesForTesting(0);
  jobs = NumberedJobs(4);
  EXPECT_EQ(RunSplit(&pool, jobs), 3u);
  ExpectAllDone(jobs);
}

TEST_F(WorkerPoolTest, RefusedFirstWorkerHandsOutNone) {
  WorkerPool pool;
  // Two workers are wanted but only the first creation is refused. The result of 0 shows that Take
  // stops at a failure and does not try for the next worker.
  Thread::RefuseCreatesForTesting(1);
  std::vector<Job> jobs = NumberedJobs(3);
  EXPECT_EQ(RunSplit(&pool, jobs), 0u);
  ExpectAllDone(jobs);
  for (const Job& job : jobs) EXPECT_EQ(job.ranOn, Thread::Current());
}

TEST_F(WorkerPoolTest, DestroyEndsEveryIdleWorker) {
  {
    WorkerPool pool;
    std::vector<Job> jobs = NumberedJobs(5);
    RunSplit(&pool, jobs);
    // Five jobs need four workers besides the caller, and the idle workers keep their threads
    // until the pool is destroyed at the closing brace.
    EXPECT_EQ(Thread::CountRecords(), baseline_ + 4);
  }
  EXPECT_TRUE(ThreadRecordsReturnTo(baseline_));
}

}  // namespace
