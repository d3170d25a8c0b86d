/*
 * Takes path strings apart and builds them in buffers the caller supplies, treating both
 * separators alike. The lookups return pointers into the path they were given, which lets Split
 * and GetBundleLength turn a name's position into a length by subtraction. Join chains the
 * writers: copy the directory, append a separator, append the name, then unify the separators in
 * place.
 */
#include "System/Path/Path.h"

#include "System/String/String.h"

namespace Path {

namespace {

const char* FindFirstSeparator(const char* path) {
  for (; *path != '\0'; ++path)
    if (IsSeparator(*path)) return path;
  return nullptr;
}

}  // namespace

const char* GetFileName(const char* path) {
  if (path == nullptr) return "";
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (IsSeparator(*p)) name = p + 1;
  return name;
}

const char* GetExtension(const char* path) {
  if (path == nullptr) return "";
  // Only the name is searched, so "a.b/c" has no extension; the result is then the path's own
  // terminator, not null.
  const char* name = GetFileName(path);
  const char* dot = String::FindLastChar(name, '.', String::kNoLimit);
  return dot != nullptr ? dot + 1 : name + String::Length(name);
}

const char* FindLastSeparator(const char* path, u32 maxLen) {
  if (path == nullptr) return nullptr;
  const char* last = nullptr;
  for (u32 i = 0; i < maxLen && path[i] != '\0'; ++i)
    if (IsSeparator(path[i])) last = path + i;
  return last;
}

void AppendSeparator(char* path, u32 size, char style) {
  if (path == nullptr) return;
  if (style == 0) {
    const char* first = FindFirstSeparator(path);
    style = first != nullptr ? *first : '/';
  }
  if (size < 2) return;
  // A path with no terminator inside the buffer is cut to fit before anything is added.
  u32 length = 0;
  while (length < size && path[length] != '\0') ++length;
  if (length == size) path[--length] = '\0';
  if (length > 0 && path[length - 1] == style) return;
  // A separator of the other kind is replaced, not doubled: "a/b\" with style 0 becomes "a/b/".
  if (length > 0 && IsSeparator(path[length - 1])) {
    path[length - 1 < size - 2 ? length - 1 : size - 2] = style;
    return;
  }
  // A full buffer gives up its last character: with size 4, "abc" has length 3, at becomes 2 and
  // the result is "ab/".
  const u32 at = length < size - 2 ? length : size - 2;
  path[at] = style;
  path[at + 1] = '\0';
}

// Later separators take the form of the first, so "a\b/c" becomes "a\b\c". Each character is read
// before its slot is written, so src and dst may be the same buffer, as in Join.
char* CopyWithUniformSeparators(const char* src, char* dst, i32 dstSize) {
  if (dst == nullptr || dstSize < 1) return nullptr;
  if (src == nullptr || dstSize == 1) {
    dst[0] = '\0';
    return dst;
  }
  char style = 0;
  i32 i = 0;
  for (; i < dstSize - 1 && src[i] != '\0'; ++i) {
    char c = src[i];
    if (IsSeparator(c)) {
      if (style == 0) style = c;
      c = style;
    }
    dst[i] = c;
  }
  dst[i] = '\0';
  return dst;
}

char* ToPosix(const char* src, char* dst, i32 dstSize) {
  if (dst == nullptr || dstSize < 1) return dst;
  i32 i = 0;
  if (src != nullptr)
    for (; i < dstSize - 1 && src[i] != '\0'; ++i) dst[i] = src[i] == '\\' ? '/' : src[i];
  dst[i] = '\0';
  return dst;
}

void Join(char* dst, u32 dstSize, const char* directory, const char* name) {
  if (dst == nullptr) return;
  String::Copy(dst, directory, dstSize);
  // After an empty directory a separator would turn the name into an absolute path.
  if (dstSize > 0 && dst[0] != '\0') AppendSeparator(dst, dstSize, 0);
  if (name != nullptr) {
    while (IsSeparator(*name)) ++name;
    String::Append(dst, name, dstSize);
  }
  CopyWithUniformSeparators(dst, dst, static_cast<i32>(dstSize));
}

void Split(const char* path, char* dir, i32 dirSize, char* name, i32 nameSize) {
  const char* rest = path != nullptr ? GetFileName(path) : "";
  if (dir != nullptr && dirSize > 0) {
    // The directory keeps its trailing separator: "a/b.txt" splits into "a/" and "b.txt".
    const i64 dirLength = path != nullptr ? rest - path : 0;
    const i64 copied = dirLength < dirSize - 1 ? dirLength : dirSize - 1;
    for (i64 i = 0; i < copied; ++i) dir[i] = path[i];
    dir[copied] = '\0';
  }
  if (name != nullptr && nameSize > 0) String::Copy(name, rest, static_cast<u32>(nameSize));
}

bool HasBundleExtension(const char* path, u32 length) {
  static constexpr char kExtension[] = ".app";
  static constexpr u32 kExtensionLength = sizeof kExtension - 1;
  // The length test comes first so that the index before the extension cannot wrap; a bare "/.app"
  // is refused.
  return path != nullptr && length > kExtensionLength && !IsSeparator(path[length - kExtensionLength - 1]) &&
         String::EqualNI(path + length - kExtensionLength, kExtension, kExtensionLength);
}

u32 GetBundleLength(const char* path) {
  static constexpr char kInside[] = "/Contents/MacOS/";
  static constexpr u32 kInsideLength = sizeof kInside - 1;
  const char* name = GetFileName(path);
  if (*name == '\0') return 0;
  const u32 folderEnd = static_cast<u32>(name - path);
  // A shorter folder would make the unsigned subtraction wrap. For "/X.app/Contents/MacOS/run",
  // folderEnd is 22 and bundle is 22 - 16 = 6, the length of "/X.app".
  if (folderEnd < kInsideLength) return 0;
  const u32 bundle = folderEnd - kInsideLength;
  if (!String::EqualN(path + bundle, kInside, kInsideLength)) return 0;
  return HasBundleExtension(path, bundle) ? bundle : 0;
}

}  // namespace Path
