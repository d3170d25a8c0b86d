// A test-only writer of DCL implode streams: the system has no encoder, so tests and the
// benchmark make their streams with this. Its code tables are derived here on their own, by
// the format's "stored form" rule, so that a mistake in the decoder's tables cannot hide
// behind the same mistake in the writer.
//
// The writer also keeps the output that a correct decoder must produce for what it wrote.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace implode_test {

struct StreamCode {
  uint32_t bits = 0;  // stream order: first bit lowest
  uint32_t length = 0;
};

// Stored form: the first code of the shortest length is all ones; the next code of the same
// length is the previous one minus 1; a length k bits longer takes the previous code minus 1
// followed by k one bits. Codes here are written as numbers, first stream bit highest.
template <size_t N>
std::array<StreamCode, N> StoredFormCodes(const std::array<uint8_t, N>& lengths) {
  std::array<StreamCode, N> codes{};
  uint32_t previous = 0;
  uint32_t previousLength = 0;
  for (uint32_t length = 1; length <= 16; ++length) {
    for (size_t symbol = 0; symbol < N; ++symbol) {
      if (lengths[symbol] != length) continue;
      uint32_t value;
      if (previousLength == 0) {
        value = (1u << length) - 1;
      } else {
        value = previous - 1;
        for (uint32_t k = previousLength; k < length; ++k) value = (value << 1) | 1;
      }
      previous = value;
      previousLength = length;
      uint32_t streamBits = 0;
      for (uint32_t i = 0; i < length; ++i) streamBits |= ((value >> (length - 1 - i)) & 1) << i;
      codes[symbol] = {streamBits, length};
    }
  }
  return codes;
}

// The code's bits in stream order as text of '0' and '1', as the format's tables print them.
inline std::string CodeText(StreamCode code) {
  std::string text;
  for (uint32_t i = 0; i < code.length; ++i) text += ((code.bits >> i) & 1) ? '1' : '0';
  return text;
}

inline const std::array<StreamCode, 16>& LengthCodes() {
  static const auto codes = StoredFormCodes<16>({2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7});
  return codes;
}

inline const std::array<StreamCode, 64>& DistanceCodes() {
  static const auto codes = [] {
    std::array<uint8_t, 64> lengths{};
    for (size_t s = 0; s < 64; ++s) lengths[s] = s == 0 ? 2 : s <= 2 ? 4 : s <= 6 ? 5 : s <= 21 ? 6 : s <= 47 ? 7 : 8;
    return StoredFormCodes(lengths);
  }();
  return codes;
}

inline const std::array<StreamCode, 256>& LiteralCodes() {
  // Row = high nibble of the byte, column = low nibble.
  static const char* const kRows[16] = {
      "11 12 12 12 12 12 12 12 12 8 7 12 12 7 12 12",     "12 12 12 12 12 12 12 12 12 12 13 12 12 12 12 12",
      "4 10 8 12 10 12 10 8 7 7 8 9 7 6 7 8",             "7 6 7 7 7 7 8 7 7 8 8 12 11 7 9 11",
      "12 6 7 6 6 5 7 8 8 6 11 9 6 7 6 6",               "7 11 6 6 6 7 9 8 9 9 11 8 11 9 12 8",
      "12 5 6 6 6 5 6 6 6 5 11 7 5 6 5 5",               "6 10 5 5 5 5 8 7 8 8 10 11 11 12 12 12",
      "13 13 13 13 13 13 13 13 13 13 13 13 13 13 13 13", "13 13 13 13 13 13 13 13 13 13 13 13 13 13 13 13",
      "13 13 13 13 13 13 13 13 13 13 13 13 13 13 13 13", "12 12 12 12 12 12 12 12 12 12 12 12 12 12 12 12",
      "12 12 12 12 12 12 12 12 12 12 12 12 12 12 12 12", "12 12 12 12 12 12 12 12 12 12 12 12 12 12 12 12",
      "13 12 13 13 13 12 13 13 13 12 13 13 13 13 12 13", "13 13 12 12 12 13 13 13 13 13 13 13 13 13 13 13",
  };
  static const auto codes = [] {
    std::array<uint8_t, 256> lengths{};
    for (size_t row = 0; row < 16; ++row) {
      const char* p = kRows[row];
      for (size_t column = 0; column < 16; ++column) {
        uint32_t value = 0;
        while (*p == ' ') ++p;
        while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint32_t>(*p++ - '0');
        lengths[row * 16 + column] = static_cast<uint8_t>(value);
      }
    }
    return StoredFormCodes(lengths);
  }();
  return codes;
}

constexpr uint32_t kLengthBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
constexpr uint32_t kLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr uint32_t kLongestCopy = 518;
constexpr uint32_t kShortCopyReach = 256;

inline uint32_t CopyReach(uint32_t dictionaryBits) { return 64u << dictionaryBits; }

