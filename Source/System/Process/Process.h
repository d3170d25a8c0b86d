// The program's own command line, and starting other programs: application bundles
// (X.app runs its Contents/MacOS/<CFBundleExecutable>), plain executables, and documents
// and links, which go to the desktop's opener.
#pragma once

#include <vector>

#include "System/Types.h"

// Arguments kept in one owned character buffer, each with its terminator.
class ArgumentList {
 public:
  ArgumentList() = default;
  ArgumentList(const ArgumentList&) = delete;
  ArgumentList& operator=(const ArgumentList&) = delete;

  void Clear();
  void Append(const char* text, u32 length);
  void Append(const char* text);
  // Every non-empty line of the text as one argument; runs of line feeds are skipped.
  void AppendLines(const char* text);

  u32 Count() const { return static_cast<u32>(offsets_.size()); }
  const char* operator[](u32 index) const { return characters_.data() + offsets_[index]; }
  // The pointer vector, null-terminated, into this list's buffer; valid until the next change.
  char* const* Vector();

 private:
  std::vector<char> characters_;
  std::vector<u32> offsets_;
  std::vector<char*> vector_;
};

namespace Process {

using TerminationCallback = void (*)(void* context);

// The program path first, then every argument except the "-psn_" ones that a desktop
// launch may add.
void GetCommandLine(ArgumentList* out);

// True when some running program belongs to the bundle (or is the executable) at the
// start of the path, and the path ends there or continues with '/'. Case is ignored.
bool IsApplicationRunning(const char* path);

// Starts the program with the arguments given one per line ("\n"; empty lines are
// skipped), each passed as it is, never through a shell. The program is not waited for;
// when it ends it is reaped, and the callback, when one is given, is posted to the main
// thread's queue. False when the path names nothing that can be started.
bool LaunchApplication(const char* path, const char* arguments, TerminationCallback callback, void* context);
bool Launch(const char* path, TerminationCallback callback, void* context);

}  // namespace Process
