#include "Packages/compression/Explode.h"

#include <array>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the bit reader loads input words little-endian");

namespace {

// ---- The format's fixed code tables ----------------------------------------------------------
//
// Each table is given by its code lengths; the codes themselves are canonical (shortest first,
// then by symbol) and the stream carries every code bit-inverted, first bit first. The decoder
// looks a code up by the next bits of the stream, so each table below is indexed by that many
// stream bits and built at compile time.

struct CodeEntry {
  u8 symbol;
  u8 length;  // bits the code takes from the stream
};

constexpr std::array<u8, 16> kLengthCodeLengths = {2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7};
constexpr std::array<u16, 16> kLengthBase = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
constexpr std::array<u8, 16> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

constexpr std::array<u8, 64> kDistanceCodeLengths = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

constexpr std::array<u8, 256> kLiteralCodeLengths = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12,  // 0x00
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  // 0x10
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,   // 0x20
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11,  // 0x30
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,   // 0x40
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,   // 0x50
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,   // 0x60
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12,  // 0x70
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x80
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x90
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xA0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xB0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xC0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xD0
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  // 0xE0
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xF0
};

constexpr u32 kLengthIndexBits = 7;
constexpr u32 kDistanceIndexBits = 8;
constexpr u32 kLiteralIndexBits = 13;

template <u32 kIndexBits, size_t kSymbols>
constexpr std::array<CodeEntry, (size_t{1} << kIndexBits)> BuildCodeTable(const std::array<u8, kSymbols>& lengths) {
  std::array<CodeEntry, (size_t{1} << kIndexBits)> table{};
  u32 code = 0;
  u32 previousLength = 0;
  for (u32 length = 1; length <= kIndexBits; ++length) {
    for (u32 symbol = 0; symbol < kSymbols; ++symbol) {
      if (lengths[symbol] != length) continue;
      if (previousLength != 0) code = (code + 1) << (length - previousLength);
      previousLength = length;
      u32 pattern = 0;  // the code as it appears in the stream, first bit lowest
      for (u32 i = 0; i < length; ++i) pattern |= (((code >> (length - 1 - i)) & 1) ^ 1) << i;
      for (u32 high = 0; high < (1u << (kIndexBits - length)); ++high)
        table[pattern | (high << length)] = CodeEntry{static_cast<u8>(symbol), static_cast<u8>(length)};
    }
  }
  return table;
}

// A complete code leaves no bit pattern undecodable, so the decoder never meets an invalid code.
template <u32 kIndexBits, size_t kSymbols>
constexpr bool IsCompleteCode(const std::array<u8, kSymbols>& lengths) {
  u32 kraft = 0;
  for (u8 length : lengths) {
    if (length == 0 || length > kIndexBits) return false;
    kraft += 1u << (kIndexBits - length);
  }
  return kraft == (1u << kIndexBits);
}

static_assert(IsCompleteCode<kLengthIndexBits>(kLengthCodeLengths));
static_assert(IsCompleteCode<kDistanceIndexBits>(kDistanceCodeLengths));
static_assert(IsCompleteCode<kLiteralIndexBits>(kLiteralCodeLengths));

constexpr auto kLengthTable = BuildCodeTable<kLengthIndexBits>(kLengthCodeLengths);
constexpr auto kDistanceTable = BuildCodeTable<kDistanceIndexBits>(kDistanceCodeLengths);
constexpr auto kLiteralTable = BuildCodeTable<kLiteralIndexBits>(kLiteralCodeLengths);

// ---- Decoder ---------------------------------------------------------------------------------

constexpr u32 kEndLength = 519;
constexpr u32 kShortCopyDistanceBits = 2;  // a copy of length 2 reaches back at most 256 bytes
constexpr u32 kMinDictionaryBits = 4;
constexpr u32 kMaxDictionaryBits = 6;

// The most bits one item can take: flag, length code, extra length bits, distance code and
// low distance bits. With that many buffered, an item decodes without looking at the input.
constexpr u32 kMaxItemBits = 1 + kLengthIndexBits + 8 + kDistanceIndexBits + kMaxDictionaryBits;
constexpr u32 kBitBufferBits = 64;
static_assert(kMaxItemBits + 8 <= kBitBufferBits);

