/*
 * Compares the system queries with what Linux reports through sysconf, /proc/meminfo and uname.
 * Where the answer depends on the machine, the test controls the input instead: the frequency is
 * read from fixture files, and the affinity mask is narrowed in a child process.
 */
#include "System/Time/SystemInfo.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "System/Time/SystemInfo_Linux.h"

namespace {

TEST(SystemInfo, ProcessorCountIsTheAffinityMask) {
  const u32 count = System::GetProcessorCount();
  EXPECT_GE(count, 1u);
  // Only an upper bound, since configured processors include those that are offline or outside
  // this process's mask.
  EXPECT_LE(count, static_cast<u32>(sysconf(_SC_NPROCESSORS_CONF)));
  EXPECT_EQ(System::GetProcessorCount(), count);
}

TEST(SystemInfoDeathTest, ProcessorCountFollowsARestrictedMask) {
  // A fresh process, so that the first query sees the restricted mask, not a cached count.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child narrows its own mask to one processor and passes the count out as its exit status,
  // so the expected status 1 is the answer itself.
  EXPECT_EXIT(
      {
        cpu_set_t current;
        CPU_ZERO(&current);
        sched_getaffinity(0, sizeof current, &current);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
          if (CPU_ISSET(cpu, &current)) {
            // Picked from the current mask, because processor 0 may not be open to this process.
            CPU_SET(cpu, &one);
            break;
          }
        sched_setaffinity(0, sizeof one, &one);
        std::exit(static_cast<int>(System::GetProcessorCount()));
      },
      testing::ExitedWithCode(1), "");
}

TEST(SystemInfo, FrequencyPrefersCpufreqThenCpuInfo) {
  const std::string fixtures = QUORVANE_FIXTURES "/Time/";
  struct Case {
    const char* cpuFolder;
    const char* cpuInfo;
    u64 hertz;
  } cases[] = {
      // The fastest processor folder counts; "cpufreq" beside them is no processor.
      {"cpu-fast", "cpuinfo-mhz.txt", 3600000000u},
      {"cpu-none", "cpuinfo-mhz.txt", 3400517000u},
      {"missing", "cpuinfo-mhz.txt", 3400517000u},
      {"cpu-none", "cpuinfo-none.txt", 0},
      {"missing", "missing.txt", 0},
  };
  // A folder that yields a frequency wins over the cpuinfo file. If it is empty or missing the
  // file decides, and 0 means that neither gave a value.
  for (const Case& c : cases)
    EXPECT_EQ(System::ReadProcessorFrequency((fixtures + c.cpuFolder).c_str(), (fixtures + c.cpuInfo).c_str()), c.hertz)
        << c.cpuFolder << " + " << c.cpuInfo;
}

TEST(SystemInfo, PhysicalMemoryIsWhatTheKernelReports) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  u64 kilobytes = 0;
  while (meminfo >> key)
    if (key == "MemTotal:") {
      meminfo >> kilobytes;
      break;
    }
  ASSERT_GT(kilobytes, 0u);
  // MemTotal is given in units of 1024 bytes.
  EXPECT_EQ(System::GetPhysicalMemory() / 1024, kilobytes);
}

TEST(SystemInfo, MachineNameIsTheHostNameCutToTheBuffer) {
  utsname system{};
  ASSERT_EQ(uname(&system), 0);
  char name[256];
  System::GetMachineName(name, sizeof name);
  EXPECT_STREQ(name, system.nodename[0] != '\0' ? system.nodename : "<unknown>");

  // Filled with letters, so a terminator found later was written by the call. Four bytes hold
  // three characters and the terminator: a host named "build" becomes "bui", while a name of two
  // letters stays whole.
  char small[4] = {'x', 'x', 'x', 'x'};
  System::GetMachineName(small, sizeof small);
  EXPECT_EQ(std::strlen(small), std::min<size_t>(3, std::strlen(name)));
  EXPECT_EQ(std::strncmp(small, name, std::strlen(small)), 0);
}

}  // namespace
