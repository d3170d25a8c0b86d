/*
 * Puts paths into the form system calls take and, where a component is missing, searches its
 * folder for an entry that differs only in case. A PosixPath is filled first; the lookup then
 * respells that same buffer in place, which works because a match has the length of what it
 * replaces. Existence and matches come from the disk at the moment of the call, so an answer holds
 * only while the folders stay unchanged.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "System/File/PosixPath.h"

namespace Posix {

namespace {

constexpr char kForkSuffix[] = "/..namedfork/rsrc";
constexpr u32 kForkSuffixLength = sizeof kForkSuffix - 1;
constexpr char kSidecarExtension[] = ".rsrc";
constexpr u32 kSidecarExtensionLength = sizeof kSidecarExtension - 1;

// Folds ASCII letters only; other bytes, such as those of UTF-8 sequences, must match exactly.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualFolded(const char* a, const char* b, u32 length) {
  for (u32 i = 0; i < length; ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// lstat lets a dangling link count as existing. Any failure, not just a missing entry, reads as
// absent.
bool Exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// Looks in folder for the one entry whose name folds to the component; writes it over
// the component (a match has the same length).
CaseLookup MatchInFolder(const char* folder, char* component, u32 length, bool* found) {
  *found = false;
  DIR* dir = opendir(folder);
  // A folder that cannot be opened counts as having no match.
  if (dir == nullptr) return CaseLookup::kUnchanged;
  u32 matches = 0;
  char match[256];
  while (struct dirent* entry = readdir(dir)) {
    // Comparing lengths first keeps EqualFolded inside the entry's name and guarantees that the
    // match fits over the component.
    if (std::strlen(entry->d_name) != length || !EqualFolded(entry->d_name, component, length)) continue;
    if (++matches == 1) std::memcpy(match, entry->d_name, length);
  }
  closedir(dir);
  if (matches > 1) return CaseLookup::kAmbiguous;
  if (matches == 0) return CaseLookup::kUnchanged;
  std::memcpy(component, match, length);
  *found = true;
  return CaseLookup::kChanged;
}

}  // namespace

void PosixPath::Reserve(u32 length) {
  // The extra byte holds the terminator; callers then fill all length bytes before it.
  buffer_.Resize(length + 1);
  length_ = length;
  buffer_[length] = '\0';
}

bool PosixPath::Set(const char* path, u32 limit) {
  if (path == nullptr) return false;
  const u32 length = static_cast<u32>(std::strlen(path));
  // The limit includes the terminator: 1024 admits at most 1023 characters.
  if (limit != kAnyLength && length + 1 > limit) return false;
  Reserve(length);
  char* out = buffer_.Data();
  for (u32 i = 0; i < length; ++i) out[i] = path[i] == '\\' ? '/' : path[i];

  // "<folder>/<file>/..namedfork/rsrc" -> "<folder>/.<file>.rsrc"; the result is shorter.
  if (length > kForkSuffixLength && std::memcmp(out + length - kForkSuffixLength, kForkSuffix, kForkSuffixLength) == 0) {
    // For "a/b/..namedfork/rsrc" (20 bytes, 17 of them suffix) fileEnd is 3, fileStart 2 and
    // nameLength 1, giving "a/.b.rsrc" with length 9.
    const u32 fileEnd = length - kForkSuffixLength;
    u32 fileStart = fileEnd;
    while (fileStart > 0 && out[fileStart - 1] != '/') --fileStart;
    const u32 nameLength = fileEnd - fileStart;
    // The ranges overlap, hence memmove, and the name must move before the dot overwrites its
    // first byte.
    std::memmove(out + fileStart + 1, out + fileStart, nameLength);
    out[fileStart] = '.';
    std::memcpy(out + fileStart + 1 + nameLength, kSidecarExtension, kSidecarExtensionLength);
    length_ = fileStart + 1 + nameLength + kSidecarExtensionLength;
    out[length_] = '\0';
  }
  return true;
}

void PosixPath::SetName(const char* name) {
  const u32 length = static_cast<u32>(std::strlen(name));
  Reserve(length);
  std::memcpy(buffer_.Data(), name, length);
}

void PosixPath::SetSidecarOf(const char* path) {
  const u32 length = static_cast<u32>(std::strlen(path));
  u32 nameStart = length;
  while (nameStart > 0 && path[nameStart - 1] != '/') --nameStart;
  // path is still read after this call, so it must not point into this object's own buffer.
  Reserve(length + 1 + kSidecarExtensionLength);
  char* out = buffer_.Data();
  std::memcpy(out, path, nameStart);
  out[nameStart] = '.';
  std::memcpy(out + nameStart + 1, path + nameStart, length - nameStart);
  std::memcpy(out + length + 1, kSidecarExtension, kSidecarExtensionLength);
}

bool IsMissingError(int error) { return error == ENOENT || error == ENOTDIR; }

CaseLookup ResolveCase(PosixPath& path) {
  char* p = path.Data();
  const u32 length = path.Length();
  CaseLookup result = CaseLookup::kUnchanged;
  u32 start = 0;
  while (start < length) {
    while (start < length && p[start] == '/') ++start;
    u32 end = start;
    while (end < length && p[end] != '/') ++end;
    const u32 componentLength = end - start;
    if (componentLength == 0) break;
    const bool dots = (componentLength == 1 && p[start] == '.') ||
                      (componentLength == 2 && p[start] == '.' && p[start + 1] == '.');
    const char saved = p[end];
    // Cutting here tests the prefix up to this component, with earlier ones already respelled. At
    // the last component this byte is the terminator itself.
    p[end] = '\0';
    const bool exists = dots || Exists(p);
    p[end] = saved;
    if (!exists) {
      // The folder holding the component: the text before it, "/" or ".".
      bool found = false;
      CaseLookup lookup;
      if (start == 0) {
        lookup = MatchInFolder(".", p, componentLength, &found);
      } else if (start == 1) {
        lookup = MatchInFolder("/", p + 1, componentLength, &found);
      } else {
        const char separator = p[start - 1];
        // Ends the string after the parent folder, so that p names the folder while p + start
        // still reaches the component.
        p[start - 1] = '\0';
        lookup = MatchInFolder(p, p + start, componentLength, &found);
        p[start - 1] = separator;
      }
      if (lookup == CaseLookup::kAmbiguous) return lookup;
      // Earlier respellings stay and are reported: "/Foo/new" with only "foo" on disk becomes
      // "/foo/new" and returns kChanged.
      if (!found) return result;
      result = CaseLookup::kChanged;
    }
    start = end;
  }
  return result;
}

bool PrepareForCreate(PosixPath& path) {
  if (Exists(path.c_str())) return true;
  return ResolveCase(path) != CaseLookup::kAmbiguous;
}

bool IsSidecarOfExistingFile(int dirFd, const char* name) {
  const u32 length = static_cast<u32>(std::strlen(name));
  // At least one character must remain for the owner: ".a.rsrc" (7 bytes) passes, "..rsrc" (6)
  // does not.
  if (length <= 1 + kSidecarExtensionLength || name[0] != '.') return false;
  if (std::memcmp(name + length - kSidecarExtensionLength, kSidecarExtension, kSidecarExtensionLength) != 0) return false;
  char owner[256];
  const u32 ownerLength = length - 1 - kSidecarExtensionLength;
  if (ownerLength >= sizeof owner) return false;
  std::memcpy(owner, name + 1, ownerLength);
  owner[ownerLength] = '\0';
  struct stat st;
  // A link counts as an owner, even a dangling one; a folder does not.
  return fstatat(dirFd, owner, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace Posix
