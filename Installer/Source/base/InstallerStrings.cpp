#include "base/InstallerStrings.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string_view>

#include "base/InstallerStringsTesting.h"
#include "base/TextTemplates.h"
#include "System/Time/Time.h"

namespace {

constexpr u32 kRandomMultiplier = 1103515245;
constexpr u32 kRandomIncrement = 12345;

// One state for the process. The main thread and the engine thread both draw from it, and
// their values name working files, so every call claims its two steps with a
// compare-exchange: no two callers can step from the same state.
std::atomic<u32> randomState{Time::GetMilliseconds()};

u32 RandomStep(u32 state) { return state * kRandomMultiplier + kRandomIncrement; }

constexpr char kHexDigits[] = "0123456789abcdef";
// Besides the bytes outside 0x21-0x7F: characters that a file URL cannot carry as they are.
constexpr std::string_view kURLEscapedCharacters = "%<>{}\"";

constexpr u64 kMegabyte = u64{1} << 20;
constexpr u64 kGigabyte = u64{1} << 30;

// What an archive's name is read into; the library keeps names much shorter.
constexpr u32 kArchiveNameSize = 1024;

void AppendHexByte(std::string& text, unsigned char byte) {
  text += kHexDigits[byte >> 4];
  text += kHexDigits[byte & 0xF];
}

}  // namespace

u32 Random32() {
  u32 state = randomState.load(std::memory_order_relaxed);
  u32 first;
  u32 second;
  do {
    first = RandomStep(state);
    second = RandomStep(first);
  } while (!randomState.compare_exchange_weak(state, second, std::memory_order_relaxed));
  // The low bits of this generator are weak: the value takes the high halves of both steps.
  return (first & 0xFFFF0000u) | (second >> 16);
}

void SeedRandom32ForTesting(u32 state) { randomState.store(state, std::memory_order_relaxed); }

std::string ReplaceChar(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

std::string EnsureTrailingChar(std::string& text, char c) {
  if (text.empty() || text.back() != c) text += c;
  return text;
}

std::string ToUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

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
  if (bytes < kGigabyte) return FormatLocalized("{%.1fMB}", static_cast<double>(bytes) / kMegabyte);
  return FormatLocalized("{%.1fGB}", static_cast<double>(bytes) / kGigabyte);
}

std::string GetArchiveDisplayName(VFileArchiveHandle archive) {
  if (archive == nullptr) return "<any>";
  char name[kArchiveNameSize];
  if (!VFileGetArchiveName(archive, name, sizeof name)) return "<unknown>";
  return name;
}
