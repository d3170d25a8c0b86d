// What the log module's files share. Everything here except GetApplicationDirectory is
// called with the log mutex held.
#pragma once

#include <cstdio>

#include "System/Log/Log.h"
#include "System/Time/Time.h"
#include "System/Types.h"

namespace Log {

constexpr u32 kPathSize = 1024;

// The log system's start time, taken when the first call of the run started it.
NanoTime StartTime();

// The type table. Lookups beyond the table answer with an all-zero type, which takes
// every value from type 0.
bool EnsureTypeTable(u32 type);
void FreeTypeTable();
const char* TypeMode(u32 type);
char* (*TypeStartHeader(u32 type))();
char* (*TypeDailyHeader(u32 type))();
bool TypeDisabled(u32 type);
bool TypeNoTimestamp(u32 type);
u32 TypeMaxOpen(u32 type);
u32 TypeMaxIdle(u32 type);
const char* TypeDirectory(u32 type);
// What a new table gives type 0 as its directory; null for none.
const char* DefaultDirectory();

// One of the files the log keeps track of. A slot keeps its name (and its start-header
// flag) after its stream is closed, so that the next line to the name reuses it.
struct LogSlot {
  const char* name;  // as the writer gave it, in the name pool
  const char* path;  // as opened, in the name pool
  FILE* file;        // null when closed
  u32 type;          // of the last open
  u32 opened;        // Time::GetMilliseconds
  u32 lastWrite;     // Time::GetMilliseconds
  u8 startHeaderWritten;
  u8 raw;            // opened "ab"
};

constexpr u32 kSlotCount = 16;

// The slot that now belongs to the name, its stream open; null when the file cannot
// be opened.
void ResetFiles();
LogSlot* OpenFile(u32 type, const char* name, bool raw);
void CloseIdleFiles(u32 now);
void CloseAllFiles();

// The full path of a log name (see Log::Write), folders created when create is set.
// False when the path does not fit.
bool BuildFilePath(u32 type, const char* name, char* out, u32 size, bool create);

// "hh:mm:ss.tttt " in UTC, at most kStampSize bytes with the terminator.
constexpr u32 kStampSize = 32;
void FormatStamp(NanoTime time, char* out, u32 size);

// The application directory with its trailing separator, or the one set for tests.
bool GetApplicationDirectory(char* buffer, u32 size);

}  // namespace Log