// The window keeps the previous 4096 output bytes in front of the current ones, so that a
// copy's source is always a plain pointer behind its destination.
constexpr u32 kHistorySize = kExplodeWindowSize;
constexpr u32 kWindowEnd = kHistorySize + kExplodeWindowSize;
constexpr u32 kWideCopy = 16;  // copies of a distance this long or longer move this many bytes a step

// Not a result: the item decoded and the loop goes on.
constexpr int kContinue = 100;

struct Decoder {
  ExplodeInput input;
  void* inputContext;
  const u8* next;  // the current input piece
  u32 left;
  u64 bits;  // bits not yet used, first bit lowest; bits above `count` may hold later input
  u32 count;
  ExplodeOutput output;
  void* outputContext;
  u32 dictionaryBits;
  u32 position;       // where the next output byte goes in `window`
  bool nothingFlushed;  // distances are checked against the output until the first flush
  alignas(64) u8 window[kWindowEnd + kWideCopy];
};

// Adds bytes of the current piece to the bit buffer without asking for more input, which would
// be wrong when the bits that are already there are enough to finish the stream.
inline void TopUp(Decoder& d) {
  if (d.left >= sizeof(u64)) {
    u64 word;
    std::memcpy(&word, d.next, sizeof word);
    d.bits |= word << d.count;
    u32 bytes = (kBitBufferBits - 1 - d.count) >> 3;
    d.next += bytes;
    d.left -= bytes;
    d.count += bytes * 8;
    return;
  }
  while (d.left > 0 && d.count <= kBitBufferBits - 8) {
    d.bits |= static_cast<u64>(*d.next++) << d.count;
    d.count += 8;
    --d.left;
  }
}

// Takes one more byte, from the current piece or else from the input function.
inline bool PullByte(Decoder& d) {
  if (d.left == 0) {
    d.left = d.input(d.inputContext, &d.next);
    if (d.left == 0) return false;
  }
  d.bits |= static_cast<u64>(*d.next++) << d.count;
  d.count += 8;
  --d.left;
  return true;
}

inline void DropBits(Decoder& d, u32 n) {
  d.bits >>= n;
  d.count -= n;
}

// The next n bits (n <= 8) as a number, first bit lowest. kCareful: the buffer may hold fewer
// than n bits, and running out of input makes it return false.
template <bool kCareful>
inline bool GetBits(Decoder& d, u32 n, u32& value) {
  if constexpr (kCareful) {
    while (d.count < n)
      if (!PullByte(d)) return false;
  }
  value = static_cast<u32>(d.bits) & ((1u << n) - 1);
  DropBits(d, n);
  return true;
}

// The next symbol of a code table. A lookup made with fewer bits than the table's index is
// still right whenever the code it finds fits in the bits there are, since no code is a
// prefix of another.
template <bool kCareful, size_t kEntries>
inline bool Decode(Decoder& d, const std::array<CodeEntry, kEntries>& table, u32& symbol) {
  constexpr u32 kMask = static_cast<u32>(kEntries - 1);
  CodeEntry entry = table[static_cast<u32>(d.bits) & kMask];
  if constexpr (kCareful) {
    while (entry.length > d.count) {
      if (!PullByte(d)) return false;
      entry = table[static_cast<u32>(d.bits) & kMask];
    }
  }
  DropBits(d, entry.length);
  symbol = entry.symbol;
  return true;
}

int Flush(Decoder& d) {
  if (d.output(d.outputContext, d.window + kHistorySize, kExplodeWindowSize) != 0) return kExplodeOutputRefused;
  std::memcpy(d.window, d.window + kHistorySize, kExplodeWindowSize);
  d.position = kHistorySize;
  d.nothingFlushed = false;
  return kContinue;
}