class ImplodeWriter {
 public:
  // Writes the two header bytes as given, legal or not.
  ImplodeWriter(uint8_t literalMode, uint8_t dictionaryBits) : mode_(literalMode), dictionaryBits_(dictionaryBits) {
    bytes_ = {literalMode, dictionaryBits};
  }

  void Bits(uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      if (bitCount_ == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1) << bitCount_);
      bitCount_ = (bitCount_ + 1) & 7;
    }
  }

  void Code(StreamCode code) { Bits(code.bits, code.length); }

  void Literal(uint8_t byte) {
    Bits(0, 1);
    if (mode_ == 1)
      Code(LiteralCodes()[byte]);
    else
      Bits(byte, 8);
    expected_.push_back(byte);
  }

  void Literals(const std::string& text) {
    for (char c : text) Literal(static_cast<uint8_t>(c));
  }

  // Any length 2..518 and distance the header allows; the expected output is only kept
  // right for distances that reach back into it.
  void Copy(uint32_t length, uint32_t distance) {
    assert(length >= 2 && length <= kLongestCopy);
    Length(length);
    uint32_t lowBits = length == 2 ? 2 : dictionaryBits_;
    assert(distance >= 1 && distance <= (64u << lowBits));
    Code(DistanceCodes()[(distance - 1) >> lowBits]);
    Bits((distance - 1) & ((1u << lowBits) - 1), lowBits);
    for (uint32_t i = 0; i < length; ++i)
      expected_.push_back(distance <= expected_.size() ? expected_[expected_.size() - distance] : 0);
  }

  // The end code; the rest of the last byte stays zero.
  void End() { Length(kLongestCopy + 1); }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  const std::vector<uint8_t>& Expected() const { return expected_; }

 private:
  void Length(uint32_t length) {
    Bits(1, 1);
    uint32_t symbol = 15;
    while (symbol > 0 && !(length >= kLengthBase[symbol] && length < kLengthBase[symbol] + (1u << kLengthExtra[symbol])))
      --symbol;
    Code(LengthCodes()[symbol]);
    Bits(length - kLengthBase[symbol], kLengthExtra[symbol]);
  }

  uint8_t mode_;
  uint8_t dictionaryBits_;
  uint32_t bitCount_ = 0;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> expected_;
};

// A greedy compressor over hash chains, good enough to make large realistic streams.
// maxChain bounds the candidates tried at each position.
inline std::vector<uint8_t> ImplodeCompress(const uint8_t* data, size_t size, uint8_t literalMode,
                                            uint8_t dictionaryBits, uint32_t maxChain = 16) {
  ImplodeWriter writer(literalMode, dictionaryBits);
  const size_t reach = CopyReach(dictionaryBits);
  constexpr size_t kHashSize = 1 << 15;
  constexpr size_t kNone = SIZE_MAX;
  std::vector<size_t> head(kHashSize, kNone);
  std::vector<size_t> chain(size, kNone);
  std::vector<size_t> lastPair(1 << 16, kNone);
  auto hash3 = [&](size_t i) {
    return ((static_cast<uint32_t>(data[i]) << 10) ^ (static_cast<uint32_t>(data[i + 1]) << 5) ^ data[i + 2]) &
           (kHashSize - 1);
  };
  auto insert = [&](size_t i) {
    if (i + 2 < size) {
      size_t h = hash3(i);
      chain[i] = head[h];
      head[h] = i;
    }
    if (i + 1 < size) lastPair[(static_cast<size_t>(data[i]) << 8) | data[i + 1]] = i;
  };

  size_t i = 0;
  while (i < size) {
    size_t bestLength = 0;
    size_t bestDistance = 0;
    if (i + 2 < size) {
      uint32_t tries = maxChain;
      for (size_t candidate = head[hash3(i)]; candidate != kNone && i - candidate <= reach && tries-- > 0;
           candidate = chain[candidate]) {
        size_t length = 0;
        size_t limit = std::min<size_t>(kLongestCopy, size - i);
        while (length < limit && data[candidate + length] == data[i + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = i - candidate;
          if (length == limit) break;
        }
      }
    }
    if (bestLength < 3 && i + 1 < size) {
      size_t candidate = lastPair[(static_cast<size_t>(data[i]) << 8) | data[i + 1]];
      if (candidate != kNone && i - candidate <= kShortCopyReach) {
        bestLength = 2;
        bestDistance = i - candidate;
      } else {
        bestLength = 0;
      }
    }
    if (bestLength >= 2) {
      writer.Copy(static_cast<uint32_t>(bestLength), static_cast<uint32_t>(bestDistance));
      for (size_t k = 0; k < bestLength; ++k) insert(i + k);
      i += bestLength;
    } else {
      writer.Literal(data[i]);
      insert(i);
      ++i;
    }
  }
  writer.End();
  return writer.Bytes();
}

}  // namespace implode_test
