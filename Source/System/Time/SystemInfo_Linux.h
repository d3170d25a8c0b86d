// Where the Linux build finds the processor frequency; open to tests through their
// paths, since many machines (and most virtual ones) have no cpufreq at all.
#pragma once

#include "System/Types.h"

namespace System {

inline constexpr const char* kCpuFolder = "/sys/devices/system/cpu";
inline constexpr const char* kCpuInfoPath = "/proc/cpuinfo";

// The largest cpufreq maximum of the cpu<N> folders under cpuFolder, else the largest
// "cpu MHz" of the cpuinfo file, in hertz; 0 when neither tells.
u64 ReadProcessorFrequency(const char* cpuFolder, const char* cpuInfoPath);

}  // namespace System
