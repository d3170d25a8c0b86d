/*
 * Builds zeroed FileRequest records and sends them to the top of the layer stack, so layers above
 * the POSIX one take part. Creating, moving and typing are one request each and add mode bits that
 * demand exact behaviour. Syncing a folder is instead an open, a flush and a close.
 */
#include "System/File/FileCommit.h"

#include "System/File/File.h"
#include "System/File/FileStack.h"

namespace File {

namespace {

constexpr u32 kSyncFolderMode = kOpenExisting | kOpenRead | kOpenFolder | kOpenNoFollow;

}  // namespace

bool CreateNewDirectory(const char* path) {
  FileRequest request{};
  request.op = kOpCreateDirectory;
  request.path = path;
  request.mode = kCreateNewOnly;
  return FileStack::Send(&request);
}

bool MoveExactly(const char* from, const char* to) {
  FileRequest request{};
  request.op = kOpMove;
  request.path = from;
  request.path2 = to;
  request.mode = kExactNames;
  return FileStack::Send(&request);
}

u32 GetEntryTypeExactly(const char* path) {
  if (path == nullptr) return kTypeMissing;
  FileRequest request{};
  request.op = kOpGetFileType;
  request.path = path;
  request.mode = kTypeNoFollow | kExactNames;
  if (!FileStack::Send(&request)) return kTypeMissing;
  return static_cast<u32>(request.offset);
}

bool SyncDirectory(const char* path) {
  File* folder = nullptr;
  if (!Open(path, kSyncFolderMode, &folder)) return false;
  const bool synced = Flush(folder);
  // Close stands first so that && cannot skip it and leak the handle when the flush failed.
  return Close(folder) && synced;
}

bool SyncFileSystems(const char* const* paths, u32 count) {
  if (count == 0) return true;
  FileRequest request{};
  request.op = kOpFlush;
  request.buffer = const_cast<char**>(paths);
  request.count = count;
  return FileStack::Send(&request);
}

}  // namespace File
