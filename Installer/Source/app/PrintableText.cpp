/*
 * Cleans text in a single pass: PrintableText takes one code point at a time off the front with
 * DecodeUtf8, then drops it, blanks it or writes it back through AppendUtf8CodePoint. Each step
 * consumes at least one byte, so the loop ends on malformed input too.
 */
#include "app/PrintableText.h"

namespace {

struct SequenceForm {
  u8 leadMask;  // the bits of the lead byte that carry the value
  u32 length;
  u32 smallest;  // shorter forms of smaller values are overlong
};

constexpr u32 kLargestCodePoint = 0x10FFFF;
constexpr u32 kFirstSurrogate = 0xD800;
constexpr u32 kLastSurrogate = 0xDFFF;
constexpr u32 kDelete = 0x7F;
constexpr u32 kFirstC1 = 0x80;
constexpr u32 kLastC1 = 0x9F;

bool IsContinuation(char c) { return (static_cast<u8>(c) & 0xC0) == 0x80; }

bool IsControl(u32 c) { return c < 0x20 || c == kDelete || (c >= kFirstC1 && c <= kLastC1); }

}  // namespace

Utf8CodePoint DecodeUtf8(std::string_view text) {
  const u8 lead = static_cast<u8>(text[0]);
  if (lead < 0x80) return {lead, 1};
  SequenceForm form;
  if ((lead & 0xE0) == 0xC0) {
    form = {0x1F, 2, 0x80};
  } else if ((lead & 0xF0) == 0xE0) {
    form = {0x0F, 3, 0x800};
  } else if ((lead & 0xF8) == 0xF0) {
    form = {0x07, 4, 0x10000};
  } else {
    // A stray continuation byte or a lead of 0xF8 and above ends up here.
    return {kReplacementCharacter, 1};
  }
  if (text.size() < form.length) return {kReplacementCharacter, 1};
  u32 value = lead & form.leadMask;
  for (u32 i = 1; i < form.length; ++i) {
    if (!IsContinuation(text[i])) return {kReplacementCharacter, 1};
    // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82 and ends as
    // 0x20AC.
    value = (value << 6) | (static_cast<u8>(text[i]) & 0x3F);
  }
  // C0 80 has the right shape but gives 0, below the 0x80 that two bytes must reach, so it is
  // refused.
  if (value < form.smallest || value > kLargestCodePoint || (value >= kFirstSurrogate && value <= kLastSurrogate))
    return {kReplacementCharacter, 1};
  return {value, form.length};
}

void AppendUtf8CodePoint(std::string& out, u32 c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string PrintableText(std::string_view text, LineBreaks lineBreaks) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8CodePoint c = DecodeUtf8(text);
    text.remove_prefix(c.length);
    // Line breaks and tabs are tested before IsControl, which would otherwise drop them.
    if (c.value == '\r' || c.value == '\n') {
      // The LF of a CR LF pair is swallowed here, so the pair counts as one break.
      if (c.value == '\r' && !text.empty() && text[0] == '\n') text.remove_prefix(1);
      out += lineBreaks == LineBreaks::kKeep ? '\n' : ' ';
    } else if (c.value == '\t' || c.value == '\v' || c.value == '\f') {
      out += ' ';
    } else if (!IsControl(c.value)) {
      // A replaced byte grows to three, so the result can be longer than the space reserved.
      AppendUtf8CodePoint(out, c.value);
    }
  }
  return out;
}
