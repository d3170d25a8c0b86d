// Timestamped text logs by log type and file name. Streams stay open between entries
// and a background thread closes them once they have been open or idle too long, so a
// burst of lines costs one open and the file is complete on disk soon after.
#pragma once

#include <cstdarg>

#include "System/Types.h"

// How the files of one log type are written. A field that is 0 or null takes the value
// of type 0.
struct LogType {
  const char* mode;                // for fopen
  char* (*startHeader)();          // heap text written when a run first opens a file
  char* (*dailyHeader)();          // heap text written when a file is created again later
  u8 disabled;                     // nothing is written when this type or type 0 has it
  u8 noTimestamp;                  // no line stamp when this type or type 0 has it
  u32 maxOpen;                     // milliseconds a file may stay open
  u32 maxIdle;                     // milliseconds a file may stay open without a write
  const char* directory;           // folder in front of relative names
};

namespace Log {

enum Type : u32 {
  kTypeDefault = 0,
  kTypeProfiling = 3,
};

// The name may hold "%T" (the log system's start time as yymmdd-hhmmss), "%Y" (its date
// as yymmdd) and "%%". Relative names are taken from the working folder unless the
// type has a directory.
void Write(u32 type, const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
void WriteV(u32 type, const char* name, const char* format, va_list arguments);
// A line of type 0 in Logs/Repair.log in the application directory.
void WriteRepair(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintToStderr(const char* text);

// Enters the log system, starting it on the first call of the process; false once it
// has shut down. On true the caller holds the log mutex and calls Unlock.
bool Lock(u32 type);
void Unlock();

// The header builders of type 0; each returns a heap text for Memory::Free.
char* BuildStartHeader();
char* BuildDailyHeader();

// Closes every file and ends the log thread; later calls do nothing.
void Shutdown();

}  // namespace Log