int Copy(Decoder& d, u32 distance, u32 length) {
  if (d.nothingFlushed && distance > d.position - kHistorySize) return kExplodeDistanceTooFar;
  for (;;) {
    u32 room = kWindowEnd - d.position;
    u32 chunk = length < room ? length : room;
    u8* to = d.window + d.position;
    const u8* from = to - distance;
    if (distance >= kWideCopy) {
      // May write up to kWideCopy - 1 bytes past the chunk: those places are not history.
      for (u32 i = 0; i < chunk; i += kWideCopy) std::memcpy(to + i, from + i, kWideCopy);
    } else if (distance == 1) {
      std::memset(to, *from, chunk);
    } else {
      for (u32 i = 0; i < chunk; ++i) to[i] = from[i];  // overlapping: repeats the last bytes
    }
    d.position += chunk;
    length -= chunk;
    if (d.position == kWindowEnd && Flush(d) != kContinue) return kExplodeOutputRefused;
    if (length == 0) return kContinue;
  }
}

template <bool kCareful, bool kCodedLiterals>
inline int DecodeItem(Decoder& d) {
  u32 flag;
  if (!GetBits<kCareful>(d, 1, flag)) return kExplodeInputEnded;
  if (flag == 0) {
    u32 literal;
    bool decoded = kCodedLiterals ? Decode<kCareful>(d, kLiteralTable, literal) : GetBits<kCareful>(d, 8, literal);
    if (!decoded) return kExplodeInputEnded;
    d.window[d.position++] = static_cast<u8>(literal);
    return d.position == kWindowEnd ? Flush(d) : kContinue;
  }

  u32 symbol;
  u32 extra;
  if (!Decode<kCareful>(d, kLengthTable, symbol) || !GetBits<kCareful>(d, kLengthExtraBits[symbol], extra))
    return kExplodeInputEnded;
  u32 length = kLengthBase[symbol] + extra;
  if (length == kEndLength) return kExplodeOk;

  u32 lowBits = length == 2 ? kShortCopyDistanceBits : d.dictionaryBits;
  u32 high;
  u32 low;
  if (!Decode<kCareful>(d, kDistanceTable, high) || !GetBits<kCareful>(d, lowBits, low)) return kExplodeInputEnded;
  return Copy(d, (high << lowBits) + low + 1, length);
}

template <bool kCodedLiterals>
int DecodeItems(Decoder& d) {
  for (;;) {
    if (d.count < kMaxItemBits) TopUp(d);
    int status = d.count >= kMaxItemBits ? DecodeItem<false, kCodedLiterals>(d) : DecodeItem<true, kCodedLiterals>(d);
    if (status != kContinue) return status;
  }
}

int DecodeStream(Decoder& d) {
  u32 literalMode;
  if (!GetBits<true>(d, 8, literalMode)) return kExplodeInputEnded;
  if (literalMode > 1) return kExplodeBadLiteralMode;
  u32 dictionaryBits;
  if (!GetBits<true>(d, 8, dictionaryBits)) return kExplodeInputEnded;
  if (dictionaryBits < kMinDictionaryBits || dictionaryBits > kMaxDictionaryBits) return kExplodeBadDictionarySize;
  d.dictionaryBits = dictionaryBits;
  return literalMode == 1 ? DecodeItems<true>(d) : DecodeItems<false>(d);
}

}  // namespace

int Explode(ExplodeInput input, void* inputContext, ExplodeOutput output, void* outputContext) {
  Decoder d;  // the window is left uninitialised: nothing is read before it is written
  d.input = input;
  d.inputContext = inputContext;
  d.next = nullptr;
  d.left = 0;
  d.bits = 0;
  d.count = 0;
  d.output = output;
  d.outputContext = outputContext;
  d.dictionaryBits = 0;
  d.position = kHistorySize;
  d.nothingFlushed = true;

  int result = DecodeStream(d);
  // What is still in the window goes out on errors too; a refusal there matters only to a
  // decode that would otherwise have succeeded.
  if (result != kExplodeOutputRefused && d.position > kHistorySize) {
    u32 pending = d.position - kHistorySize;
    if (d.output(d.outputContext, d.window + kHistorySize, pending) != 0 && result == kExplodeOk)
      result = kExplodeOutputRefused;
  }
  return result;
}
