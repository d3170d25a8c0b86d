/*
 * Builds the texts the log adds to its files: two header blocks and the stamp of a line. The start
 * header shows the run's start time, however late a file is first opened, while the daily header
 * shows the time at which it is built.
 */
#include "System/Log/LogPrivate.h"
#include "System/Memory/Memory.h"
#include "System/String/String.h"
#include "System/Time/SystemInfo.h"

namespace Log {

namespace {

constexpr u32 kHeaderSize = 4096;
constexpr u32 kMachineNameSize = 256;
// Leaves four digits of the second: 123,456,789 ns gives 1234.
constexpr i32 kNanosecondsPerTenThousandth = 100000;

#define LOG_RULE "#-----------------------------------------------------------\n"

// Ownership passes to the caller; WriteHeader frees the text under the same tag.
char* NewHeader() { return static_cast<char*>(MEMORY_ALLOC(kHeaderSize, "LogHeader")); }

}  // namespace

char* BuildStartHeader() {
  Time::Date date;
  Time::ToDate(StartTime(), &date);
  char machine[kMachineNameSize];
  System::GetMachineName(machine, sizeof machine);
  char* header = NewHeader();
  String::Format(header, kHeaderSize, "\n" LOG_RULE "# System started at %04d-%02d-%02d %02d:%02d:%02d.%04d\n# system: %s\n" LOG_RULE,
                 date.year, date.month, date.day, date.hour, date.minute, date.second,
                 date.nanoseconds / kNanosecondsPerTenThousandth, machine);
  return header;
}

char* BuildDailyHeader() {
  Time::Date date;
  Time::ToDate(Time::GetCurrentTime(), &date);
  char machine[kMachineNameSize];
  System::GetMachineName(machine, sizeof machine);
  char* header = NewHeader();
  String::Format(header, kHeaderSize, "\n" LOG_RULE "# %04d-%02d-%02d\n# system: %s\n" LOG_RULE, date.year,
                 date.month, date.day, machine);
  return header;
}

// The text ends in a space so that a line can follow directly.
void FormatStamp(NanoTime time, char* out, u32 size) {
  Time::Date date;
  Time::ToDate(time, &date);
  String::Format(out, size, "%02d:%02d:%02d.%04d ", date.hour, date.minute, date.second,
                 date.nanoseconds / kNanosecondsPerTenThousandth);
}

}  // namespace Log
