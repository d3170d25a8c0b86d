// A file layer for tests, pushed on top of the stack: reads of the files it is told of
// fail as on a damaged disc, a given number of times, and then succeed again. Every other
// request passes down unchanged.
#pragma once

#include <functional>
#include <string>

#include "System/Types.h"

namespace ReadFaultLayer {

// The file error of a failed read: the system's EIO.
u32 MediaError();

// Pushes the layer once per process; later calls only clear the fault.
void Install();
void Clear();
// The next count reads of a file whose name contains namePart that reach into the bytes
// [from, to) fail, delivering nothing; reads elsewhere in the file pass. ~0u fails them
// all.
void FailReads(const std::string& namePart, u64 from, u64 to, u32 count);
// Called after each failure it causes, with how many it has caused since FailReads.
void OnFailure(std::function<void(u32 failures)> watcher);
u32 FailureCount();

}  // namespace ReadFaultLayer
