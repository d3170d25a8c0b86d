/*
 * Converts text byte by byte for markup, URLs and display, and hands random draws to one shared
 * generator. URL escaping and hex encoding write their digits through the same helper, so both
 * come out in lower case. EnsureTrailingChar also changes its caller's string; the other
 * conversions leave theirs alone.
 */
#include "base/InstallerStrings.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/InstallerStringsTesting.h"
#include "base/TextTemplates.h"
#include "System/Time/Random.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// Besides the bytes outside 0x21-0x7F: characters that a file URL cannot carry as they are.
constexpr std::string_view kURLEscapedCharacters = "%<>{}\"";

constexpr u64 kMegabyte = u64{1} << 20;
constexpr u64 kGigabyte = u64{1} << 30;

// What an archive's name is read into; the library keeps names much shorter.
constexpr u32 kArchiveNameSize = 1024;

// High half first: 0x2F is appended as "2f".
void AppendHexByte(std::string& text, unsigned char byte) {
  text += kHexDigits[byte >> 4];
  text += kHexDigits[byte & 0xF];
}

}  // namespace

// The main thread and the engine thread both draw working names from the core's one
// sequence.
u32 Random32() { return Random::Next(); }

void SeedRandom32ForTesting(u32 state) { Random::SetSeed(state); }

std::string ReplaceChar(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

std::string EnsureTrailingChar(std::string& text, char c) {
  // The empty test comes first because back() on an empty string is undefined.
  if (text.empty() || text.back() != c) text += c;
  return text;
}

std::string ToUpper(std::string text) {
  // The cast matters: toupper is undefined for negative values other than EOF, which a signed char
  // could give.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Works in one pass into a second string, so the '&' of an inserted entity is not escaped again.
std::string XMLEscape(std::string text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '"':
        escaped += "&quot;";
        break;
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string URLEscapePath(std::string text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Tested as an unsigned byte, so each byte of a multi-byte character is escaped by itself. A
    // space becomes "%20", and a '%' becomes "%25".
    if (byte < 0x21 || byte > 0x7F || kURLEscapedCharacters.find(c) != std::string_view::npos) {
      escaped += '%';
      AppendHexByte(escaped, byte);
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string HexEncode(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) AppendHexByte(text, static_cast<unsigned char>(c));
  return text;
}

// Empty fields count: in "a,,b" field 1 is empty and field 2 is "b".
std::string GetField(const char* text, char delimiter, unsigned index) {
  if (text == nullptr) return "";
  const char* field = text;
  for (; index > 0; --index) {
    while (*field != '\0' && *field != delimiter) ++field;
    if (*field == '\0') return "";
    ++field;
  }
  const char* end = field;
  while (*end != '\0' && *end != delimiter) ++end;
  return std::string(field, end);
}

std::string FormatSize(u64 bytes, bool dashIfZero) {
  if (dashIfZero && bytes == 0) return "--";
  // Dividing as double keeps the fraction: 1572864 bytes give 1.5.
  if (bytes < kGigabyte) return FormatLocalized("{%.1fMB}", static_cast<double>(bytes) / kMegabyte);
  return FormatLocalized("{%.1fGB}", static_cast<double>(bytes) / kGigabyte);
}

std::string GetArchiveDisplayName(VFileArchiveHandle archive) {
  if (archive == nullptr) return "<any>";
  char name[kArchiveNameSize];
  if (!VFileGetArchiveName(archive, name, sizeof name)) return "<unknown>";
  return name;
}
