// A file layer for tests, pushed on top of the stack: writes to the files it is told of
// fail after a given number of bytes, as on a disk that has filled up. Every other
// request passes down unchanged.
#pragma once

#include <string>

#include "System/Types.h"

namespace WriteFaultLayer {

// Pushes the layer once per process; later calls only clear the fault.
void Install();
void Clear();
// Writes to a file whose name contains the text fail once allowedBytes bytes have been
// written to such files since this call; the write that would pass the limit writes
// nothing.
void FailWritesTo(const std::string& namePart, u64 allowedBytes);
// How many writes the layer refused since the fault was set.
u32 RefusedCount();

}  // namespace WriteFaultLayer
