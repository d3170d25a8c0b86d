// Seams for the log module's tests: shorter thread intervals, folders of their own and
// a fresh run without a fresh process.
#pragma once

#include "System/Types.h"

namespace Log {

// The log thread's sleep and the interval of its close pass (100 and 5000 by default).
void SetIntervalsForTesting(u32 tickMilliseconds, u32 closePassMilliseconds);
// Type 0's directory for relative names in every table built afterwards; null for none.
void SetDirectoryForTesting(const char* directory);
// Where the repair log and Errors/Assert.log go instead of beside the application;
// null goes back to the application directory.
void SetApplicationDirectoryForTesting(const char* directory);
void SetDisabledForTesting(u32 type, bool disabled);
// Shuts the log system down and lets the next call start a new run: new start time,
// empty slots, fresh start headers.
void RestartForTesting();

}  // namespace Log
