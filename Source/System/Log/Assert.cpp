/*
 * Turns a failed assertion into one line of text and ends the process. The line is built in a
 * stack buffer and goes to standard error first, then to the file, before the debugger break and
 * the abort. The file is written with stdio directly instead of through Log::Write, so the log
 * need not be running.
 */
#include "System/Log/Assert.h"

#include <cstdio>
#include <cstdlib>

#include "System/File/File.h"
#include "System/Log/LogPrivate.h"
#include "System/Path/Path.h"
#include "System/String/String.h"
#include "System/Time/Time.h"

namespace Assert {

namespace {

constexpr u32 kSourcePathSize = 256;
constexpr u32 kLineSize = 2048;
constexpr char kFolder[] = "Errors";
constexpr char kFileName[] = "/Assert.log";

// Appends the line to Errors/Assert.log beside the application. Anything that fails
// here is dropped: the line has already gone to standard error.
void AppendToAssertLog(const char* text) {
  char directory[Path::kMaxPath];
  if (!Log::GetApplicationDirectory(directory, sizeof directory)) return;
  char folder[Path::kMaxPath];
  // Nothing is put between the two parts, so the directory must end with a separator: "/app/"
  // gives "/app/Errors". A path that does not fit is dropped, since a cut one would name another
  // place.
  if (String::Format(folder, sizeof folder, "%s%s", directory, kFolder) >= static_cast<i32>(sizeof folder)) return;
  File::CreateDirectory(folder, true);
  char path[Path::kMaxPath];
  if (String::Format(path, sizeof path, "%s%s", folder, kFileName) >= static_cast<i32>(sizeof path)) return;
  FILE* file = std::fopen(path, "ae");
  if (file == nullptr) return;
  std::fputs(text, file);
  std::fclose(file);
}

}  // namespace

void Fail(const char* expression, const char* message, const char* sourceFile, i32 line) {
  Time::Date date;
  Time::ToDate(Time::GetCurrentTime(), &date);
  char source[kSourcePathSize];
  Path::ToPosix(sourceFile, source, sizeof source);

  char text[kLineSize];
  String::Format(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d  %s(%d) : Assertion failed: %s  \"%s\"\n",
                 date.year, date.month, date.day, date.hour, date.minute, date.second, source, line,
                 expression != nullptr ? expression : "", message != nullptr ? message : "");
  std::fputs(text, stderr);
  std::fflush(stderr);
  AppendToAssertLog(text);

  BreakIntoDebugger();
  std::abort();
}

// The empty message still prints as a pair of quotes, which keeps one line format for both forms.
void Fail(const char* expression, const char* sourceFile, i32 line) { Fail(expression, "", sourceFile, line); }

}  // namespace Assert
