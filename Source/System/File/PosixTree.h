// Moves of the POSIX layer that need more than one system call.
#pragma once

#include <sys/stat.h>

namespace Posix {

enum class RenameResult { kDone, kOtherVolume, kFailed };

// Renames without ever replacing what is at to, a dangling link included.
RenameResult RenameNoReplace(const char* from, const char* to);

// After from was renamed to to: carries the resource-fork sidecar along. When that
// fails the file is moved back and the result is false.
bool MoveSidecar(const char* from, const char* to);

// Copies a file (with its sidecar), a link or a whole folder to another volume, then
// removes the source. When the source cannot be removed the copy goes again, except
// for entries whose source is already gone, so that nothing exists twice or nowhere.
bool MoveAcrossVolumes(const char* from, const char* to, const struct stat& source);

}  // namespace Posix
