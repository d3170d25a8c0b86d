// Facts about the machine that the installer's system conditions and the archive
// library's parallel sector work read.
#pragma once

#include "System/Types.h"

namespace System {

// The processors this process may run on; never less than 1.
u32 GetProcessorCount();
// The fastest processor's maximum, in hertz; 0 when the system does not tell.
u64 GetProcessorFrequency();
// Installed memory in bytes; 0 when the system does not tell.
u64 GetPhysicalMemory();
// The machine's name, "<unknown>" when it has none; cut to the buffer and terminated.
void GetMachineName(char* buffer, u32 size);

}  // namespace System
