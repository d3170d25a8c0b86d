// The file API. Every file-system access of the system goes through these functions;
// each one fills a request and hands it to the top layer of the file-layer stack
// (FileStack.h). Paths may use '/' or '\'. A failure returns false (or 0, or null) and
// leaves the reason in the calling thread's last file error and error stack.
#pragma once

#include <deque>
#include <string>

#include "System/Error/Error.h"  // File::GetLastError
#include "System/Time/Time.h"
#include "System/Types.h"

namespace File {

// The opaque handle of an open file; the top layer allocates it at Open and frees it
// at Close.
struct File;

enum FileType : u32 {
  kTypeMissing = 0,
  kTypeFile = 1,
  kTypeDirectory = 2,
};

constexpr u32 kAttributeFile = 0x20;
constexpr u32 kAttributeDirectory = 0x40;

struct FileInfo {
  const char* name;  // the path of an open file as it was opened; null in a lookup by path
  u64 size;
  u32 attributes;  // set only by a lookup by path
  NanoTime time;
  NanoTime modificationTime;
  u32 type;    // FileType
  u8 regular;  // set only by a lookup by path
};

// Bits of the mode given to Open.
enum FileOpenMode : u32 {
  kOpenRead = 0x1,
  kOpenWrite = 0x2,
  kOpenNoLock = 0x4,
  // Never waits: a FIFO, device or socket is refused at once, by the type of what was opened.
  kOpenPlainFileOnly = 0x8,
  // A symbolic link at the end of the path is refused instead of followed.
  kOpenNoFollow = 0x10,
  // Opens a folder (for reading) instead of a file. Its handle serves requests about its
  // entries, each named as the listing gave it: Open, Delete and RemoveDirectory with
  // the handle and the entry's name, ProcessDirFast with the handle alone.
  kOpenFolder = 0x20,
  kOpenNoCache = 0x40,
  kOpenDeleteAfterOpen = 0x80,
  kOpenTruncate = 0x100,
  kOpenAppend = 0x200,
  kOpenCreateTruncate = 0x400,
  kOpenExclusive = 0x800,
  kOpenExisting = 0x1000,
};

struct ListEntry {
  const char* directory;  // the listed path, slash form; for an open folder, the name it was opened by
  const char* name;
  void* context;
  u8 isDirectory;
};

// Returns true to go on; false stops the listing, which then returns false.
using ListCallback = bool (*)(const ListEntry* entry);

// What ListDirectory fills: full names (the listed path followed by the entry name).
struct DirectoryQueues {
  std::deque<std::string> files;
  std::deque<std::string> directories;
};

bool Open(const char* path, u32 mode, File** out);
// The handle is freed even when closing the descriptor fails.
bool Close(File* file);
// *count is cleared first; at the end of the file the result is true with a short count.
bool ReadAt(File* file, void* buffer, u64 offset, u32* count);
bool Write(File* file, const void* buffer, u32* count);
bool WriteBytes(File* file, const void* buffer, u32 count);
bool WriteAt(File* file, const void* buffer, u64 offset, u32* count);
bool WriteBytesAt(File* file, const void* buffer, u64 offset, u32 count);
bool GetPos(File* file, u64* out);
// whence 0 from the start, 1 from the current position, anything else from the end.
bool SetPos(File* file, i64 offset, u32 whence);
// Cuts or extends the file at the current position.
bool SetEOF(File* file);
bool Flush(File* file);
// The handle's own record, or a static empty one on failure.
const FileInfo* GetInfo(File* file);

bool GetFileInfo(const char* path, FileInfo* out);
u32 GetFileType(const char* path);
bool IsPlainFile(const char* path);
bool IsDirectory(const char* path);
u64 GetFreeSpace(const char* path);
u32 GetRootLength(const char* path);
bool IsReadOnly(const char* path);

// Never replaces an existing destination; across volumes the source is copied, then
// removed.
bool Move(const char* from, const char* to);
// On failure no destination is left behind.
bool Copy(const char* from, const char* to, bool overwrite);
bool Delete(const char* path);
bool CreateDirectory(const char* path, bool recursive);
// An empty directory only.
bool RemoveDirectory(const char* path);
bool SetWorkingDirectory(const char* path);

// linkFlag: report symbolic links as files instead of typing them by their target. The
// names are the folder's own: see NameFitsPath before joining one to a path.
bool ProcessDirFast(const char* path, void* context, ListCallback callback, bool linkFlag);
// Whether a name read from a folder can be joined to the folder's path: paths separate
// with '\' as well as '/', so a name holding '\' would be read as another path.
inline bool NameFitsPath(const char* name) {
  for (; *name != '\0'; ++name) {
    if (*name == '\\') return false;
  }
  return true;
}
// Files are reported during the listing, directories after it in listing order.
bool ForEachFile(const char* path, void* context, ListCallback callback, bool linkFlag);
bool ListDirectory(DirectoryQueues* container, const std::string* path);
// Removes everything under path depth first, never following a symbolic link: each
// entry is removed by its name within its open folder, so no name is ever read as a path
// and a folder that turns into a link is never entered. When anything cannot be removed
// the rest still goes, path stays and the result is false.
bool RemoveDirectoryTree(const char* path, u8 flag);
// The absolute slash form in lower case; "" when it cannot be made.
std::string GetCanonicalKey(const char* path);

}  // namespace File
