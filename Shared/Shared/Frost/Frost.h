// Carrying out a downloaded archive: the archive must bear a strong signature under the
// built-in key, and then the command list "prepatch.lst" inside it is run. Its lines,
// each ended by CR LF, are "extract <name>" (a file of the archive, written under the
// archive's folder), "execute <name>" (a program there, started) and "delete <name>" (a
// file there, removed); other lines are ignored, a last line without CR LF is not carried
// out, and the list ends at its first NUL byte. A name is relative to the archive's
// folder and may use '\'; one that is absolute or has a ".." component is refused.
#pragma once

#include <string>

#include "System/Types.h"

struct FrostResult {
  i32 status;
  std::string archivePath;
  // The archive's folder with its trailing separator: where the names lead.
  std::string baseFolder;
  // What failed: the archive, the path or the refused name; "" when done.
  std::string detail;
  u32 flags;
};

namespace Frost {

enum Status : i32 {
  kRunning = 0,
  kDone = 1,
  kArchiveNotOpened = 3,
  kNotSigned = 4,
  kNoCommandList = 5,
  kNotLaunched = 7,
  kNotExtracted = 8,
  kNotDeleted = 9,
};

// Lines of these kinds are skipped, and count as carried out.
enum Flags : u32 {
  kSkipExtract = 0x1,
  kSkipDelete = 0x2,
  kSkipExecute = 0x4,
};

constexpr char kCommandListName[] = "prepatch.lst";

// Never fails as a call: the result tells what happened. Nothing is undone after a
// failing line; the lines before it stay carried out and the ones after it are not.
void RunPrepatch(FrostResult* result, const char* archivePath, u32 flags);

// Files written from an archive carry no permission bits, so a program among them cannot
// start until it is marked executable: a plain file itself, or an application bundle's
// Contents/MacOS/<CFBundleExecutable>. Whoever may read the program may then run it. False
// when the path names neither (a link counts as neither) or the mark cannot be set.
bool MakeProgramExecutable(const char* path);

}  // namespace Frost
