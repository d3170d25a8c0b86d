// Paths on their way to a system call: the slash form, the resource-fork sidecar and
// the case-insensitive lookup. Nothing here cuts a path: a path that does not fit the
// limit it is given is refused.
#pragma once

#include "System/Memory/Buffers.h"
#include "System/Types.h"

namespace Posix {

// The room a path has on its way to most system calls, terminator included.
constexpr u32 kMaxPath = 1024;

// New files and folders are never writable by other users, whatever the umask says.
constexpr unsigned kFileCreateMode = 0644;
constexpr unsigned kFolderCreateMode = 0755;
// The permission bits a copy takes over from its source.
constexpr unsigned kCopiedModeBits = 0755;
// No limit: the buffer takes the path's own length.
constexpr u32 kAnyLength = 0;

class PosixPath {
 public:
  PosixPath() : buffer_(1) { buffer_[0] = '\0'; }
  PosixPath(const PosixPath&) = delete;
  PosixPath& operator=(const PosixPath&) = delete;

  // The slash form of path, with "<file>/..namedfork/rsrc" turned into the sidecar
  // "<folder>/.<file>.rsrc". False for null or when the path needs more than limit bytes.
  bool Set(const char* path, u32 limit);
  // A name as a folder listed it: nothing in it is converted.
  void SetName(const char* name);
  // The sidecar that holds the resource fork of the file at path.
  void SetSidecarOf(const char* path);

  const char* c_str() const { return buffer_.Data(); }
  char* Data() { return buffer_.Data(); }
  u32 Length() const { return length_; }
  bool Empty() const { return length_ == 0; }

 private:
  void Reserve(u32 length);

  StackBuffer<char, kMaxPath> buffer_;
  u32 length_ = 0;
};

enum class CaseLookup {
  kUnchanged,  // nothing was respelled (the path exists as given, or nothing matched)
  kChanged,    // at least one component was respelled as it is on disk
  kAmbiguous,  // a missing component matches two or more entries: the lookup fails
};

// Respells, in place, every component that is missing as given but matches exactly one
// entry of its folder under ASCII case folding. The walk stops at the first component
// that matches nothing; the rest keeps the spelling it was given.
CaseLookup ResolveCase(PosixPath& path);

// After a call failed: whether errno says that a component was missing, so that the
// case-insensitive lookup may find it.
bool IsMissingError(int error);

// Before creating something at path: when it does not exist as given, its existing
// folders take their spelling on disk (and an existing entry that differs only in case
// is used). False when the lookup is ambiguous.
bool PrepareForCreate(PosixPath& path);

// Whether name is the sidecar of a file that exists beside it in the folder dirFd.
bool IsSidecarOfExistingFile(int dirFd, const char* name);

}  // namespace Posix
