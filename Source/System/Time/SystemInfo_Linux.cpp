/*
 * Answers the processor count, the top processor frequency and the memory size from what the
 * kernel reports. The frequency comes from the cpufreq files, and the cpuinfo text is parsed only
 * when those give 0; both readers keep the largest value they find, in hertz. The processor count
 * is cached after its first query, while the other two are read anew on each call.
 */
#include "System/Time/SystemInfo.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "System/Time/SystemInfo_Linux.h"

namespace System {

namespace {

constexpr u64 kHertzPerKilohertz = 1000;
constexpr double kHertzPerMegahertz = 1e6;
constexpr const char* kCpuMhzKey = "cpu MHz";

// Filled by the first call; racing first calls store the same value.
std::atomic<u32> processorCount{0};

u32 QueryProcessorCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<u32>(count);
  }
  // A machine with more processors than a cpu_set_t holds refuses the fixed-size mask.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<u32>(online) : 1;
}

// True for "cpu" followed by digits only, the folders of single processors.
bool IsProcessorFolder(const char* name) {
  // "cpu12" passes, "cpufreq" fails at its 'f', and a bare "cpu" is turned away here because the
  // loop below would accept it.
  if (std::strncmp(name, "cpu", 3) != 0 || name[3] == '\0') return false;
  for (const char* c = name + 3; *c != '\0'; ++c)
    if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
  return true;
}

u64 ReadCpufreqMaximum(const char* cpuFolder) {
  DIR* folder = opendir(cpuFolder);
  if (folder == nullptr) return 0;
  u64 fastest = 0;
  while (const dirent* entry = readdir(folder)) {
    if (!IsProcessorFolder(entry->d_name)) continue;
    char path[512];
    std::snprintf(path, sizeof path, "%s/%s/cpufreq/cpuinfo_max_freq", cpuFolder, entry->d_name);
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) continue;
    unsigned long long kilohertz = 0;
    if (std::fscanf(file, "%llu", &kilohertz) == 1 && kilohertz * kHertzPerKilohertz > fastest)
      fastest = kilohertz * kHertzPerKilohertz;
    std::fclose(file);
  }
  closedir(folder);
  return fastest;
}

u64 ReadCpuInfoMaximum(const char* cpuInfoPath) {
  FILE* file = std::fopen(cpuInfoPath, "r");
  if (file == nullptr) return 0;
  u64 fastest = 0;
  char line[1024];
  bool atLineStart = true;
  // The "flags" lines are longer than the buffer; only the first piece of a line is a key.
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const bool wasLineStart = atLineStart;
    // A line of 2500 characters arrives in pieces of 1023, 1023 and 454; a piece without a line
    // break marks the next one as a continuation.
    atLineStart = std::strchr(line, '\n') != nullptr;
    if (!wasLineStart || std::strncmp(line, kCpuMhzKey, std::strlen(kCpuMhzKey)) != 0) continue;
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr) continue;
    char* end = nullptr;
    const double megahertz = std::strtod(colon + 1, &end);
    // strtod leaves end where it started when it finds no number. The negated comparison also
    // turns away NaN, which a test for megahertz <= 0 would let through.
    if (end == colon + 1 || !(megahertz > 0)) continue;
    const u64 hertz = static_cast<u64>(std::llround(megahertz * kHertzPerMegahertz));
    if (hertz > fastest) fastest = hertz;
  }
  std::fclose(file);
  return fastest;
}

}  // namespace

u32 GetProcessorCount() {
  // Zero can mean "not asked yet" because QueryProcessorCount never returns less than 1.
  u32 count = processorCount.load(std::memory_order_relaxed);
  if (count == 0) {
    count = QueryProcessorCount();
    processorCount.store(count, std::memory_order_relaxed);
  }
  return count;
}

u64 ReadProcessorFrequency(const char* cpuFolder, const char* cpuInfoPath) {
  const u64 cpufreq = ReadCpufreqMaximum(cpuFolder);
  return cpufreq != 0 ? cpufreq : ReadCpuInfoMaximum(cpuInfoPath);
}

u64 GetProcessorFrequency() { return ReadProcessorFrequency(kCpuFolder, kCpuInfoPath); }

u64 GetPhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 on failure, which the casts below would turn into a huge size.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<u64>(pages) * static_cast<u64>(pageSize);
}

}  // namespace System
