/*
 * Turns a log name into the path to open. BuildFilePath first puts the type's directory and the
 * name's own folders into the buffer, creates them if asked, and then lets ExpandFileName write
 * the last component behind them. Sequences are therefore expanded only in that component, with
 * the run's start time, so a name gives the same path for the whole run.
 */
#include "System/Log/LogFileName.h"

#include "System/File/File.h"
#include "System/Log/LogPrivate.h"
#include "System/Memory/Memory.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace Log {

namespace {

// Room the expansion leaves free at the end of the buffer.
constexpr u32 kExpansionReserve = 20;
constexpr u32 kTwoDigitYears = 100;

}  // namespace

bool ExpandFileName(const char* name, NanoTime time, char* out, u32 size) {
  if (out == nullptr || size == 0) return false;
  out[0] = '\0';
  if (name == nullptr) return false;
  // The subtraction below would wrap for a smaller buffer; with no usable room, only an empty name
  // fits.
  if (size <= kExpansionReserve) return name[0] == '\0';
  const u32 limit = size - kExpansionReserve;

  Time::Date date;
  Time::ToDate(time, &date);
  const i32 year = date.year % kTwoDigitYears;
  u32 length = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    // One character unless a sequence replaces it; the longest, "%T", needs 13 characters and the
    // terminator.
    char piece[16] = {*p, '\0'};
    if (p[0] == '%' && p[1] == 'T') {
      String::Format(piece, sizeof piece, "%02d%02d%02d-%02d%02d%02d", year, date.month, date.day, date.hour,
                     date.minute, date.second);
      ++p;
    } else if (p[0] == '%' && p[1] == 'Y') {
      String::Format(piece, sizeof piece, "%02d%02d%02d", year, date.month, date.day);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      ++p;
    }
    const u32 pieceLength = String::Length(piece);
    // A piece is written whole or not at all. With size 40 the limit is 20, so at most 19
    // characters fit.
    if (length + pieceLength >= limit) {
      out[length] = '\0';
      return false;
    }
    Memory::Copy(out + length, piece, pieceLength);
    length += pieceLength;
  }
  out[length] = '\0';
  return true;
}

bool BuildFilePath(u32 type, const char* name, char* out, u32 size, bool create) {
  char copy[kPathSize];
  if (name == nullptr || out == nullptr || size == 0 || String::Length(name) >= sizeof copy) return false;
  Path::ToPosix(name, copy, sizeof copy);
  out[0] = '\0';

  const char* directory = copy[0] == '/' ? nullptr : TypeDirectory(type);
  if (directory != nullptr && directory[0] != '\0') {
    if (String::Copy(out, directory, size) != String::Length(directory)) return false;
    if (!Path::IsSeparator(directory[String::Length(directory) - 1]) && String::Append(out, "/", size) >= size - 1)
      return false;
  }
  // For "net/a.log" the file name starts 4 characters in, so "net/" is appended to the directory.
  const char* fileName = Path::GetFileName(copy);
  if (fileName != copy) {
    const u32 folderLength = static_cast<u32>(fileName - copy);
    const u32 used = String::Length(out);
    if (used + folderLength >= size) return false;
    Memory::Copy(out + used, copy, folderLength);
    out[used + folderLength] = '\0';
  }
  Path::ToPosix(out, out, static_cast<i32>(size));
  // This must come before the expansion, while the buffer holds folders only.
  if (create && out[0] != '\0') File::CreateDirectory(out, true);

  const u32 used = String::Length(out);
  return ExpandFileName(fileName, StartTime(), out + used, size - used);
}

}  // namespace Log
