/*
 * Turns the raw bytes of a terminal into Key values one byte at a time, keeping whatever is
 * incomplete in pending_. That buffer is empty, or holds an escape sequence that starts with ESC,
 * or the first bytes of a UTF-8 character, and FeedByte tells these apart by its first byte.
 * Nothing else carries over between calls, so input may be split at any point. A lone ESC waits
 * there until another byte or Flush settles it.
 */
#include "app/TerminalFrontEndKeys.h"

namespace {

constexpr char kEscapeByte = 0x1B;
constexpr char kInterruptByte = 0x03;
constexpr char kBackspaceByte = 0x08;
constexpr char kTabByte = 0x09;
constexpr char kClearLineByte = 0x15;
constexpr char kDeleteByte = 0x7F;
// Longer than any sequence of a key we know; a longer one is noise.
constexpr size_t kLongestSequence = 16;

// '[' itself lies in this range, so FeedByte stores the second byte of a sequence without asking
// here.
bool IsFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

// A plain char may be signed; unsigned values keep the comparison with 0x80 right for non-ASCII
// bytes.
u8 Byte(char c) { return static_cast<u8>(c); }

// The bytes of a UTF-8 character that begins with lead; 0 for a byte that begins none.
size_t CharacterLength(char lead) {
  const u8 b = Byte(lead);
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

// A complete sequence: ESC '[' parameters final, or ESC 'O' final.
bool KeyOfSequence(const std::string& sequence, Key::Kind* kind) {
  const char final = sequence.back();
  // Needs at least three bytes, or the length wraps round; FeedByte ends a sequence only after its
  // third. ESC "[5~" gives the parameters "5" and the final '~'.
  const std::string parameters = sequence.substr(2, sequence.size() - 3);
  if (parameters.empty()) {
    switch (final) {
      case 'A': *kind = Key::kUp; return true;
      case 'B': *kind = Key::kDown; return true;
      case 'H': *kind = Key::kHome; return true;
      case 'F': *kind = Key::kEnd; return true;
      default: return false;
    }
  }
  if (final != '~' || sequence[1] != '[') return false;
  if (parameters == "1" || parameters == "7") *kind = Key::kHome;
  else if (parameters == "4" || parameters == "8") *kind = Key::kEnd;
  else if (parameters == "5") *kind = Key::kPageUp;
  else if (parameters == "6") *kind = Key::kPageDown;
  else return false;
  return true;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::vector<Key>* keys) {
  for (char byte : bytes) FeedByte(byte, keys);
}

void KeyDecoder::FeedByte(char byte, std::vector<Key>* keys) {
  if (!pending_.empty() && pending_[0] == kEscapeByte) {
    if (pending_.size() == 1) {
      if (byte == '[' || byte == 'O') {
        pending_ += byte;
        return;
      }
      // Escape followed by anything else (Alt and a letter, or two presses): the Escape
      // key, then the byte on its own.
      pending_.clear();
      keys->push_back({Key::kEscape, ""});
      // With pending_ cleared, the byte is read afresh: a second ESC becomes pending in its turn.
      FeedByte(byte, keys);
      return;
    }
    pending_ += byte;
    // ESC 'O' takes exactly one more byte, whatever it is.
    const bool ends = pending_[1] == 'O' ? true : IsFinalByte(byte);
    if (ends || pending_.size() >= kLongestSequence) EndSequence(keys);
    return;
  }
  if (!pending_.empty()) {
    // Inside a UTF-8 character.
    if ((Byte(byte) & 0xC0) != 0x80) {
      // The broken character is dropped, but the byte that broke it still counts, so an Enter here
      // is not lost.
      pending_.clear();
      FeedByte(byte, keys);
      return;
    }
    pending_ += byte;
    if (pending_.size() == CharacterLength(pending_[0])) {
      keys->push_back({Key::kCharacter, pending_});
      pending_.clear();
    }
    return;
  }
  switch (byte) {
    case kEscapeByte: pending_ = byte; return;
    case '\r':
    case '\n': keys->push_back({Key::kEnter, ""}); return;
    case kInterruptByte: keys->push_back({Key::kInterrupt, ""}); return;
    case kBackspaceByte:
    case kDeleteByte: keys->push_back({Key::kBackspace, ""}); return;
    case kTabByte: keys->push_back({Key::kTab, ""}); return;
    case kClearLineByte: keys->push_back({Key::kClearLine, ""}); return;
    default: break;
  }
  if (Byte(byte) < 0x20) return;
  const size_t length = CharacterLength(byte);
  if (length == 1) {
    keys->push_back({Key::kCharacter, std::string(1, byte)});
  } else if (length > 1) {
    // A stray continuation byte has length 0 and is dropped; only a lead byte waits for more.
    pending_ = byte;
  }
}

void KeyDecoder::EndSequence(std::vector<Key>* keys) {
  Key::Kind kind;
  // The length limit can end a sequence on a byte that is not final, so that is checked again.
  if (IsFinalByte(pending_.back()) && KeyOfSequence(pending_, &kind)) keys->push_back({kind, ""});
  pending_.clear();
}

void KeyDecoder::Flush(std::vector<Key>* keys) {
  if (pending_.size() == 1 && pending_[0] == kEscapeByte) keys->push_back({Key::kEscape, ""});
  pending_.clear();
}
