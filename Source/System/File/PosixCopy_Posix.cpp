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

namespace Posix {

namespace {

constexpr u32 kCopyChunk = 10485760;
constexpr u32 kCopySourceMode = File::kOpenExisting | File::kOpenRead;
constexpr u32 kCopyOverwriteMode = File::kOpenCreateTruncate | File::kOpenWrite;
constexpr u32 kCopyNewMode = File::kOpenCreateTruncate | File::kOpenExclusive | File::kOpenWrite;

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
  File::File* destination = nullptr;
  bool ok = SendOpen(nullptr, request->path2, kCopyOverwriteMode, &destination) || Fail(Error::kFileOpenFailed);
  if (ok) {
    ok = CopyData(source, destination);
    if (!SendClose(destination)) ok = false;
    if (!ok) RemoveLeftover(nullptr, request->path2);
  }
  SendClose(source);
  return ok;
}

}  // namespace Posix
