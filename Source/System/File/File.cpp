// The File entry points: each fills one request on the caller's stack and sends it to
// the top layer.
#include "System/File/File.h"

#include "System/File/FileStack.h"

namespace File {

namespace {

// The empty braces give each field not set here its default, so a layer never reads stack garbage
// from a field that an operation leaves alone.
FileRequest MakeRequest(FileOp op, const char* path = nullptr) {
  FileRequest request{};
  request.op = op;
  request.path = path;
  return request;
}

FileRequest MakeHandleRequest(FileOp op, File* file) {
  FileRequest request{};
  request.op = op;
  request.file = file;
  return request;
}

}  // namespace

// On failure the caller's handle variable is left as it was, so it must not be used unless the
// result is true.
bool Open(const char* path, u32 mode, File** out) {
  FileRequest request = MakeRequest(kOpOpen, path);
  request.mode = mode;
  if (!FileStack::Send(&request)) return false;
  *out = request.file;
  return true;
}

bool Close(File* file) {
  FileRequest request = MakeHandleRequest(kOpClose, file);
  return FileStack::Send(&request);
}

// The count works both ways: the length wanted goes in, the length read comes out. Asking for 4096
// bytes with 100 left before the end gives true and 100.
bool ReadAt(File* file, void* buffer, u64 offset, u32* count) {
  FileRequest request = MakeHandleRequest(kOpReadAt, file);
  request.buffer = buffer;
  request.offset = offset;
  // The wanted length must be taken before the caller's count is cleared; in the other order each
  // read would ask for 0 bytes. A failed read then leaves 0 there.
  request.count = *count;
  *count = 0;
  if (!FileStack::Send(&request)) return false;
  *count = request.count;
  return true;
}

// Unlike ReadAt, the count is copied back on failure too, so the caller gets whatever the layers
// left in the request.
bool Write(File* file, const void* buffer, u32* count) {
  FileRequest request = MakeHandleRequest(kOpWrite, file);
  // Reads and writes share the request's one buffer field, so const has to be cast away to fill
  // it.
  request.buffer = const_cast<void*>(buffer);
  request.count = *count;
  request.offset = kCurrentPosition;
  const bool ok = FileStack::Send(&request);
  *count = request.count;
  return ok;
}

// The count is this function's own copy, so the figure Write stores in it is lost and the caller
// learns only success or failure.
bool WriteBytes(File* file, const void* buffer, u32 count) { return Write(file, buffer, &count); }

bool WriteAt(File* file, const void* buffer, u64 offset, u32* count) {
  FileRequest request = MakeHandleRequest(kOpWriteAt, file);
  request.buffer = const_cast<void*>(buffer);
  request.count = *count;
  request.offset = offset;
  const bool ok = FileStack::Send(&request);
  *count = request.count;
  return ok;
}

bool WriteBytesAt(File* file, const void* buffer, u64 offset, u32 count) {
  return WriteAt(file, buffer, offset, &count);
}

bool GetPos(File* file, u64* out) {
  FileRequest request = MakeHandleRequest(kOpGetPos, file);
  if (!FileStack::Send(&request)) return false;
  *out = request.offset;
  return true;
}

bool SetPos(File* file, i64 offset, u32 whence) {
  FileRequest request = MakeHandleRequest(kOpSetPos, file);
  // A negative distance travels in the unsigned field as its 64-bit pattern: -1 becomes
  // 0xFFFFFFFFFFFFFFFF, and a cast back to i64 restores it.
  request.offset = static_cast<u64>(offset);
  request.whence = whence;
  return FileStack::Send(&request);
}

bool SetEOF(File* file) {
  FileRequest request = MakeHandleRequest(kOpSetEOF, file);
  request.offset = kCurrentPosition;
  return FileStack::Send(&request);
}

bool Flush(File* file) {
  FileRequest request = MakeHandleRequest(kOpFlush, file);
  return FileStack::Send(&request);
}

const FileInfo* GetInfo(File* file) {
  // One shared record for all failures, so callers can read the result without a null check and
  // must not free it.
  static const FileInfo kEmpty{};
  FileRequest request = MakeHandleRequest(kOpGetFileInfo, file);
  if (!FileStack::Send(&request) || request.info == nullptr) return &kEmpty;
  return request.info;
}

bool GetFileInfo(const char* path, FileInfo* out) {
  FileInfo info{};
  FileRequest request = MakeRequest(kOpGetFileInfo, path);
  // Here the request brings storage to be filled, while GetInfo sends the same operation with none
  // and takes the pointer that comes back. The local record is copied out even on failure,
  // overwriting what the caller had.
  request.info = &info;
  const bool ok = FileStack::Send(&request);
  *out = info;
  return ok;
}

// A failed request also answers kTypeMissing, so IsPlainFile and IsDirectory are both false for
// it.
u32 GetFileType(const char* path) {
  if (path == nullptr) return kTypeMissing;
  FileRequest request = MakeRequest(kOpGetFileType, path);
  if (!FileStack::Send(&request)) return kTypeMissing;
  // The type comes back in the offset field, as do the position, free space and root length of
  // other requests.
  return static_cast<u32>(request.offset);
}

bool IsPlainFile(const char* path) { return path != nullptr && GetFileType(path) == kTypeFile; }

bool IsDirectory(const char* path) { return path != nullptr && GetFileType(path) == kTypeDirectory; }

// 0 stands for a failed request as well as for a full volume.
u64 GetFreeSpace(const char* path) {
  FileRequest request = MakeRequest(kOpGetFreeSpace, path);
  return FileStack::Send(&request) ? request.offset : 0;
}

u32 GetRootLength(const char* path) {
  FileRequest request = MakeRequest(kOpGetRootLength, path);
  return FileStack::Send(&request) ? static_cast<u32>(request.offset) : 0;
}

// The answer is the request's own result, so a failed request also reads as false.
bool IsReadOnly(const char* path) {
  FileRequest request = MakeRequest(kOpIsReadOnly, path);
  return FileStack::Send(&request);
}

bool Move(const char* from, const char* to) {
  FileRequest request = MakeRequest(kOpMove, from);
  request.path2 = to;
  return FileStack::Send(&request);
}

bool Copy(const char* from, const char* to, bool overwrite) {
  FileRequest request = MakeRequest(kOpCopy, from);
  request.path2 = to;
  request.overwrite = overwrite;
  return FileStack::Send(&request);
}

bool Delete(const char* path) {
  FileRequest request = MakeRequest(kOpDelete, path);
  return FileStack::Send(&request);
}

bool CreateDirectory(const char* path, bool recursive) {
  FileRequest request = MakeRequest(kOpCreateDirectory, path);
  request.recursive = recursive;
  return FileStack::Send(&request);
}

bool RemoveDirectory(const char* path) {
  FileRequest request = MakeRequest(kOpRemoveDirectory, path);
  return FileStack::Send(&request);
}

bool SetWorkingDirectory(const char* path) {
  FileRequest request = MakeRequest(kOpSetWorkingDirectory, path);
  return FileStack::Send(&request);
}

bool ProcessDirFast(const char* path, void* context, ListCallback callback, bool linkFlag) {
  FileRequest request = MakeRequest(kOpProcessDirFast, path);
  request.context = context;
  request.callback = callback;
  // The flag borrows the mode field, where 1 here means linkFlag and not kOpenRead.
  request.mode = linkFlag ? 1 : 0;
  return FileStack::Send(&request);
}

}  // namespace File
