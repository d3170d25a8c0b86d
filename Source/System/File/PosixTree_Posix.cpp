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

bool SendDelete(const char* path) {
  File::FileRequest request{};
  request.op = File::kOpDelete;
  request.path = path;
  return FileStack::Send(&request);
}

bool CopyLink(const char* from, const char* to) {
  char target[PATH_MAX];
  const ssize_t length = readlink(from, target, sizeof target - 1);
  if (length < 0) return false;
  target[length] = '\0';
  return symlink(target, to) == 0;
}

// Removes a tree that this layer made itself, links included, never following one.
void RemoveOwnTree(const char* path) {
  if (DIR* dir = opendir(path)) {
    PosixPath entryPath;
    while (struct dirent* entry = readdir(dir)) {
      if (IsDots(entry->d_name)) continue;
      entryPath.SetJoined(path, entry->d_name);
      struct stat st;
      if (lstat(entryPath.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        RemoveOwnTree(entryPath.c_str());
      } else {
        unlink(entryPath.c_str());
      }
    }
    closedir(dir);
  }
  rmdir(path);
}

// A copied folder gets its source's permissions once its contents are in (a folder
// without write permission could not have been filled), never write for others.
bool KeepMode(const char* path, mode_t sourceMode) { return chmod(path, sourceMode & kCopiedModeBits) == 0; }

// Copies the entries of a folder into the existing folder to; links are copied as
// links, never entered. File contents go through the top layer.
bool CopyContents(const char* from, const char* to) {
  DIR* dir = opendir(from);
  if (dir == nullptr) return false;
  bool ok = true;
  PosixPath source;
  PosixPath target;
  while (ok) {
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (IsDots(entry->d_name)) continue;
    source.SetJoined(from, entry->d_name);
    target.SetJoined(to, entry->d_name);
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) {
      ok = false;
    } else if (S_ISDIR(st.st_mode)) {
      ok = mkdir(target.c_str(), kFolderCreateMode) == 0 && CopyContents(source.c_str(), target.c_str()) &&
           KeepMode(target.c_str(), st.st_mode);
    } else if (S_ISLNK(st.st_mode)) {
      ok = CopyLink(source.c_str(), target.c_str());
    } else if (S_ISREG(st.st_mode)) {
      ok = SendCopy(source.c_str(), target.c_str());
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
void PruneCopy(const char* from, const char* to) {
  if (DIR* dir = opendir(to)) {
    PosixPath source;
    PosixPath target;
    while (struct dirent* entry = readdir(dir)) {
      if (IsDots(entry->d_name)) continue;
      source.SetJoined(from, entry->d_name);
      target.SetJoined(to, entry->d_name);
      struct stat sourceStat;
      struct stat targetStat;
      if (lstat(source.c_str(), &sourceStat) != 0 || lstat(target.c_str(), &targetStat) != 0) continue;
      if (S_ISDIR(targetStat.st_mode)) {
        if (S_ISDIR(sourceStat.st_mode)) PruneCopy(source.c_str(), target.c_str());
      } else {
        unlink(target.c_str());
      }
    }
    closedir(dir);
  }
  rmdir(to);
}

bool MoveFileAcross(const char* from, const char* to) {
  if (!SendCopy(from, to)) return false;
  PosixPath fromSidecar;
  PosixPath toSidecar;
  fromSidecar.SetSidecarOf(from);
  toSidecar.SetSidecarOf(to);
  struct stat st;
  if (lstat(fromSidecar.c_str(), &st) == 0 && !SendCopy(fromSidecar.c_str(), toSidecar.c_str())) {
    SendDelete(to);
    return false;
  }
  if (!SendDelete(from)) {
    SendDelete(to);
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
  bool ok = true;
  if (S_ISLNK(source.st_mode)) {
    ok = CopyLink(from, to);
    if (ok && unlink(from) != 0) {
      unlink(to);
      ok = false;
    }
  } else if (S_ISDIR(source.st_mode)) {
    // Only a folder made here is ever removed again.
    if (mkdir(to, kFolderCreateMode) != 0) {
      ok = false;
    } else if (!CopyContents(from, to) || !KeepMode(to, source.st_mode)) {
      RemoveOwnTree(to);
      ok = false;
    } else if (!File::RemoveDirectoryTree(from, 0)) {
      PruneCopy(from, to);
      ok = false;
    }
  } else {
    ok = MoveFileAcross(from, to);
  }
  if (!ok) FileError::Fail(Error::kFileBadCall);
  return ok;
}

}  // namespace Posix
