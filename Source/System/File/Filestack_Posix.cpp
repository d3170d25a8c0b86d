// The POSIX file layer. Each handler converts its paths (PosixPath), calls the system
// and reports a failure through FileError. Operations built from other operations send
// those to the top of the stack, so that every layer above this one sees them.
#include "System/File/Filestack_Posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "System/Error/Error.h"
#include "System/File/FileCommit.h"
#include "System/File/FileError.h"
#include "System/File/PosixCopy.h"
#include "System/File/PosixPath.h"
#include "System/File/PosixSync.h"
#include "System/File/PosixTree.h"
#include "System/Log/Log.h"
#include "System/Memory/Memory.h"
#include "System/String/FormatBuffer.h"

namespace Posix {

using File::FileInfo;
using File::FileLayer;
using File::FileRequest;

namespace {

// Writer locks are switched off in this system.
constexpr bool kWriterLocks = false;
// The probes of IsReadOnly never wait on a FIFO and never look behind a link.
constexpr u32 kProbeMode = File::kOpenExisting | File::kOpenPlainFileOnly | File::kOpenNoFollow;

// The real object behind a File* that this layer hands out; callers only carry the pointer. The
// handle and its name are one allocation, so HandleClose frees both with one call, and nothing may
// use name or info after that.
struct PosixFile {
  i32 fd;
  // Zero means info may be stale: HandleWriteLoop and HandleSetEOF clear it, and HandleGetFileInfo
  // then runs fstat again before it answers.
  u8 infoValid;
  FileInfo info;
  char* name;
  char nameStorage[1];  // the name, slash form, allocated with the handle
};

// No check is made here, so a null file comes back as null and the handlers test for it. The
// pointer must come from HandleOpen; a layer above that wraps handles has to pass down the one it
// got from here.
PosixFile* Handle(FileRequest* request) { return reinterpret_cast<PosixFile*>(request->file); }

NanoTime ToNanoTime(time_t unixSeconds) {
  return (static_cast<i64>(unixSeconds) - Time::kUnixSecondsAt2000) * Time::kNanosecondsPerSecond;
}

time_t ToUnixSeconds(NanoTime time) {
  // Floor division, so that a time before 2000 rounds towards the past.
  i64 seconds = time / Time::kNanosecondsPerSecond;
  // C++ division cuts towards zero: -1.5 seconds gives -1 with a negative remainder, and the step
  // down makes it -2. Exact seconds have no remainder and stay as they are.
  if (time % Time::kNanosecondsPerSecond < 0) --seconds;
  return static_cast<time_t>(seconds + Time::kUnixSecondsAt2000);
}

void FillFromStat(FileInfo* info, const struct stat& st) {
  info->size = static_cast<u64>(st.st_size);
  info->time = ToNanoTime(st.st_mtime);
  info->modificationTime = info->time;
}

bool SendTop(FileRequest* request) { return FileStack::Send(request); }

bool Fail(u32 code) {
  FileError::Fail(code);
  return false;
}

// Converts the request's path with the given limit; a path that does not fit is an error.
bool ConvertPath(const char* path, u32 limit, PosixPath& out) {
  if (out.Set(path, limit)) return true;
  return Fail(Error::kFileBadCall);
}

// Runs call on the path as given; when it fails because a component is missing, runs it
// once more on the spelling found by the case-insensitive lookup.
template <typename Call>
bool WithCaseFallback(PosixPath& path, Call call) {
  // The call must leave errno as the system set it, because errno alone decides whether a second
  // try is made. The usual case, a correctly spelled path, costs no folder search.
  if (call(path.c_str())) return true;
  if (!IsMissingError(errno)) return false;
  // The lookup may overwrite errno, and when it finds no other spelling the caller must still see
  // why the first call failed.
  const int firstError = errno;
  if (ResolveCase(path) != CaseLookup::kChanged) {
    errno = firstError;
    return false;
  }
  // path now holds the spelling that was found, so callers that use it afterwards, as HandleOpen
  // does for the handle's name, work on the real entry.
  return call(path.c_str());
}

bool StatPath(PosixPath& path, struct stat* st) {
  return WithCaseFallback(path, [st](const char* p) { return stat(p, st) == 0; });
}

// --- handle operations ---

bool HandleClose(FileLayer*, FileRequest* request) {
  PosixFile* file = Handle(request);
  if (file == nullptr) return Fail(Error::kFileBadCall);
  const bool closed = close(file->fd) == 0;
  Memory::Free(file, 0, __FILE__, __LINE__, "PosixFile");
  request->file = nullptr;
  // The descriptor is gone either way; a failed close may have lost written data.
  return closed ? true : Fail(Error::kFileBadCall);
}

bool HandleReadLoop(FileLayer*, FileRequest* request) {
  PosixFile* file = Handle(request);
  if (file == nullptr) return Fail(Error::kFileBadCall);
  const u32 wanted = request->count;
  if (request->buffer == nullptr || wanted == 0) {
    request->count = 0;
    return true;
  }
  // ReadAt with kCurrentPosition falls back to read, which uses and moves the file position; pread
  // leaves the position alone.
  const bool positioned = request->op == File::kOpReadAt && request->offset != File::kCurrentPosition;
  auto* out = static_cast<u8*>(request->buffer);
  u32 done = 0;
  while (done < wanted) {
    // One call may return less than asked, so the loop goes on after the bytes it has: with 10
    // wanted and 4 read, the next call asks for 6 at offset + 4.
    const ssize_t n = positioned ? pread(file->fd, out + done, wanted - done, static_cast<off_t>(request->offset + done))
                                 : read(file->fd, out + done, wanted - done);
    if (n == 0) {
      // End of file adds a record but the call still succeeds; the caller learns of a short read
      // from count, which may be zero.
      FileError::Report(Error::kFileEndOfFile, "Posix Read - End of File - %s", file->name);
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      FileError::Report(Error::kFileSystemErrorBase + errno, "Posix Read - %s", file->name);
      request->count = done;
      return false;
    }
    done += static_cast<u32>(n);
  }
  request->count = done;
  return true;
}

bool HandleWriteLoop(FileLayer*, FileRequest* request) {
  PosixFile* file = Handle(request);
  if (file == nullptr) return Fail(Error::kFileBadCall);
  const u32 wanted = request->count;
  if (request->buffer == nullptr || wanted == 0) {
    request->count = 0;
    return true;
  }
  file->infoValid = 0;
  const bool positioned = request->op == File::kOpWriteAt && request->offset != File::kCurrentPosition;
  const auto* in = static_cast<const u8*>(request->buffer);
  u32 done = 0;
  while (done < wanted) {
    const ssize_t n = positioned ? pwrite(file->fd, in + done, wanted - done, static_cast<off_t>(request->offset + done))
                                 : write(file->fd, in + done, wanted - done);
    if (n == 0) {
      FileError::Report(Error::kFileWroteNothing, "Posix Write - %s", file->name);
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      FileError::Report(Error::kFileSystemErrorBase + errno, "Posix Write - %s", file->name);
      break;
    }
    done += static_cast<u32>(n);
  }
  request->count = done;
  // A short write is a failure, unlike a short read: 4 of 10 bytes written gives a count of 4 and
  // false.
  return done == wanted;
}

bool HandleFlush(FileLayer*, FileRequest* request) {
  // Without a handle the request names file systems to sync (File::SyncFileSystems).
  if (request->file == nullptr && request->buffer != nullptr) return SyncFileSystems(request);
  PosixFile* file = Handle(request);
  if (file == nullptr || fsync(file->fd) != 0) return Fail(Error::kFileBadCall);
  return true;
}

bool HandleGetPos(FileLayer*, FileRequest* request) {
  PosixFile* file = Handle(request);
  const off_t position = file != nullptr ? lseek(file->fd, 0, SEEK_CUR) : -1;
  if (position < 0) return Fail(Error::kFileBadCall);
  request->offset = static_cast<u64>(position);
  return true;
}

bool HandleSetPos(FileLayer*, FileRequest* request) {
  PosixFile* file = Handle(request);
  // Only 0 and 1 are told apart; any other whence counts from the end. The cast to off_t lets the
  // unsigned offset carry a negative distance, such as -4 for four bytes back.
  const int whence = request->whence == 0 ? SEEK_SET : request->whence == 1 ? SEEK_CUR : SEEK_END;
  if (file == nullptr || lseek(file->fd, static_cast<off_t>(request->offset), whence) < 0) return Fail(Error::kFileBadCall);
  return true;
}

bool HandleSetEOF(FileLayer*, FileRequest* request) {
  PosixFile* file = Handle(request);
  if (file == nullptr) return Fail(Error::kFileBadCall);
  // The length is set through the file position: an offset of 100 with whence 0 seeks to 100,
  // reads 100 back and cuts or extends the file there. The position stays at the new end; with
  // kCurrentPosition the seek is left out.
  if (request->offset != File::kCurrentPosition) {
    FileRequest seek{};
    seek.op = File::kOpSetPos;
    seek.file = request->file;
    seek.offset = request->offset;
    seek.whence = request->whence;
    if (!SendTop(&seek)) return false;
  }
  // Asking for the position turns an offset counted from the current place or the end into the
  // absolute length that ftruncate needs.
  FileRequest tell{};
  tell.op = File::kOpGetPos;
  tell.file = request->file;
  if (!SendTop(&tell)) return false;
  file->infoValid = 0;
  if (ftruncate(file->fd, static_cast<off_t>(tell.offset)) != 0) return Fail(Error::kFileBadCall);
  return true;
}

bool HandleSetCacheMode(FileLayer*, FileRequest* request) {
  PosixFile* file = Handle(request);
  if (file == nullptr) return Fail(Error::kFileBadCall);
  FileRequest flush{};
  flush.op = File::kOpFlush;
  flush.file = request->file;
  // Written out first, because POSIX_FADV_DONTNEED leaves dirty pages in the cache. The advice
  // covers the whole file, as a length of 0 reaches to its end.
  SendTop(&flush);
  if (request->mode & File::kOpenNoCache) posix_fadvise(file->fd, 0, 0, POSIX_FADV_DONTNEED);
  return true;
}

bool HandleSetFileTimes(FileLayer*, FileRequest* request) {
  PosixFile* file = Handle(request);
  if (file == nullptr || request->info == nullptr) return Fail(Error::kFileBadCall);
  u32 mask = request->setMask;
  if (mask & File::kSetModificationTime) {
    // 64-bit seconds throughout: no clamp to the 32-bit range.
    const NanoTime time = request->info->modificationTime;
    struct timespec times[2];
    times[0].tv_sec = ToUnixSeconds(time);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (futimens(file->fd, times) != 0) return Fail(Error::kFileBadCall);
    file->info.modificationTime = time;
    file->info.time = time;
    mask &= ~File::kSetModificationTime;
  }
  request->setMask = mask;
  // A time that was applied is taken out of the mask. Bits left over were not handled, so the call
  // returns false though the modification time may already be set.
  return mask == 0;
}

// The text before the trailing separators, so that lstat and O_NOFOLLOW look at a link
// itself.
void StripTrailingSeparators(PosixPath& path) {
  char* p = path.Data();
  u32 length = path.Length();
  while (length > 1 && p[length - 1] == '/') p[--length] = '\0';
}

// --- Open ---

int OpenFlags(u32 mode) {
  int flags = O_CLOEXEC | O_NOCTTY;
  if (mode & File::kOpenNoFollow) flags |= O_NOFOLLOW;
  // A folder is only read: its entries change through requests that name them.
  if (mode & File::kOpenFolder) return flags | O_RDONLY | O_DIRECTORY;
  const bool reads = mode & File::kOpenRead;
  const bool writes = mode & File::kOpenWrite;
  flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  if (mode & File::kOpenTruncate) flags |= O_TRUNC;
  // Creating is the default and kOpenExisting turns it off: kOpenRead | kOpenWrite alone gives
  // O_RDWR | O_CREAT. kOpenCreateTruncate further down brings O_CREAT back even when kOpenExisting
  // is set.
  if (!(mode & File::kOpenExisting)) flags |= O_CREAT;
  if (mode & File::kOpenExclusive) flags |= O_EXCL;
  if (mode & File::kOpenCreateTruncate) flags |= O_CREAT | O_TRUNC;
  // O_NONBLOCK makes opening a FIFO return at once; on a plain file it changes nothing.
  if (mode & File::kOpenPlainFileOnly) flags |= O_NONBLOCK;
  return flags;
}

bool TakeWriterLock(int fd) {
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &lock) == 0) return true;
  return errno == ENOTSUP && flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// The name of an entry of the open folder that the request carries: null when the
// request carries no folder or no name.
const char* EntryName(FileRequest* request) { return Handle(request) != nullptr ? request->path : nullptr; }

// Gets a descriptor in one of three ways: from an entry name within an open folder, from a path
// that may be created, or from an existing path with the case fallback. What was opened is then
// checked on the descriptor, and the handle is built only after those checks; a check that fails
// closes the descriptor itself.
bool HandleOpen(FileLayer*, FileRequest* request) {
  const PosixFile* folder = Handle(request);
  PosixPath path;
  if (folder != nullptr) {
    if (request->path == nullptr) return Fail(Error::kFileBadCall);
    path.SetName(request->path);
  } else if (!ConvertPath(request->path, kAnyLength, path)) {
    // Sized to the path, so opening never refuses a path for its length.
    return false;
  }
  const u32 mode = request->mode;
  if (!(mode & (File::kOpenRead | File::kOpenWrite))) {
    FileError::Report(Error::kFileBadCall, "Posix Open - Bad file mode - %s", path.c_str());
    return false;
  }
  // O_NOFOLLOW looks at the last component only when no separator follows it.
  if (mode & File::kOpenNoFollow) StripTrailingSeparators(path);
  const int flags = OpenFlags(mode);
  int fd = -1;
  bool ok;
  if (folder != nullptr) {
    fd = openat(folder->fd, path.c_str(), flags, kFileCreateMode);
    ok = fd >= 0;
  } else if (flags & O_CREAT) {
    // An entry that differs only in case is used rather than created beside it.
    ok = PrepareForCreate(path);
    if (ok) {
      fd = open(path.c_str(), flags, kFileCreateMode);
      ok = fd >= 0;
    } else {
      errno = ENOENT;
    }
  } else {
    ok = WithCaseFallback(path, [&fd, flags](const char* p) {
      fd = open(p, flags);
      return fd >= 0;
    });
  }
  if (!ok) {
    FileError::Report(Error::kFileOpenFailed, "Posix Open - %s", path.c_str());
    return false;
  }
  if (kWriterLocks && (mode & File::kOpenWrite) && !(mode & File::kOpenNoLock) && !TakeWriterLock(fd)) {
    FileError::Report(Error::kFileOpenFailed, "Posix Open", nullptr);
    close(fd);
    return false;
  }
  // The position moves to the end once, at opening; O_APPEND is not used, so a later SetPos can
  // still lead writes elsewhere.
  if (mode & File::kOpenAppend) lseek(fd, 0, SEEK_END);
  struct stat st;
  const bool opensFolder = mode & File::kOpenFolder;
  // open succeeds on a folder when only reading is asked for, so a folder that the caller did not
  // ask for is turned away here.
  if (fstat(fd, &st) != 0 || (S_ISDIR(st.st_mode) && !opensFolder)) {
    FileError::Report(Error::kFilePathNotFound, "Posix Read - File not found - %s", path.c_str());
    close(fd);
    return false;
  }
  if ((mode & File::kOpenPlainFileOnly) && !S_ISREG(st.st_mode)) {
    FileError::Report(Error::kFilePathNotFound, "Posix Open - Not a plain file - %s", path.c_str());
    close(fd);
    return false;
  }
  if (mode & File::kOpenNoCache) posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  // The entry goes, but the open descriptor keeps the contents alive until it is closed. path has
  // the spelling that was opened, so the matching entry is the one unlinked.
  if (mode & File::kOpenDeleteAfterOpen) unlinkat(folder != nullptr ? folder->fd : AT_FDCWD, path.c_str(), 0);

  // nameStorage already has one byte, which holds the terminator, so adding Length() is enough: a
  // name of 5 characters gets at least 6 bytes. The zero fill leaves info.name null until
  // HandleGetFileInfo sets it.
  auto* file = static_cast<PosixFile*>(
      Memory::Alloc(sizeof(PosixFile) + path.Length(), Memory::kZeroFill, __FILE__, __LINE__, "PosixFile"));
  file->fd = fd;
  file->name = file->nameStorage;
  std::memcpy(file->nameStorage, path.c_str(), path.Length() + 1);
  FillFromStat(&file->info, st);
  file->info.type = opensFolder ? File::kTypeDirectory : File::kTypeFile;
  file->infoValid = 1;
  request->file = reinterpret_cast<File::File*>(file);
  return true;
}

// --- lookups by path ---

bool HandleGetFileInfo(FileLayer*, FileRequest* request) {
  // A path takes precedence over a handle. For a path the caller's info is filled, while for a
  // handle request->info is replaced by a pointer to the handle's own copy, valid until the close.
  if (request->path != nullptr) {
    PosixPath path;
    if (!ConvertPath(request->path, kMaxPath, path)) return false;
    struct stat st;
    FileInfo* info = request->info;
    if (!StatPath(path, &st)) {
      if (info != nullptr) info->type = File::kTypeMissing;
      return Fail(Error::kFileBadCall);
    }
    if (info == nullptr) return true;
    const bool directory = S_ISDIR(st.st_mode);
    info->name = nullptr;
    FillFromStat(info, st);
    info->attributes = directory ? File::kAttributeDirectory : File::kAttributeFile;
    info->type = directory ? File::kTypeDirectory : File::kTypeFile;
    // FIFOs and devices also get kTypeFile, so this field is what tells a plain file from them.
    info->regular = S_ISREG(st.st_mode) ? 1 : 0;
    return true;
  }
  PosixFile* file = Handle(request);
  if (file == nullptr) return Fail(Error::kFileBadCall);
  if (!file->infoValid) {
    struct stat st;
    if (fstat(file->fd, &st) == 0) {
      FillFromStat(&file->info, st);
      file->infoValid = 1;
    }
  }
  if (file->info.name == nullptr) file->info.name = file->name;
  request->info = &file->info;
  return file->infoValid != 0;
}

bool HandleGetFileType(FileLayer*, FileRequest* request) {
  // The answer is given in offset and the call itself always succeeds: a path that cannot be
  // converted or found is reported as kTypeMissing.
  request->offset = File::kTypeMissing;
  PosixPath path;
  if (!ConvertPath(request->path, kMaxPath, path)) return true;
  struct stat st;
  bool found;
  if (request->mode & File::kTypeNoFollow) {
    StripTrailingSeparators(path);
    const auto look = [&st](const char* p) { return lstat(p, &st) == 0; };
    found = request->mode & File::kExactNames ? look(path.c_str()) : WithCaseFallback(path, look);
  } else {
    // stat follows links, so a link to a folder is typed as a folder and a link that leads nowhere
    // as missing.
    found = StatPath(path, &st);
  }
  if (found) request->offset = S_ISDIR(st.st_mode) ? File::kTypeDirectory : File::kTypeFile;
  return true;
}

bool HandleGetFreeSpace(FileLayer*, FileRequest* request) {
  PosixPath path;
  if (request->path == nullptr || request->path[0] == '\0') return Fail(Error::kFileBadCall);
  if (!ConvertPath(request->path, kMaxPath, path)) return false;
  char* p = path.Data();
  struct statvfs fs;
  // A missing path is answered by the deepest folder above it that exists, up to "/".
  while (statvfs(p, &fs) != 0) {
    // "/a/b/c" is shortened to "/a/b", "/a" and then "/". A relative path runs out of separators
    // and fails, as does "/" itself when statvfs refuses it, so the loop ends.
    char* last = std::strrchr(p, '/');
    if (last == nullptr) return Fail(Error::kFileBadCall);
    if (last == p) {
      if (p[1] == '\0') return Fail(Error::kFileBadCall);
      p[1] = '\0';
    } else {
      *last = '\0';
    }
  }
  request->offset = static_cast<u64>(fs.f_bavail) * static_cast<u64>(fs.f_frsize);
  return true;
}

bool HandleGetRootLength(FileLayer*, FileRequest* request) {
  const char* path = request->path;
  // 0 means no root, as for a relative path; "/home" gives 1. A volume's name belongs to its root:
  // "/Volumes/Data/x" gives 14, with the separator after the name, and "/Volumes/Data" gives 13.
  request->offset = 0;
  if (path == nullptr || (path[0] != '/' && path[0] != '\\')) return true;
  constexpr char kVolumes[] = "Volumes";
  constexpr u32 kVolumesLength = sizeof kVolumes - 1;
  bool volumes = true;
  for (u32 i = 0; i < kVolumesLength && volumes; ++i) {
    const char c = path[1 + i];
    volumes = c != '\0' && (c | 0x20) == (kVolumes[i] | 0x20);
  }
  // A longer name such as "/VolumesOld" also matches the seven letters; only a separator after
  // them makes it a volume path.
  const char after = volumes ? path[1 + kVolumesLength] : '\0';
  if (!volumes || (after != '/' && after != '\\')) {
    request->offset = 1;
    return true;
  }
  u32 end = 1 + kVolumesLength + 1;
  while (path[end] != '\0' && path[end] != '/' && path[end] != '\\') ++end;
  request->offset = path[end] != '\0' ? end + 1 : end;
  return true;
}

bool HandleIsAbsolutePath(FileLayer*, FileRequest* request) {
  return request->path != nullptr && (request->path[0] == '/' || request->path[0] == '\\');
}

// Both probes look at what they opened, so a FIFO put in the file's place never makes
// the call wait and is never taken for a file.
bool HandleIsReadOnly(FileLayer*, FileRequest* request) {
  File::File* file = nullptr;
  // Being able to open for writing shows that the file is not read-only. On failure the reason is
  // read from errno, which FileError::Report keeps as open left it.
  if (SendOpen(nullptr, request->path, kProbeMode | File::kOpenWrite, &file)) {
    SendClose(file);
    return false;
  }
  // A running executable refuses writers too but is not read-only; other refusals mean
  // the path is missing, a link, or no plain file.
  if (errno != EACCES && errno != EPERM && errno != EROFS) return Fail(Error::kFileBadCall);
  if (!SendOpen(nullptr, request->path, kProbeMode | File::kOpenRead, &file)) return Fail(Error::kFileBadCall);
  SendClose(file);
  return true;
}

bool HandleGetWorkingDirectory(FileLayer*, FileRequest* request) {
  if (request->text == nullptr || request->textSize < 1) return Fail(Error::kFileBadCall);
  request->text[0] = '\0';
  if (getcwd(request->text, request->textSize) == nullptr) {
    request->text[0] = '\0';
    return Fail(Error::kFileBadCall);
  }
  return true;
}

bool HandleSetWorkingDirectory(FileLayer*, FileRequest* request) {
  PosixPath path;
  if (!ConvertPath(request->path, kMaxPath, path)) return false;
  if (!WithCaseFallback(path, [](const char* p) { return chdir(p) == 0; })) return Fail(Error::kFileBadCall);
  return true;
}

// Drops "." and empty components and folds ".." into the component before it (at the
// root it is dropped). text holds length bytes; the result is written back into it.
void Normalize(char* text) {
  // Works in place: out never passes the start of the component being copied, because each one is
  // written with at most the separator it was read with. "/a/./b//../c" becomes "/a/c".
  const bool absolute = text[0] == '/';
  u32 out = 0;
  const char* in = text;
  while (*in != '\0') {
    while (*in == '/') ++in;
    const char* start = in;
    while (*in != '\0' && *in != '/') ++in;
    const u32 length = static_cast<u32>(in - start);
    if (length == 0 || (length == 1 && start[0] == '.')) continue;
    if (length == 2 && start[0] == '.' && start[1] == '.') {
      while (out > 0 && text[out - 1] != '/') --out;
      if (out > 0) --out;
      continue;
    }
    if (out > 0 || absolute) text[out++] = '/';
    std::memmove(text + out, start, length);
    out += length;
  }
  if (out == 0 && absolute) text[out++] = '/';
  text[out] = '\0';
}

bool HandleMakeAbsolutePath(FileLayer*, FileRequest* request) {
  if (request->path == nullptr || request->text == nullptr || request->textSize < 2) return Fail(Error::kFileBadCall);
  const u32 size = request->textSize;
  StackBuffer<char, kMaxPath> text(size);
  u32 length = 0;
  FileRequest absolute{};
  absolute.op = File::kOpIsAbsolutePath;
  absolute.path = request->path;
  if (!SendTop(&absolute)) {
    FileRequest cwd{};
    cwd.op = File::kOpGetWorkingDirectory;
    cwd.text = text.Data();
    cwd.textSize = size;
    if (!SendTop(&cwd)) return false;
    length = static_cast<u32>(std::strlen(text.Data()));
    if (length + 1 >= size) return Fail(Error::kFileBadCall);
    text[length++] = '/';
  }
  // The length is checked before Normalize shortens the text, so a path whose folded form would
  // fit can still be refused.
  const u32 pathLength = static_cast<u32>(std::strlen(request->path));
  // Never cut: a result that does not fit the caller's buffer is an error.
  if (length + pathLength + 1 > size) return Fail(Error::kFileBadCall);
  for (u32 i = 0; i <= pathLength; ++i) text[length + i] = request->path[i] == '\\' ? '/' : request->path[i];
  Normalize(text.Data());

  if (request->resolveLinks) {
    StackBuffer<char, kMaxPath> rebuilt(size);
    rebuilt[0] = '\0';
    char* p = text.Data();
    const u32 total = static_cast<u32>(std::strlen(p));
    char resolved[PATH_MAX];
    u32 kept = 0;  // the part of p already covered by rebuilt
    // Cuts the path at each separator and asks realpath about every prefix; the longest that
    // resolves is kept and the rest is added as spelled. With /link leading to /data and no x
    // inside, "/link/x/y" resolves up to "/link", kept is 5, and "/x/y" is joined to "/data".
    for (u32 end = 1; end <= total; ++end) {
      if (end != total && p[end] != '/') continue;
      const char saved = p[end];
      p[end] = '\0';
      if (realpath(p, resolved) != nullptr) {
        const u32 resolvedLength = static_cast<u32>(std::strlen(resolved));
        if (resolvedLength + 1 > size) return Fail(Error::kFileBadCall);
        std::memcpy(rebuilt.Data(), resolved, resolvedLength + 1);
        kept = end;
      }
      p[end] = saved;
    }
    const u32 rebuiltLength = static_cast<u32>(std::strlen(rebuilt.Data()));
    const u32 rest = total - kept;
    if (rebuiltLength + rest + 1 > size) return Fail(Error::kFileBadCall);
    std::memcpy(rebuilt.Data() + rebuiltLength, p + kept, rest + 1);
    std::memcpy(p, rebuilt.Data(), rebuiltLength + rest + 1);
  }
  std::memcpy(request->text, text.Data(), std::strlen(text.Data()) + 1);
  return request->text[0] != '\0';
}

// --- changes by path ---

bool IsFolder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Another process may create the same folder between the look and mkdir: a folder that
// is there afterwards is what was wanted.
bool MakeFolder(const char* path) {
  return IsFolder(path) || mkdir(path, kFolderCreateMode) == 0 || (errno == EEXIST && IsFolder(path));
}

bool HandleCreateDirectory(FileLayer*, FileRequest* request) {
  PosixPath path;
  if (!ConvertPath(request->path, kMaxPath, path)) return false;
  if (!PrepareForCreate(path)) return Fail(Error::kFileBadCall);
  char* p = path.Data();
  // A folder that must be new is made by mkdir alone, which never takes what is there.
  if (request->mode & File::kCreateNewOnly) return mkdir(p, kFolderCreateMode) == 0 ? true : Fail(Error::kFileBadCall);
  if (!request->recursive) return MakeFolder(p) ? true : Fail(Error::kFileBadCall);
  const u32 length = path.Length();
  // Makes each prefix in turn, since mkdir needs the parent: "a/b/c" gives "a/", "a/b/" and
  // "a/b/c". Folders made before a failure stay.
  for (u32 end = 1; end <= length; ++end) {
    if (end != length && p[end - 1] != '/') continue;
    const char saved = p[end];
    p[end] = '\0';
    const bool ok = MakeFolder(p);
    p[end] = saved;
    if (!ok) return Fail(Error::kFileBadCall);
  }
  return true;
}

bool HandleRemoveDirectory(FileLayer*, FileRequest* request) {
  if (const char* name = EntryName(request)) {
    return unlinkat(Handle(request)->fd, name, AT_REMOVEDIR) == 0 ? true : Fail(Error::kFileBadCall);
  }
  PosixPath path;
  if (!ConvertPath(request->path, kMaxPath, path)) return false;
  if (!WithCaseFallback(path, [](const char* p) { return rmdir(p) == 0; })) return Fail(Error::kFileBadCall);
  return true;
}

// Unlinks path, relative to the folder at (or AT_FDCWD); the resource fork goes with
// its file.
bool UnlinkWithSidecar(int at, const char* path) {
  // The file goes first: when that fails, its resource fork is left alone and errno still tells
  // WithCaseFallback why.
  if (unlinkat(at, path, 0) != 0) return false;
  PosixPath sidecar;
  sidecar.SetSidecarOf(path);
  unlinkat(at, sidecar.c_str(), 0);
  return true;
}

bool HandleDelete(FileLayer*, FileRequest* request) {
  if (const char* name = EntryName(request)) {
    return UnlinkWithSidecar(Handle(request)->fd, name) ? true : Fail(Error::kFileBadCall);
  }
  PosixPath path;
  if (!ConvertPath(request->path, kMaxPath, path)) return false;
  if (!WithCaseFallback(path, [](const char* p) { return UnlinkWithSidecar(AT_FDCWD, p); })) {
    return Fail(Error::kFileBadCall);
  }
  return true;
}

bool HandleMove(FileLayer*, FileRequest* request) {
  PosixPath from;
  PosixPath to;
  if (!ConvertPath(request->path, kMaxPath, from) || !ConvertPath(request->path2, kMaxPath, to)) return false;
  struct stat st;
  // Finds the spelling of the source and keeps its stat, which later tells folders from files and
  // is handed to MoveAcrossVolumes. lstat makes a link itself the thing that moves.
  if (!WithCaseFallback(from, [&st](const char* p) { return lstat(p, &st) == 0; })) return Fail(Error::kFileBadCall);
  // A destination taken as spelled needs no search of its folder for another spelling.
  if (!(request->mode & File::kExactNames) && !PrepareForCreate(to)) return Fail(Error::kFileBadCall);
  switch (RenameNoReplace(from.c_str(), to.c_str())) {
    case RenameResult::kDone:
      if (!S_ISDIR(st.st_mode)) return MoveSidecar(from.c_str(), to.c_str());
      return true;
    case RenameResult::kOtherVolume:
      return MoveAcrossVolumes(from.c_str(), to.c_str(), st);
    case RenameResult::kFailed:
      break;
  }
  return Fail(Error::kFileBadCall);
}

// --- listing ---

bool HandleProcessDirFast(FileLayer*, FileRequest* request) {
  const PosixFile* folder = Handle(request);
  PosixPath path;
  DIR* dir = nullptr;
  if (folder != nullptr) {
    path.SetName(folder->name);
    dir = OpenEntries(folder->fd);
  } else {
    if (!ConvertPath(request->path, kMaxPath, path)) return false;
    WithCaseFallback(path, [&dir](const char* p) { return (dir = opendir(p)) != nullptr; });
  }
  if (dir == nullptr) {
    ReportError("failed to open %s\n", path.c_str());
    return Fail(Error::kFileBadCall);
  }
  const bool linksAsFiles = request->mode != 0;
  const int dirFd = dirfd(dir);
  bool ok = true;
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    unsigned char type = entry->d_type;
    struct stat st;
    // Some file systems do not fill in d_type. The entry itself is then asked, not what a link
    // leads to, so links still take the branch for links; an entry that has vanished meanwhile is
    // left out.
    if (type == DT_UNKNOWN) {
      if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    u8 isDirectory;
    if (type == DT_REG) {
      // A resource fork beside its file is hidden, because Delete and Move take it along with the
      // file.
      if (IsSidecarOfExistingFile(dirFd, name)) continue;
      isDirectory = 0;
    } else if (type == DT_DIR) {
      isDirectory = 1;
    } else if (type == DT_LNK) {
      isDirectory = 0;
      if (!linksAsFiles) {
        // Typed by its target, found from this folder; a link that leads nowhere is left out.
        if (fstatat(dirFd, name, &st, 0) != 0) continue;
        isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
      }
    } else {
      continue;
    }
    // The strings are lent for the call only: d_name may be overwritten by the next readdir, so a
    // callback copies what it keeps.
    File::ListEntry listed{path.c_str(), name, request->context, isDirectory};
    // A callback stops the listing by returning false, and the whole call then fails. Without a
    // callback the first listed entry does the same, while an empty folder succeeds.
    if (request->callback == nullptr || !request->callback(&listed)) {
      ok = false;
      break;
    }
  }
  closedir(dir);
  return ok;
}

bool HandleReserved(FileLayer*, FileRequest*) { return Fail(Error::kFileNotSupported); }

// The request ends here and is not sent further down; FileStack::Shutdown frees the layers itself
// once this has returned.
bool HandleShutdown(FileLayer*, FileRequest*) { return true; }

// Fills every slot, as the layer below is the null layer and an empty slot would inherit its
// handler, which fails all but Shutdown. A new FileOp needs its line here. Read and ReadAt share a
// handler that looks at op, as do Write and WriteAt.
FileLayer MakeImage() {
  FileLayer image{};
  auto set = [&image](File::FileOp op, File::FileHandler handler) { image.handlers[op - 1] = handler; };
  set(File::kOpSetWorkingDirectory, HandleSetWorkingDirectory);
  set(File::kOpClose, HandleClose);
  set(File::kOpReserved, HandleReserved);
  set(File::kOpGetWorkingDirectory, HandleGetWorkingDirectory);
  set(File::kOpProcessDirFast, HandleProcessDirFast);
  set(File::kOpGetFileType, HandleGetFileType);
  set(File::kOpFlush, HandleFlush);
  set(File::kOpGetFileInfo, HandleGetFileInfo);
  set(File::kOpGetFreeSpace, HandleGetFreeSpace);
  set(File::kOpGetPos, HandleGetPos);
  set(File::kOpGetRootLength, HandleGetRootLength);
  set(File::kOpIsAbsolutePath, HandleIsAbsolutePath);
  set(File::kOpIsReadOnly, HandleIsReadOnly);
  set(File::kOpMakeAbsolutePath, HandleMakeAbsolutePath);
  set(File::kOpCreateDirectory, HandleCreateDirectory);
  set(File::kOpMove, HandleMove);
  set(File::kOpCopy, HandleCopy);
  set(File::kOpOpen, HandleOpen);
  set(File::kOpRead, HandleReadLoop);
  set(File::kOpReadAt, HandleReadLoop);
  set(File::kOpRemoveDirectory, HandleRemoveDirectory);
  set(File::kOpSetCacheMode, HandleSetCacheMode);
  set(File::kOpSetEOF, HandleSetEOF);
  set(File::kOpSetFileTimes, HandleSetFileTimes);
  set(File::kOpSetPos, HandleSetPos);
  set(File::kOpDelete, HandleDelete);
  set(File::kOpWrite, HandleWriteLoop);
  set(File::kOpWriteAt, HandleWriteLoop);
  set(File::kOpShutdown, HandleShutdown);
  return image;
}

}  // namespace

