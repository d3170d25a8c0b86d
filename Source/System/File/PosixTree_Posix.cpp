#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "System/Error/Error.h"
#include "System/File/FileError.h"
#include "System/File/FileStack.h"
#include "System/File/Filestack_Posix.h"
#include "System/File/PosixCopy.h"
#include "System/File/PosixPath.h"
#include "System/File/PosixTree.h"

namespace Posix {

namespace {

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

bool SendCopy(const char* from, const char* to) {
  File::FileRequest request{};
  request.op = File::kOpCopy;
  request.path = from;
  request.path2 = to;
  request.overwrite = false;
  return FileStack::Send(&request);
}

// Copies the link at from (relative to the folder fromAt) as the link to (relative to toAt).
bool CopyLink(int fromAt, const char* from, int toAt, const char* to) {
  char target[PATH_MAX];
  const ssize_t length = readlinkat(fromAt, from, target, sizeof target - 1);
  if (length < 0) return false;
  target[length] = '\0';
  return symlinkat(target, toAt, to) == 0;
}

// A folder opened through the top of the stack, by path or as an entry of another open
// folder, never through a link; closed when the object goes.
class OpenFolder {
 public:
  OpenFolder(File::File* parent, const char* path) { SendOpen(parent, path, File::kWalkFolderMode, &handle_); }
  ~OpenFolder() {
    if (handle_ != nullptr) SendClose(handle_);
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  bool Valid() const { return handle_ != nullptr; }
  File::File* Handle() const { return handle_; }
  int Descriptor() const { return Posix::Descriptor(handle_); }

 private:
  File::File* handle_ = nullptr;
};

// A copied folder gets its source's permissions once its contents are in (a folder
// without write permission could not have been filled), never write for others.
bool KeepMode(const OpenFolder& folder, mode_t sourceMode) {
  return fchmod(folder.Descriptor(), sourceMode & kCopiedModeBits) == 0;
}

bool CopyContents(const OpenFolder& from, const OpenFolder& to);

bool CopyFolder(const OpenFolder& from, const OpenFolder& to, const char* name, mode_t mode) {
  if (mkdirat(to.Descriptor(), name, kFolderCreateMode) != 0) return false;
  const OpenFolder source(from.Handle(), name);
  const OpenFolder target(to.Handle(), name);
  return source.Valid() && target.Valid() && CopyContents(source, target) && KeepMode(target, mode);
}

// Copies the entries of a folder into the existing folder to, each by its name within
// its folder; links are copied as links, never entered. File contents go through the
// top layer.
bool CopyContents(const OpenFolder& from, const OpenFolder& to) {
  DIR* dir = OpenEntries(from.Descriptor());
  if (dir == nullptr) return false;
  bool ok = true;
  while (ok) {
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (IsDots(name)) continue;
    struct stat st;
    if (fstatat(from.Descriptor(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
    } else if (S_ISDIR(st.st_mode)) {
      ok = CopyFolder(from, to, name, st.st_mode);
    } else if (S_ISLNK(st.st_mode)) {
      ok = CopyLink(from.Descriptor(), name, to.Descriptor(), name);
    } else if (S_ISREG(st.st_mode)) {
      ok = CopyToNewFile(from.Handle(), name, to.Handle(), name);
    } else {
      ok = false;  // a FIFO, socket or device cannot be carried to another volume
    }
  }
  closedir(dir);
  return ok;
}

// After a failed removal of the source tree: removes from the copy every entry whose
// source still exists. What the removal already took survives only in the copy and
// stays there.
void PruneCopy(const OpenFolder& from, const OpenFolder& to) {
  DIR* dir = OpenEntries(to.Descriptor());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (IsDots(name)) continue;
    struct stat sourceStat;
    struct stat targetStat;
    if (fstatat(from.Descriptor(), name, &sourceStat, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstatat(to.Descriptor(), name, &targetStat, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    if (!S_ISDIR(targetStat.st_mode)) {
      unlinkat(to.Descriptor(), name, 0);
    } else if (S_ISDIR(sourceStat.st_mode)) {
      {
        const OpenFolder source(from.Handle(), name);
        const OpenFolder target(to.Handle(), name);
        if (source.Valid() && target.Valid()) PruneCopy(source, target);
      }
      unlinkat(to.Descriptor(), name, AT_REMOVEDIR);
    }
  }
  closedir(dir);
}

// Copies the folder from into the new folder to, then removes from. The copy is removed
// again when it fails, and pruned when from cannot be removed entirely.
bool MoveFolderAcross(const char* from, const char* to, mode_t mode) {
  // Only a folder made here is ever removed again.
  if (mkdir(to, kFolderCreateMode) != 0) return false;
  bool copied;
  bool removed = true;
  {
    const OpenFolder source(nullptr, from);
    const OpenFolder target(nullptr, to);
    copied = source.Valid() && target.Valid() && CopyContents(source, target) && KeepMode(target, mode);
    if (copied && !File::RemoveDirectoryTree(from, 0)) {
      PruneCopy(source, target);
      removed = false;
    }
  }
  if (!copied) {
    File::RemoveDirectoryTree(to, 0);
  } else if (!removed) {
    rmdir(to);
  }
  return copied && removed;
}

bool MoveFileAcross(const char* from, const char* to) {
  if (!SendCopy(from, to)) return false;
  PosixPath fromSidecar;
  PosixPath toSidecar;
  fromSidecar.SetSidecarOf(from);
  toSidecar.SetSidecarOf(to);
  struct stat st;
  if (lstat(fromSidecar.c_str(), &st) == 0 && !SendCopy(fromSidecar.c_str(), toSidecar.c_str())) {
    SendDelete(nullptr, to);
    return false;
  }
  if (!SendDelete(nullptr, from)) {
    SendDelete(nullptr, to);
    return false;
  }
  return true;
}

}  // namespace

RenameResult RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return RenameResult::kDone;
  if (errno == EXDEV) return RenameResult::kOtherVolume;
  if (errno != EINVAL && errno != ENOSYS) return RenameResult::kFailed;
  // A file system without the no-replace flag: look first, then rename.
  struct stat st;
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return RenameResult::kFailed;
  }
  if (rename(from, to) == 0) return RenameResult::kDone;
  return errno == EXDEV ? RenameResult::kOtherVolume : RenameResult::kFailed;
}

bool MoveSidecar(const char* from, const char* to) {
  PosixPath fromSidecar;
  PosixPath toSidecar;
  fromSidecar.SetSidecarOf(from);
  toSidecar.SetSidecarOf(to);
  struct stat st;
  if (lstat(fromSidecar.c_str(), &st) != 0) return true;
  if (RenameNoReplace(fromSidecar.c_str(), toSidecar.c_str()) == RenameResult::kDone) return true;
  // The file must not lose its fork: it goes back where it was.
  RenameNoReplace(to, from);
  FileError::Fail(Error::kFileBadCall);
  return false;
}

bool MoveAcrossVolumes(const char* from, const char* to, const struct stat& source) {
  bool ok;
  if (S_ISLNK(source.st_mode)) {
    ok = CopyLink(AT_FDCWD, from, AT_FDCWD, to);
    if (ok && unlink(from) != 0) {
      unlink(to);
      ok = false;
    }
  } else if (S_ISDIR(source.st_mode)) {
    ok = MoveFolderAcross(from, to, source.st_mode);
  } else {
    ok = MoveFileAcross(from, to);
  }
  if (!ok) FileError::Fail(Error::kFileBadCall);
  return ok;
}

}  // namespace Posix
