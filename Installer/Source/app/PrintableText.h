// Texts that come from files, archives and tables on their way to a terminal or to the
// desktop: nothing in them may move a cursor, change colours or hide what follows, and
// everything that receives them expects UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "System/Types.h"

constexpr u32 kReplacementCharacter = 0xFFFD;

struct Utf8CodePoint {
  u32 value;
  u32 length;  // in bytes, at least 1
};

// The code point at the start of a non-empty text. A byte that does not begin a
// well-formed sequence (overlong forms and surrogates included) decodes as
// kReplacementCharacter, one byte long.
Utf8CodePoint DecodeUtf8(std::string_view text);
// Appends the UTF-8 form of a code point (at most U+10FFFF).
void AppendUtf8CodePoint(std::string& out, u32 value);

// A line break is LF, CR LF or CR.
enum class LineBreaks {
  kKeep,      // each becomes LF
  kToBlanks,  // each becomes one blank
};

// The text with its control characters (C0, DEL and C1) removed, tabs and the other
// blank-like controls turned into blanks, line breaks as asked, and every byte that is
// not well-formed UTF-8 turned into U+FFFD.
std::string PrintableText(std::string_view text, LineBreaks lineBreaks);
