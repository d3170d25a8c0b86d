/*
 * Flushes whole file systems rather than single files: a path is opened only to get a descriptor,
 * fstat gives its device number, and syncfs runs on that descriptor. Device numbers already synced
 * are kept for one call, so paths on devices A, A and B cost two syncfs calls. A failing path only
 * clears the result; the error is raised once, after the loop.
 */
#include "System/File/PosixSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "System/Error/Error.h"
#include "System/File/FileError.h"
#include "System/File/PosixPath.h"

namespace Posix {

namespace {

// Opened only to name the file system: never written, never waited on (a FIFO), never a
// controlling terminal.
constexpr int kNameFileSystemFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The second open follows only when the path was missing and ResolveCase changed it; other errors
// come back at once.
int OpenForSync(PosixPath& path) {
  int fd = open(path.c_str(), kNameFileSystemFlags);
  if (fd < 0 && IsMissingError(errno) && ResolveCase(path) == CaseLookup::kChanged) {
    fd = open(path.c_str(), kNameFileSystemFlags);
  }
  return fd;
}

}  // namespace

bool SyncFileSystems(File::FileRequest* request) {
  const auto* paths = static_cast<const char* const*>(request->buffer);
  if (paths == nullptr && request->count > 0) {
    FileError::Fail(Error::kFileBadCall);
    return false;
  }
  std::vector<dev_t> synced;
  bool ok = true;
  for (u32 i = 0; i < request->count; ++i) {
    PosixPath path;
    if (!path.Set(paths[i], kMaxPath)) {
      ok = false;
      continue;
    }
    const int fd = OpenForSync(path);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (fd >= 0) close(fd);
      ok = false;
      continue;
    }
    bool known = false;
    for (dev_t device : synced) known = known || device == st.st_dev;
    if (!known) {
      // Only a successful sync is remembered, so a failed device is tried again for its next path.
      if (syncfs(fd) == 0) {
        synced.push_back(st.st_dev);
      } else {
        ok = false;
      }
    }
    close(fd);
  }
  if (!ok) FileError::Fail(Error::kFileBadCall);
  return ok;
}

}  // namespace Posix
