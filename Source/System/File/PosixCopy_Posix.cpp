#include "System/File/PosixCopy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "System/Error/Error.h"
#include "System/File/FileError.h"
#include "System/File/Filestack_Posix.h"
#include "System/File/PosixPath.h"
#include "System/Memory/Memory.h"
#include "System/Time/Random.h"

namespace Posix {

namespace {

constexpr u32 kCopyChunk = 10485760;
// A FIFO or a device would make the copy wait or never end.
constexpr u32 kCopySourceMode = File::kOpenExisting | File::kOpenRead | File::kOpenPlainFileOnly;
constexpr u32 kCopyNewMode = File::kOpenCreateTruncate | File::kOpenExclusive | File::kOpenWrite;
constexpr u32 kDestinationFolderMode = File::kOpenExisting | File::kOpenRead | File::kOpenFolder;
// The working file of an overwrite: a hidden name in the destination's folder.
constexpr char kWorkingNameFormat[] = ".copying-%08x";
constexpr u32 kWorkingNameSize = 32;
// Names that another file already holds are passed over this many times.
constexpr u32 kWorkingNameAttempts = 16;

bool Fail(u32 code) {
  FileError::Fail(code);
  return false;
}

// Removes what a failed copy left; the copy's own failure stays the reason.
void RemoveLeftover(File::File* folder, const char* path) {
  const u32 reason = File::GetLastError();
  SendDelete(folder, path);
  FileError::Fail(reason);
}

bool CopyData(File::File* source, File::File* destination) {
  File::FileRequest info{};
  info.op = File::kOpGetFileInfo;
  info.file = source;
  bool ok = FileStack::Send(&info) && info.info != nullptr;
  const u64 size = ok ? info.info->size : 0;
  const u32 bufferSize = static_cast<u32>(size < kCopyChunk ? size : kCopyChunk);
  void* buffer = bufferSize > 0 ? Memory::Alloc(bufferSize, 0, __FILE__, __LINE__, "FileCopy") : nullptr;
  for (u64 done = 0; ok && done < size;) {
    const u32 chunk = static_cast<u32>(size - done < kCopyChunk ? size - done : kCopyChunk);
    File::FileRequest read{};
    read.op = File::kOpReadAt;
    read.file = source;
    read.buffer = buffer;
    read.offset = done;
    read.count = chunk;
    // A source that delivers less than its size would leave a cut copy.
    ok = FileStack::Send(&read) && read.count == chunk;
    if (!ok) break;
    File::FileRequest write{};
    write.op = File::kOpWriteAt;
    write.file = destination;
    write.buffer = buffer;
    write.offset = done;
    write.count = chunk;
    ok = FileStack::Send(&write) && write.count == chunk;
    done += chunk;
  }
  if (buffer != nullptr) Memory::Free(buffer, 0, __FILE__, __LINE__, "FileCopy");
  // A copy keeps what the source may do (a program stays runnable), never more than new
  // files get: no write bits for other users.
  struct stat sourceStat;
  if (ok && fstat(Descriptor(source), &sourceStat) == 0) {
    ok = fchmod(Descriptor(destination), sourceStat.st_mode & kCopiedModeBits) == 0 || Fail(Error::kFileBadCall);
  }
  return ok;
}

// Writes the copy beside the destination under a working name, flushes it and renames
// it over the destination: until then the old destination stays whole, and a link there
// is replaced, never written through.
bool ReplaceWithCopy(File::File* source, const char* to) {
  PosixPath destination;
  if (!destination.Set(to, kAnyLength) || !PrepareForCreate(destination)) return Fail(Error::kFileBadCall);
  char* p = destination.Data();
  char* slash = std::strrchr(p, '/');
  const char* name = slash != nullptr ? slash + 1 : p;
  if (*name == '\0') return Fail(Error::kFileOpenFailed);
  File::File* folder = nullptr;
  bool opened;
  if (slash == nullptr) {
    opened = SendOpen(nullptr, ".", kDestinationFolderMode, &folder);
  } else if (slash == p) {
    opened = SendOpen(nullptr, "/", kDestinationFolderMode, &folder);
  } else {
    *slash = '\0';
    opened = SendOpen(nullptr, p, kDestinationFolderMode, &folder);
    *slash = '/';
  }
  if (!opened) return Fail(Error::kFileOpenFailed);
  const int folderFd = Descriptor(folder);

  struct stat sourceStat;
  struct stat existing;
  bool ok = fstat(Descriptor(source), &sourceStat) == 0 || Fail(Error::kFileBadCall);
  if (ok && fstatat(folderFd, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (existing.st_dev == sourceStat.st_dev && existing.st_ino == sourceStat.st_ino) {
      FileError::Report(Error::kFileBadCall, "Posix Copy - Source and destination are the same file - %s", destination.c_str());
      ok = false;
    } else if (S_ISDIR(existing.st_mode)) {
      ok = Fail(Error::kFileOpenFailed);
    }
  }
  char working[kWorkingNameSize];
  File::File* copy = nullptr;
  for (u32 attempt = 0; ok && copy == nullptr && attempt < kWorkingNameAttempts; ++attempt) {
    std::snprintf(working, sizeof working, kWorkingNameFormat, Random::Next());
    if (!SendOpen(folder, working, kCopyNewMode, &copy) && errno != EEXIST) break;
  }
  if (ok && copy == nullptr) ok = Fail(Error::kFileOpenFailed);
  if (copy != nullptr) {
    ok = CopyData(source, copy) && File::Flush(copy);
    if (!SendClose(copy)) ok = false;
    if (ok && renameat(folderFd, working, folderFd, name) != 0) ok = Fail(Error::kFileOpenFailed);
    if (!ok) RemoveLeftover(folder, working);
  }
  SendClose(folder);
  return ok;
}

}  // namespace

bool CopyToNewFile(File::File* folder, const char* path, File::File* newFolder, const char* newPath) {
  File::File* source = nullptr;
  const u32 sourceMode = folder != nullptr ? kCopySourceMode | File::kOpenNoFollow : kCopySourceMode;
  if (!SendOpen(folder, path, sourceMode, &source)) return Fail(Error::kFilePathNotFound);
  File::File* destination = nullptr;
  bool ok = SendOpen(newFolder, newPath, kCopyNewMode, &destination);
  if (!ok) {
    // Nothing of ours is at the destination: whatever is there stays.
    Fail(Error::kFileOpenFailed);
  } else {
    ok = CopyData(source, destination);
    if (!SendClose(destination)) ok = false;
    if (!ok) RemoveLeftover(newFolder, newPath);
  }
  SendClose(source);
  return ok;
}

bool HandleCopy(File::FileLayer*, File::FileRequest* request) {
  if (!request->overwrite) return CopyToNewFile(nullptr, request->path, nullptr, request->path2);
  File::File* source = nullptr;
  if (!SendOpen(nullptr, request->path, kCopySourceMode, &source)) return Fail(Error::kFilePathNotFound);
  const bool ok = ReplaceWithCopy(source, request->path2);
  SendClose(source);
  return ok;
}

}  // namespace Posix