bool SendOpen(File::File* folder, const char* path, u32 mode, File::File** out) {
  FileRequest open{};
  open.op = File::kOpOpen;
  open.file = folder;
  open.path = path;
  open.mode = mode;
  // A failed open leaves out untouched. The request's file field may still hold the folder then,
  // so it must not be taken for a new handle.
  if (!SendTop(&open)) return false;
  *out = open.file;
  return true;
}

// HandleClose frees the handle even when it reports a failed close, so file must not be used again
// after this call.
bool SendClose(File::File* file) {
  FileRequest close{};
  close.op = File::kOpClose;
  close.file = file;
  return SendTop(&close);
}

bool SendDelete(File::File* folder, const char* path) {
  FileRequest remove{};
  remove.op = File::kOpDelete;
  remove.file = folder;
  remove.path = path;
  return SendTop(&remove);
}

int Descriptor(File::File* file) { return file != nullptr ? reinterpret_cast<PosixFile*>(file)->fd : -1; }

DIR* OpenEntries(int folder) {
  // Opening "." gives a descriptor with a read position of its own. closedir closes that one and
  // leaves the folder's handle open, and each listing starts at the first entry.
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  // fdopendir takes the descriptor over only when it succeeds; otherwise it must be closed here.
  if (dir == nullptr) close(fd);
  return dir;
}

const FileLayer& LayerImage() {
  // Built on first use, so it is ready even when a request arrives while other globals are still
  // being constructed. PushLayer copies it, so the shared image stays unchanged.
  static const FileLayer image = MakeImage();
  return image;
}

void ReportError(const char* format, const char* subject) {
  Log::PrintToStderr(FormatBuffer<kMaxPath + 64>(format, subject));
}

}  // namespace Posix
