#include "Shared/VRegCompat/VRegEscape.h"
#include "System/String/String.h"

namespace VRegEscape {

namespace {

constexpr char kMark = '%';
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes that stand for themselves; '%' does only when doubled outside a run.
bool IsPlain(u8 byte) { return byte >= 0x20 && byte <= 0x7F && byte != kMark; }

void AppendHex(u8 byte, std::string* out) {
  out->push_back(kHexDigits[byte >> 4]);
  out->push_back(kHexDigits[byte & 0xF]);
}

}  // namespace

void Encode(const u8* data, u32 size, std::string* out) {
  bool inRun = false;
  for (u32 i = 0; i < size; ++i) {
    const u8 byte = data[i];
    if (!inRun) {
      if (byte == kMark) {
        out->append("%%");
      } else if (IsPlain(byte)) {
        out->push_back(static_cast<char>(byte));
      } else {
        out->push_back(kMark);
        AppendHex(byte, out);
        inRun = true;
      }
      continue;
    }
    // A plain byte just before another byte that needs hex stays in the run, so that
    // short gaps do not close and reopen it.
    const bool nextNeedsHex = i + 1 < size && !IsPlain(data[i + 1]);
    if (!IsPlain(byte) || nextNeedsHex) {
      AppendHex(byte, out);
    } else {
      out->push_back(kMark);
      out->push_back(static_cast<char>(byte));
      inRun = false;
    }
  }
  if (inRun) out->push_back(kMark);
}

void Decode(const char* text, u32 length, std::string* out) {
  u32 i = 0;
  while (i < length) {
    const char c = text[i++];
    if (c != kMark) {
      out->push_back(c);
      continue;
    }
    if (i < length && text[i] == kMark) {
      out->push_back(kMark);
      ++i;
      continue;
    }
    // A hex run up to the next '%' or the end of the line. A digit without its pair,
    // or anything that is not a digit, is dropped.
    while (i < length && text[i] != kMark) {
      const int high = String::HexDigitValue(text[i]);
      const int low = i + 1 < length ? String::HexDigitValue(text[i + 1]) : -1;
      if (high < 0 || low < 0) {
        ++i;
        continue;
      }
      out->push_back(static_cast<char>((high << 4) | low));
      i += 2;
    }
    if (i < length) ++i;  // the closing '%'
  }
}

}  // namespace VRegEscape
