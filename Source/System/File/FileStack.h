// The stack of file layers behind the File functions. Each layer is a table of
// handlers, one per operation; a layer may hand a request on to the layer below it.
// Handlers that need another operation send it to the top of the stack again
// (FileStack::Send), so that every layer above them sees it too.
#pragma once

#include "System/File/File.h"

namespace File {

enum FileOp : u32 {
  kOpSetWorkingDirectory = 1,
  kOpClose,
  kOpReserved,
  kOpGetWorkingDirectory,
  kOpProcessDirFast,
  kOpGetFileType,
  kOpFlush,
  kOpGetFileInfo,
  kOpGetFreeSpace,
  kOpGetPos,
  kOpGetRootLength,
  kOpIsAbsolutePath,
  kOpIsReadOnly,
  kOpMakeAbsolutePath,
  kOpCreateDirectory,
  kOpMove,
  kOpCopy,
  kOpOpen,
  kOpRead,
  kOpReadAt,
  kOpRemoveDirectory,
  kOpSetCacheMode,
  kOpSetEOF,
  kOpSetFileTimes,
  kOpSetPos,
  kOpDelete,
  kOpWrite,
  kOpWriteAt,
  kOpShutdown,
};

constexpr u32 kOpCount = kOpShutdown;

// Offset meaning "at the current position".
constexpr u64 kCurrentPosition = ~u64{0};
// Set-mask bit of SetFileTimes: the modification time.
constexpr u32 kSetModificationTime = 0x10;
// Flag of GetFileType: type a symbolic link itself (as a file) rather than its target.
constexpr u32 kTypeNoFollow = 0x1;
// How the walks open a folder: one that exists, never through a link.
constexpr u32 kWalkFolderMode = kOpenExisting | kOpenRead | kOpenFolder | kOpenNoFollow;

// One per call, on the caller's stack; fields that an operation does not use are zero.
struct FileRequest {
  FileOp op;
  const char* path;
  const char* path2;  // destination of Move and Copy
  // In, or out for Open. An open folder (kOpenFolder) on the way in makes path the name
  // of one of its entries, taken as it is (Open, Delete, RemoveDirectory), or is itself
  // what ProcessDirFast lists.
  File* file;
  FileInfo* info;     // out
  u32 setMask;        // SetFileTimes
  u32 mode;           // open mode, no-cache bit, links-as-files flag, GetFileType flag
  void* buffer;
  u32 count;   // in: bytes wanted, out: bytes done
  u64 offset;  // in: position; out: GetPos, GetFreeSpace, GetRootLength
  u32 whence;
  char* text;  // GetWorkingDirectory, MakeAbsolutePath
  u32 textSize;
  bool recursive;     // CreateDirectory, RemoveDirectory
  bool resolveLinks;  // MakeAbsolutePath
  void* context;      // ProcessDirFast
  ListCallback callback;
  bool overwrite;  // Copy
};

struct FileLayer;
using FileHandler = bool (*)(FileLayer* layer, FileRequest* request);

struct FileLayer {
  FileLayer* self;
  FileLayer* lower;  // null at the bottom
  FileHandler handlers[kOpCount];  // handlers[op - 1]; an empty slot inherits from below
};

}  // namespace File

namespace FileStack {

// Sends a request to the top layer; false when the stack is empty.
bool Send(File::FileRequest* request);
// Sends a request to the layer below the given one; false at the bottom.
bool SendDown(File::FileLayer* layer, File::FileRequest* request);
// Links a copy of the image above the current top and makes it the top.
void PushLayer(const File::FileLayer& image);
// The handler of every slot of the stack's initial layer: builds the stack and
// re-sends the request.
bool LazyInit(File::FileLayer* layer, File::FileRequest* request);
bool GetFileInfoFromLayer(File::FileLayer* layer, const char* path, File::FileInfo* out);
// Sends Shutdown and frees every layer; every later File call fails.
void Shutdown();
// The current top: the initial layer before the first call, null after Shutdown.
File::FileLayer* Top();

}  // namespace FileStack
