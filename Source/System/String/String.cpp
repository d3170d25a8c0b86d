#include "System/String/String.h"

#include <cstdio>
#include <cstring>

#include "System/Memory/Memory.h"

namespace String {

namespace {

// Formats are rewritten into a stack buffer of this size; a longer rewrite is cut.
constexpr u32 kRewrittenFormatSize = 2048;
constexpr const char* kWindowsInt64 = "%I64";
constexpr const char* kPosixInt64 = "%ll";

// The C library folds by the current locale; names, paths and keys must fold the
// same way everywhere, so only A-Z are folded.
constexpr u8 FoldAscii(char c) {
  const u8 b = static_cast<u8>(c);
  return (b >= 'A' && b <= 'Z') ? static_cast<u8>(b + ('a' - 'A')) : b;
}

constexpr bool StopsScan(char b, char c) { return b == c || b == '\0'; }

// Index of the first byte among the first limit bytes of s that is c or the terminator;
// limit when there is none.
u32 Scan(const char* s, char c, u32 limit) {
  u32 i = 0;
  for (; limit - i >= 8; i += 8) {
    if (StopsScan(s[i], c)) return i;
    if (StopsScan(s[i + 1], c)) return i + 1;
    if (StopsScan(s[i + 2], c)) return i + 2;
    if (StopsScan(s[i + 3], c)) return i + 3;
    if (StopsScan(s[i + 4], c)) return i + 4;
    if (StopsScan(s[i + 5], c)) return i + 5;
    if (StopsScan(s[i + 6], c)) return i + 6;
    if (StopsScan(s[i + 7], c)) return i + 7;
  }
  for (; i < limit; ++i)
    if (StopsScan(s[i], c)) return i;
  return limit;
}

// Copies src up to its terminator or limit bytes, whichever comes first, and returns the
// number of characters copied. The terminator may be copied too but is not counted; the
// caller terminates.
u32 CopyBounded(char* dst, const char* src, u32 limit) {
  u32 i = 0;
  for (; limit - i >= 8; i += 8) {
    if ((dst[i] = src[i]) == '\0') return i;
    if ((dst[i + 1] = src[i + 1]) == '\0') return i + 1;
    if ((dst[i + 2] = src[i + 2]) == '\0') return i + 2;
    if ((dst[i + 3] = src[i + 3]) == '\0') return i + 3;
    if ((dst[i + 4] = src[i + 4]) == '\0') return i + 4;
    if ((dst[i + 5] = src[i + 5]) == '\0') return i + 5;
    if ((dst[i + 6] = src[i + 6]) == '\0') return i + 6;
    if ((dst[i + 7] = src[i + 7]) == '\0') return i + 7;
  }
  for (; i < limit; ++i)
    if ((dst[i] = src[i]) == '\0') return i;
  return limit;
}

}  // namespace

u32 Length(const char* s) { return s == nullptr ? 0 : Scan(s, '\0', 0xFFFFFFFFu); }

bool Equal(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

bool EqualN(const char* a, const char* b, u32 n) {
  if (a == nullptr || b == nullptr) return false;
  for (u32 i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

bool EqualI(const char* a, const char* b) { return a != nullptr && b != nullptr && CompareI(a, b) == 0; }

bool EqualNI(const char* a, const char* b, u32 n) {
  if (a == nullptr || b == nullptr) return false;
  for (u32 i = 0; i < n; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

i32 CompareI(const char* a, const char* b) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  for (;; ++a, ++b) {
    const u8 fa = FoldAscii(*a), fb = FoldAscii(*b);
    if (fa != fb || fa == '\0') return static_cast<i32>(fa) - static_cast<i32>(fb);
  }
}

u32 Copy(char* dst, const char* src, u32 dstSize) {
  if (dst == nullptr || dstSize == 0) return 0;
  const u32 copied = src == nullptr ? 0 : CopyBounded(dst, src, dstSize - 1);
  dst[copied] = '\0';
  return copied;
}

u32 Append(char* dst, const char* src, u32 dstSize) {
  if (dst == nullptr || dstSize == 0) return 0;
  const u32 length = Scan(dst, '\0', dstSize);
  if (length == dstSize) return dstSize;  // not a string: leave it alone
  if (src == nullptr) return length;
  const u32 appended = CopyBounded(dst + length, src, dstSize - 1 - length);
  dst[length + appended] = '\0';
  return length + appended;
}

char* FindChar(const char* s, char c, u32 maxLen) {
  if (s == nullptr || c == '\0') return nullptr;
  const u32 i = Scan(s, c, maxLen);
  return (i < maxLen && s[i] == c) ? const_cast<char*>(s + i) : nullptr;
}

char* FindLastChar(const char* s, char c, u32 maxLen) {
  if (s == nullptr || c == '\0') return nullptr;
  const char* last = nullptr;
  for (u32 i = 0; i < maxLen;) {
    const u32 at = i + Scan(s + i, c, maxLen - i);
    if (at >= maxLen || s[at] != c) break;
    last = s + at;
    i = at + 1;
  }
  return const_cast<char*>(last);
}

const char* Replace(const char* src, char* dst, u32 dstSize, const char* needle, const char* replacement) {
  if (src == nullptr) return nullptr;
  // Without room for even the terminator, nothing written could be handed back as a string.
  if (dst == nullptr || dstSize == 0) return src;
  if (needle == nullptr || *needle == '\0') return src;  // an empty needle would match forever
  if (replacement == nullptr) replacement = "";

  const char* hit = std::strstr(src, needle);
  if (hit == nullptr) return src;

  const u32 needleLength = Length(needle);
  const u32 room = dstSize - 1;
  u32 used = 0;
  const char* rest = src;
  for (; hit != nullptr && used < room; hit = std::strstr(rest, needle)) {
    const u32 before = static_cast<u32>(hit - rest);
    const u32 take = before < room - used ? before : room - used;
    Memory::Copy(dst + used, rest, take);
    used += take;
    used += CopyBounded(dst + used, replacement, room - used);
    rest = hit + needleLength;
  }
  used += CopyBounded(dst + used, rest, room - used);
  dst[used] = '\0';
  return dst;
}

i32 FormatV(char* dst, u32 dstSize, const char* format, va_list arguments) {
  if (dst == nullptr || dstSize == 0) return 0;
  if (format == nullptr) {
    *dst = '\0';
    return 0;
  }
  // Replace hands back the caller's format itself when there is nothing to rewrite.
  char rewritten[kRewrittenFormatSize];
  const char* posixFormat = Replace(format, rewritten, sizeof rewritten, kWindowsInt64, kPosixInt64);
  const int result = std::vsnprintf(dst, dstSize, posixFormat, arguments);
  dst[dstSize - 1] = '\0';
  return result;
}

i32 Format(char* dst, u32 dstSize, const char* format, ...) {
  if (dst == nullptr || dstSize == 0) return 0;
  va_list arguments;
  va_start(arguments, format);
  const i32 result = FormatV(dst, dstSize, format, arguments);
  va_end(arguments);
  return result;
}

char* Duplicate(const char* s) { return Duplicate(s, __FILE__, __LINE__); }

char* Duplicate(const char* s, const char* file, i32 line) {
  if (s == nullptr) return nullptr;
  const u32 size = Length(s) + 1;
  auto* copy = static_cast<char*>(Memory::Alloc(size, 0, file, line, "String::Duplicate"));
  Memory::Copy(copy, s, size);
  return copy;
}

}  // namespace String

char* StringDuplicate(const char* s, const char* file, int line) { return String::Duplicate(s, file, line); }
