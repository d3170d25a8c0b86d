// The POSIX side of the commit calls of FileCommit.h.
#pragma once

#include "System/File/FileStack.h"

namespace Posix {

// A Flush request without a handle: syncfs once for every file system that one of the
// request's paths (its buffer, count of them) lies on. A path that cannot be opened, or a
// file system that reports an error while writing back, fails the request; the others
// are still synced.
bool SyncFileSystems(File::FileRequest* request);

}  // namespace Posix
