/*
 * Pins down the byte format of the zero-run coder in both directions, then runs random round trips
 * and random blocks through it. Small builders compose inputs and expected blocks by hand, and
 * Encode runs the compressor with ample room for the format table and the round trip alike. The
 * length argument goes in as the capacity and comes back as the number of bytes produced. Tests
 * that limit the output allocate eight bytes more than they state, filled with 0xEE, so a changed
 * byte there reveals a write past the capacity.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Packages/compression/Compression.h"

namespace {

using Bytes = std::vector<u8>;

// Parentheses pick the fill constructor; braces would build a two-byte vector of count and value.
Bytes Repeat(u32 count, u8 value) { return Bytes(count, value); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Starting from 1 the values run 1 to 200 and repeat, so no zero appears and the whole stretch
// must be coded as literals.
Bytes Ascending(u32 count, u8 first) {
  Bytes bytes(count);
  for (u32 i = 0; i < count; ++i) bytes[i] = static_cast<u8>(first + i % 200);
  return bytes;
}

// The encoding with a capacity that never limits it.
Bytes Encode(const Bytes& input) {
  Bytes out(input.size() * 2 + 16);
  u32 length = static_cast<u32>(out.size());
  // Starts nonzero so that the check for 0 proves the call wrote it.
  u32 extra = 1;
  // EXPECT rather than ASSERT, because a fatal assertion can't return from a function that yields
  // a value.
  EXPECT_TRUE(Compression::CompressSparse(out.data(), &length, input.data(),
                                          static_cast<u32>(input.size()), &extra, 0));
  EXPECT_EQ(extra, 0u);
  out.resize(length);
  return out;
}

// The stated length is the uncompressed size, most significant byte first: 134 becomes 00 00 00
// 86.
Bytes Header(u32 length) {
  return {static_cast<u8>(length >> 24), static_cast<u8>(length >> 16),
          static_cast<u8>(length >> 8), static_cast<u8>(length)};
}

struct EncodingCase {
  const char* name;
  Bytes input;
  Bytes expected;
};

TEST(SparseCoder, EncodesRunsAsTheFormatDefines) {
  const Bytes ascending130 = Ascending(130, 1);
  // One literal more than a run can hold. With zeros behind them the odd byte goes first and the
  // full 128 second, while the 130 literals that end their input put the 128 first.
  const Bytes ascending129 = Ascending(129, 1);
  Bytes zeros4096;
  // 31 full runs of 130 zeros make 4030; the remaining 66 take a final 0x3F, which is 63 + 3.
  for (int i = 0; i < 31; ++i) zeros4096.push_back(0x7F);
  zeros4096.push_back(0x3F);
  // A control byte with the high bit set brings (byte & 0x7F) + 1 literals, so 0x83 is followed by
  // four; with the bit clear it means byte + 3 zeros, so 0x01 is four. A run of 131 is split 3 +
  // 128 because taking 130 first would leave one zero, too few for a code. The last run may claim
  // more than remains, as 0xFF does for one byte, since decoding stops at the header's length.
  const EncodingCase cases[] = {
      {"mixed with short zero gaps",
       {0x41, 0, 0, 0x42, 0, 0, 0, 0, 0x43},
       Join({Header(9), {0x83, 0x41, 0, 0, 0x42}, {0x01}, {0xFF, 0x43}})},
      {"130 literals", ascending130,
       Join({Header(130),
             {0xFF},
             Bytes(ascending130.begin(), ascending130.begin() + 128),
             {0x81},
             Bytes(ascending130.begin() + 128, ascending130.end())})},
      {"129 literals then 5 zeros", Join({ascending129, Repeat(5, 0)}),
       Join({Header(134),
             {0x80, ascending129[0]},
             {0xFF},
             Bytes(ascending129.begin() + 1, ascending129.end()),
             {0x02}})},
      {"3 zeros", Repeat(3, 0), Join({Header(3), {0x7F}})},
      {"10 zeros", Repeat(10, 0), Join({Header(10), {0x07}})},
      {"4096 zeros", Repeat(4096, 0), Join({Header(4096), zeros4096})},
      {"zero run of 131 splits off 3", Join({{9}, Repeat(131, 0), {9}}),
       Join({Header(133), {0x80, 9}, {0x00}, {0x7D}, {0xFF, 9}})},
      {"zero run of 134 splits off 130", Join({{9}, Repeat(134, 0), {9}}),
       Join({Header(136), {0x80, 9}, {0x7F}, {0x01}, {0xFF, 9}})},
      {"literal tail of three", {0, 0, 0, 0, 5, 0, 6}, Join({Header(7), {0x01}, {0xFF, 5, 0, 6}})},
      {"two trailing zeros", {7, 8, 9, 10, 0, 0}, Join({Header(6), {0x83, 7, 8, 9, 10}, {0x7F}})},
      {"empty", {}, Header(0)},
  };
  for (const EncodingCase& c : cases) {
    EXPECT_EQ(Encode(c.input), c.expected) << c.name;
  }
}

TEST(SparseCoder, OutputStaysBelowTheCapacity) {
  const Bytes input = Join({{0x41, 0, 0, 0x42}, Repeat(4, 0), {0x43}});
  const u32 encoded = static_cast<u32>(Encode(input).size());  // 12
  // Capacity one above the encoded length fits; equal to it is no gain.
  for (u32 capacity = 0; capacity <= encoded + 1; ++capacity) {
    // The vector is never empty, even at capacity 0, and the guard begins right at the capacity.
    Bytes out(capacity + 8, 0xEE);
    u32 length = capacity;
    u32 extra = 0;
    const bool gained = Compression::CompressSparse(out.data(), &length, input.data(),
                                                    static_cast<u32>(input.size()), &extra, 0);
    EXPECT_EQ(gained, capacity > encoded) << capacity;
    // A refusal must leave the caller's capacity in length.
    EXPECT_EQ(length, gained ? encoded : capacity) << capacity;
    for (u32 i = capacity; i < out.size(); ++i)
      ASSERT_EQ(out[i], 0xEE) << "wrote past " << capacity;
  }
}

// One block, the room offered for it and the outcome; capacity may exceed the stated length, which
// shows that the header and not the buffer ends the output.
struct DecodingCase {
  const char* name;
  Bytes block;
  u32 capacity;
  bool ok;
  Bytes expected;  // the produced bytes when ok
};

TEST(SparseCoder, DecodesCuttingRunsAtTheStatedLength) {
  // Ending early is accepted once a run has produced something: 0x85 promises six literals, but
  // the two present are kept and reported. Blocks with no run, an incomplete header or a stated
  // length above the capacity are refused.
  const DecodingCase cases[] = {
      {"zero run cut at 10", Join({Header(10), {0x7F}}), 10, true, Repeat(10, 0)},
      {"literal run cut at the stated length",
       Join({Header(2), {0x82, 1, 2, 3}}),
       16,
       true,
       {1, 2}},
      {"literal run cut by the end of input", Join({Header(6), {0x85, 1, 2}}), 16, true, {1, 2}},
      {"stream stopping short reports what it wrote", Join({Header(10), {0x01}}), 10, true,
       Repeat(4, 0)},
      {"header alone", Join({Header(3)}), 10, false, {}},
      {"shorter than a header", {0, 0, 0}, 10, false, {}},
      {"stated length above the capacity", Join({Header(11), {0x7F}}), 10, false, {}},
      {"runs after the stated length are ignored", Join({Header(3), {0x00, 0x80, 9, 0x7F}}), 16,
       true, Repeat(3, 0)},
  };
  for (const DecodingCase& c : cases) {
    Bytes out(c.capacity + 8, 0xEE);
    u32 length = c.capacity;
    const bool ok = Compression::DecompressSparse(out.data(), &length, c.block.data(),
                                                  static_cast<u32>(c.block.size()));
    ASSERT_EQ(ok, c.ok) << c.name;
    for (u32 i = c.capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << c.name;
    // After a refusal only the guard bytes are checked; length and the buffer's contents are left
    // open.
    if (!ok) continue;
    ASSERT_EQ(length, c.expected.size()) << c.name;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), c.expected) << c.name;
  }
}

TEST(SparseCoder, RandomInputsRoundTrip) {
  // A fixed seed lets a failing round be run again.
  std::mt19937 generator(7);
  for (int round = 0; round < 2000; ++round) {
    // A header alone is not a block, so the input is never empty.
    const u32 size = generator() % 700 + 1;
    Bytes input(size);
    // Runs of zeros of every length between stretches of literals, so that every
    // split rule and tail form comes up.
    for (u32 i = 0; i < size;) {
      // About one run in four may reach 300, well past the 130 zeros one code can hold; the others
      // stay within 6, around the minimum of three. The min keeps the last run inside the input.
      const u32 run = std::min<u32>(size - i, generator() % (generator() % 4 == 0 ? 300 : 6) + 1);
      const bool zero = generator() % 2 == 0;
      for (u32 j = 0; j < run; ++j)
        input[i + j] = zero ? 0 : static_cast<u8>(generator() % 255 + 1);
      i += run;
    }
    const Bytes encoded = Encode(input);
    Bytes decoded(size + 8, 0xEE);
    // The capacity equals the stated length exactly, the tightest room that can succeed.
    u32 length = size;
    ASSERT_TRUE(Compression::DecompressSparse(decoded.data(), &length, encoded.data(),
                                              static_cast<u32>(encoded.size())));
    ASSERT_EQ(length, size);
    ASSERT_EQ(Bytes(decoded.begin(), decoded.begin() + size), input) << "round " << round;
  }
}

TEST(SparseCoder, HostileBlocksStayInsideTheBuffers) {
  std::mt19937 generator(11);
  for (int round = 0; round < 5000; ++round) {
    // At least five bytes, so a run follows the header.
    Bytes block(generator() % 64 + 5);
    for (u8& byte : block) byte = static_cast<u8>(generator());
    const u32 capacity = generator() % 300;
    // Set after the random fill. The stated length then falls in 0 to 511 against a capacity of 0
    // to 299, so both accepted and refused headers occur; a fully random one would nearly always
    // be too large.
    block[0] = block[1] = 0;
    block[2] = static_cast<u8>(generator() % 2);
    Bytes out(capacity + 8, 0xEE);
    u32 length = capacity;
    if (Compression::DecompressSparse(out.data(), &length, block.data(),
                                      static_cast<u32>(block.size()))) {
      ASSERT_LE(length, capacity);
    }
    for (u32 i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
  }
}

}  // namespace
