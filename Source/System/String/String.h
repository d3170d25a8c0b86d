// Bounded C-string operations. Every one accepts null pointers, never writes past the
// size it is given and always terminates what it writes. Case folding is ASCII only.
#pragma once

#include <cstdarg>

#include "System/Types.h"

namespace String {

// The bound that callers of FindChar and FindLastChar pass when they want none.
constexpr u32 kNoLimit = 0x7FFFFFFF;

// The value of a hexadecimal digit of either case, or -1 for any other character.
constexpr i32 HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

u32 Length(const char* s);
bool Equal(const char* a, const char* b);
bool EqualN(const char* a, const char* b, u32 n);
bool EqualI(const char* a, const char* b);
bool EqualNI(const char* a, const char* b, u32 n);
i32 CompareI(const char* a, const char* b);

u32 Copy(char* dst, const char* src, u32 dstSize);
u32 Append(char* dst, const char* src, u32 dstSize);

char* FindChar(const char* s, char c, u32 maxLen);
char* FindLastChar(const char* s, char c, u32 maxLen);

const char* Replace(const char* src, char* dst, u32 dstSize, const char* needle, const char* replacement);

// printf that also takes the "%I64" form of 64-bit conversions.
i32 FormatV(char* dst, u32 dstSize, const char* format, va_list arguments);
i32 Format(char* dst, u32 dstSize, const char* format, ...);

char* Duplicate(const char* s);
char* Duplicate(const char* s, const char* file, i32 line);

}  // namespace String

// The strdup shape, for C sources compiled against the core's allocator.
extern "C" char* StringDuplicate(const char* s, const char* file, int line);
