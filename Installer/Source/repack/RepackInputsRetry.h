// Reading the inputs of a repack again after a failure. Inputs often come from optical
// discs, whose reads fail now and then and succeed when tried again: a failed read is
// retried, up to 49 attempts in all and for at most 60 seconds from the first retry,
// with every open archive of both channels reopened without the system's cache in
// between. Each retry is written to the install log. A cancel, or an archive that cannot
// be reopened, ends the retries; afterwards the archives are reopened normally.
#pragma once

#include "base/Result.h"
#include "System/Types.h"

// The clock of the time limit; tests put a fake one in its place.
struct RepackRetryClock {
  u32 (*seconds)();
};

// Null puts the real clock back.
void SetRepackRetryClock(const RepackRetryClock* clock);

// How ReopenOpenArchives opens the archive files again.
enum class ArchiveCaching { kNormal, kUncached };

// Closes every archive of both channels' stacks and opens it again on a new unit of its
// file, with its priority; a view is opened again as the same view of its archive. A
// folder archive has no file to reopen and stays open. An archive file that has gone is
// never created again: its entry is left without a handle and the answer is false, but
// the walk goes on with the other entries.
bool ReopenOpenArchives(ArchiveCaching caching);

class RetryPolicy {
 public:
  static constexpr u32 kMaxAttempts = 49;
  static constexpr u32 kTimeLimitSeconds = 60;

  RetryPolicy() = default;
  // Reopens the archives normally when a retry reopened them without caching.
  ~RetryPolicy();
  RetryPolicy(const RetryPolicy&) = delete;
  RetryPolicy& operator=(const RetryPolicy&) = delete;

  // Asked before every attempt, with the failure of the attempt before it (not read before
  // the first): whether to make the attempt.
  bool ShouldRetry(const Result& failure);

 private:
  u32 attempts_ = 0;  // the calls of ShouldRetry
  u32 firstRetrySeconds_ = 0;
  bool reopenedUncached_ = false;
};
