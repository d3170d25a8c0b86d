// Expansion of the sequences a log file name may hold.
#pragma once

#include "System/Time/Time.h"
#include "System/Types.h"

namespace Log {

// Copies name into out with "%T" replaced by the time as yymmdd-hhmmss, "%Y" by its
// date as yymmdd and "%%" by '%'; any other '%' stays. Writing stops 20 bytes before
// the end of out, and a name that does not fit there gives false (out then holds the
// part that fitted).
bool ExpandFileName(const char* name, NanoTime time, char* out, u32 size);

}  // namespace Log
