// Deleting and moving while another program may still hold a file: each failure is
// retried, with waits that grow by 100 ms, for up to 50 attempts within a time limit that
// grows with the data the install has written (5 s to 5 min). Every retry and the final
// failure are written to the install log.
#pragma once

#include "System/Types.h"

// The clock and the wait of the retries; tests put a fake one in their place.
struct RetryClock {
  u32 (*milliseconds)();
  void (*sleep)(u32 milliseconds);
};

// Null puts the real clock back.
void SetRetryClock(const RetryClock* clock);
// Each function computes its time limit at its first call; this makes the next call of
// each compute it again (a new install has written other amounts).
void ResetRetryLimits();

// A folder must be empty; a link is removed, never what it leads to. False at once, with
// no log line, for a null or empty path or one where nothing is.
bool DeleteWithRetries(const char* path);
// Never replaces what is at destination, which is taken as spelled (no search of its
// folder for another spelling: the commit's destinations are names it has checked or made
// fresh). False at once for a missing source.
bool MoveWithRetries(const char* source, const char* destination);
