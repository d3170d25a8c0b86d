/*
 * Checks Compression::Compress and Compression::Decompress against fixed blocks, round trips,
 * damaged data and overlapping buffers. A block is either the input stored as it is, or a mask
 * byte naming the methods followed by their output; a block as long as the expected size counts as
 * stored. Test data from seeded generators passes through the Compress and Decompress helpers,
 * which put 0xEE guard bytes behind the buffers and check them after the call. The implode cases
 * build their blocks with the test writer, because Compress stores data rather than imploding it.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Packages/compression/Compression.h"
#include "Support/ImplodeWriter.h"
#include "Support/WordText.h"

namespace {

using Bytes = std::vector<u8>;
using Entries = std::vector<VFileCompressionEntry>;

constexpr u32 kSector = 4096;

Bytes Random(u32 count, u32 seed) {
  std::mt19937 generator(seed);
  Bytes bytes(count);
  for (u8& byte : bytes) byte = static_cast<u8>(generator());
  return bytes;
}

// Text and zero runs: sparse gains and leaves work for zlib.
Bytes Mixed(u32 count, u32 seed) {
  Bytes bytes = WordText(count, seed);
  // The strict bound keeps the last run inside the vector. With 4096 bytes the runs start at 0,
  // 700, 1400, 2100, 2800 and 3500, which makes 1200 zeros; a run at 4200 would not fit.
  for (u32 i = 0; i + 200 < count; i += 700)
    std::fill(bytes.begin() + i, bytes.begin() + i + 200, 0);
  return bytes;
}

// A random stretch repeated further back than zlib's window reaches: zlib gains on the
// text and zeros between the copies but leaves both copies, which bzip2 then folds.
Bytes Layered() {
  // The copies start 20000 + 40000 + 8000 = 68000 bytes apart, while deflate looks back 32768
  // bytes at most. All 88000 bytes fit in one bzip2 block, which holds at least 100000, so bzip2
  // sees both copies together.
  const Bytes repeated = Random(20000, 3);
  Bytes bytes = repeated;
  const Bytes text = WordText(40000, 4);
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.insert(bytes.end(), 8000, 0);
  bytes.insert(bytes.end(), repeated.begin(), repeated.end());
  return bytes;
}

struct Block {
  Bytes bytes;
  // The tests expect 1 for stored blocks and for chains with sparse, and 0 for zlib and bzip2
  // without it.
  u8 needsChecksum;
};

// Compresses into a separate buffer and cuts it to the reported length. That length may equal the
// input size, which is the stored case, but must not exceed it, although the buffer is 16 bytes
// longer.
Block Compress(const Bytes& input, const Entries& entries) {
  // 7 and 0xDEAD must both be replaced by the call: a flag left at 7 fails the comparisons with 0
  // and 1, and a length left at 57005 exceeds a 4096-byte input.
  Block block{Bytes(input.size() + 16, 0xEE), 7};
  u32 length = 0xDEAD;
  EXPECT_TRUE(Compression::Compress(block.bytes.data(), &length, &block.needsChecksum, input.data(),
                                    static_cast<u32>(input.size()),
                                    static_cast<u32>(entries.size()), entries.data()));
  EXPECT_LE(length, input.size());
  for (size_t i = input.size(); i < block.bytes.size(); ++i) EXPECT_EQ(block.bytes[i], 0xEE);
  block.bytes.resize(length);
  return block;
}

// expected is the capacity passed in; length comes back as the number of bytes decoded, which can
// be smaller. On failure out ends up empty, so look at the result before the bytes. The guard
// bytes are checked in both cases.
bool Decompress(const Bytes& block, u32 expected, Bytes* out) {
  out->assign(expected + 16, 0xEE);
  u32 length = expected;
  const bool ok =
      Compression::Decompress(out->data(), &length, block.data(), static_cast<u32>(block.size()));
  for (size_t i = expected; i < out->size(); ++i)
    EXPECT_EQ((*out)[i], 0xEE) << "wrote past the capacity";
  out->resize(ok ? length : 0);
  return ok;
}

Bytes RoundTrip(const Bytes& input, const Entries& entries) {
  Bytes out;
  EXPECT_TRUE(Decompress(Compress(input, entries).bytes, static_cast<u32>(input.size()), &out));
  return out;
}

TEST(CompressionDecompress, FollowsTheRulesForLengthsAndMasks) {
  const Bytes zeros(kSector, 0);
  const Bytes sparse = Compress(zeros, {{CompressionMethod::kSparse, 0}}).bytes;
  Bytes withUnknownBit = sparse;
  withUnknownBit[0] |= 0x40;
  // The header announces 0x1000 = 4096 bytes but a single run follows. 0x7F stands for 127 + 3 =
  // 130 zeros, and sparse data that ends early is accepted with what it gave.
  Bytes truncatedSparse = {CompressionMethod::kSparse, 0, 0, 0x10, 0x00, 0x7F};  // 130 of 4096
  Bytes damagedZlib = Compress(WordText(kSector, 1), {{CompressionMethod::kZlib, 0}}).bytes;
  damagedZlib[damagedZlib.size() / 2] ^= 0x55;
  // At exactly 4096 bytes the block is taken as stored, so its first byte must come back as data
  // and not be read as the zlib mask.
  Bytes looksLikeZlib = Random(kSector, 2);
  looksLikeZlib[0] = CompressionMethod::kZlib;

  struct Case {
    const char* name;
    Bytes block;
    u32 expected;
    bool ok;
    u32 produced;
  };
  const Case cases[] = {
      {"empty block", {}, kSector, false, 0},
      {"block longer than expected", Bytes(kSector + 1, 1), kSector, false, 0},
      {"stored block whose first byte looks like a mask", looksLikeZlib, kSector, true, kSector},
      {"mask 0x00", {0x00, 1, 2, 3, 4, 5}, kSector, false, 0},
      {"mask 0x40", {0x40, 1, 2, 3, 4, 5}, kSector, false, 0},
      {"mask 0x01", {0x01, 1, 2, 3, 4, 5}, kSector, false, 0},
      {"known mask with an unknown bit", withUnknownBit, kSector, false, 0},
      {"sparse block", sparse, kSector, true, kSector},
      {"sparse block stopping short", truncatedSparse, kSector, true, 130},
      {"damaged zlib block", damagedZlib, kSector, false, 0},
      {"zlib block too long for the capacity",
       Compress(zeros, {{CompressionMethod::kZlib, 0}}).bytes, kSector - 1, false, 0},
  };
  for (const Case& c : cases) {
    Bytes out;
    ASSERT_EQ(Decompress(c.block, c.expected, &out), c.ok) << c.name;
    if (!c.ok) continue;
    ASSERT_EQ(out.size(), c.produced) << c.name;
    // A block of the expected size must come back unchanged. The other accepted blocks hold only
    // zeros, so the produced count is enough to build their output: 4096 for the full sparse
    // block, 130 for the short one.
    if (c.block.size() == c.expected) {
      EXPECT_EQ(out, c.block) << c.name;
    } else {
      EXPECT_EQ(out, Bytes(c.produced, 0)) << c.name;
    }
  }
}

// Storing is a success, not an error: Compress returns true with the input's own bytes and a
// checksum need of 1. Implode entries end here too, even when joined with zlib.
TEST(CompressionCompress, StoresWhatNoEntryShrinks) {
  const Bytes text = WordText(kSector, 5);
  const Bytes random = Random(kSector, 6);
  struct Case {
    const char* name;
    Bytes input;
    Entries entries;
  };
  const Case cases[] = {
      {"no entries", text, {}},
      {"implode only", text, {{CompressionMethod::kImplode, 0}}},
      {"implode in a chain", text, {{CompressionMethod::kZlib | CompressionMethod::kImplode, 0}}},
      {"no known method", text, {{0x40, 0}, {0x00, 0}}},
      {"incompressible", random, {{CompressionMethod::kZlib, 0}, {CompressionMethod::kSparse, 0}}},
      {"empty input", {}, {{CompressionMethod::kZlib, 0}}},
      {"one byte", {0}, {{CompressionMethod::kSparse, 0}, {CompressionMethod::kZlib, 0}}},
      {"two zero bytes", {0, 0}, {{CompressionMethod::kSparse, 0}, {CompressionMethod::kBZip2, 0}}},
  };
  for (const Case& c : cases) {
    const Block block = Compress(c.input, c.entries);
    EXPECT_EQ(block.bytes, c.input) << c.name;
    EXPECT_EQ(block.needsChecksum, 1) << c.name;
  }
}

TEST(CompressionCompress, FourKZerosGiveTheExpectedBlocks) {
  const Bytes zeros(kSector, 0);
  const Block zlib = Compress(zeros, {{CompressionMethod::kZlib, 0}});
  EXPECT_EQ(zlib.bytes[0], CompressionMethod::kZlib);
  EXPECT_EQ(zlib.needsChecksum, 0);

  const Block sparse = Compress(zeros, {{CompressionMethod::kSparse, 0}});
  Bytes expected = {CompressionMethod::kSparse, 0x00, 0x00, 0x10, 0x00};
  // 31 runs of 0x7F cover 31 * 130 = 4030 zeros. The 66 left need one run byte of 66 - 3 = 63 =
  // 0x3F, so the block is 5 + 32 = 37 bytes long.
  expected.insert(expected.end(), 31, 0x7F);
  expected.push_back(0x3F);
  EXPECT_EQ(sparse.bytes, expected);
  EXPECT_EQ(sparse.needsChecksum, 1);
}

TEST(CompressionCompress, EveryMaskRoundTripsAndSetsItsChecksumNeed) {
  const Bytes layered = Layered();
  struct Case {
    u8 mask;
    Bytes input;
    u8 needsChecksum;
  };
  const Case cases[] = {
      {CompressionMethod::kZlib, WordText(kSector, 8), 0},
      {CompressionMethod::kBZip2, WordText(kSector, 9), 0},
      {CompressionMethod::kZlib | CompressionMethod::kBZip2, layered, 0},
      {CompressionMethod::kSparse, Mixed(kSector, 10), 1},
      {CompressionMethod::kSparse | CompressionMethod::kZlib, Mixed(kSector, 11), 1},
      {CompressionMethod::kSparse | CompressionMethod::kBZip2, Mixed(kSector, 12), 1},
      {CompressionMethod::kSparse | CompressionMethod::kZlib | CompressionMethod::kBZip2, layered,
       1},
  };
  for (const Case& c : cases) {
    for (u8 level : {0, 1, 2}) {
      const Block block = Compress(c.input, {{c.mask, level}});
      ASSERT_FALSE(block.bytes.empty());
      ASSERT_EQ(block.bytes[0], c.mask) << "the chain did not gain on its input";
      // The first byte is a mask only in a compressed block; this length check rules out a stored
      // one whose first byte happens to match.
      ASSERT_LT(block.bytes.size(), c.input.size());
      EXPECT_EQ(block.needsChecksum, c.needsChecksum) << int(c.mask);
      Bytes out;
      ASSERT_TRUE(Decompress(block.bytes, static_cast<u32>(c.input.size()), &out)) << int(c.mask);
      EXPECT_EQ(out, c.input) << int(c.mask);
    }
  }
}

TEST(CompressionCompress, KeepsTheSmallestAlternative) {
  const Entries all = {{CompressionMethod::kBZip2, 0},
                       {CompressionMethod::kSparse, 0},
                       {CompressionMethod::kZlib, 2},
                       {CompressionMethod::kSparse | CompressionMethod::kZlib, 1},
                       {CompressionMethod::kZlib, 1}};
  for (const Bytes& input : {WordText(kSector, 13), Mixed(kSector, 14), Bytes(kSector, 0), Layered()}) {
    size_t smallest = input.size();
    Bytes best = input;
    for (const VFileCompressionEntry& entry : all) {
      const Block alone = Compress(input, {entry});
      // With <= a later entry replaces an equal one, which matches the rule that the last of
      // equally small results wins. With < the byte comparison below could fail on a tie.
      if (alone.bytes.size() <= smallest) {
        smallest = alone.bytes.size();
        best = alone.bytes;
      }
    }
    // Forward and backward, so that the first and the last entry both get to win.
    Entries reversed(all.rbegin(), all.rend());
    EXPECT_EQ(Compress(input, all).bytes, best);
    EXPECT_EQ(RoundTrip(input, all), input);
    // Only the size is compared here, because in reverse order a tie can go to another entry with
    // different bytes.
    EXPECT_EQ(Compress(input, reversed).bytes.size(), smallest);
    EXPECT_EQ(RoundTrip(input, reversed), input);
  }
}

TEST(CompressionCompress, TheLaterOfEquallySmallResultsWins) {
  // Without repeats every zlib level finds the same matches, and the levels differ only
  // in the header, which records the level.
  Bytes input;
  for (int i = 0; i < 8; ++i) input.insert(input.end(), {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
  const Block fast = Compress(input, {{CompressionMethod::kZlib, Compression::kLevelFast}});
  const Block best = Compress(input, {{CompressionMethod::kZlib, Compression::kLevelBest}});
  // The order checks below need two results that tie in size yet differ in content: with unequal
  // sizes the smaller would win in both orders, and with equal bytes the winner could not be told
  // apart.
  ASSERT_EQ(fast.bytes.size(), best.bytes.size());
  ASSERT_NE(fast.bytes, best.bytes);
  EXPECT_EQ(Compress(input, {{CompressionMethod::kZlib, Compression::kLevelFast},
                             {CompressionMethod::kZlib, Compression::kLevelBest}})
                .bytes,
            best.bytes);
  EXPECT_EQ(Compress(input, {{CompressionMethod::kZlib, Compression::kLevelBest},
                             {CompressionMethod::kZlib, Compression::kLevelFast}})
                .bytes,
            fast.bytes);
}

Bytes WithMask(u8 mask, const Bytes& data) {
  Bytes block = {mask};
  block.insert(block.end(), data.begin(), data.end());
  return block;
}

// Uses plain literals and the largest dictionary, which reaches 4096 bytes back.
Bytes Imploded(const Bytes& data) {
  return implode_test::ImplodeCompress(data.data(), data.size(), 0, 6);
}

TEST(CompressionImplode, DecodesBlocksWithinTheCapacity) {
  const Bytes text = WordText(kSector, 21);
  const Bytes block = WithMask(CompressionMethod::kImplode, Imploded(text));
  ASSERT_LT(block.size(), text.size());
  // The first half lacks the end code. Such a stream is a failure as a whole, unlike a sparse
  // block that stops short.
  Bytes truncated = block;
  truncated.resize(block.size() / 2);

  // Sparse first, then implode over the sparse data, as a writer with both would do.
  const Bytes mixed = Mixed(kSector, 22);
  const Bytes sparse = Compress(mixed, {{CompressionMethod::kSparse, 0}}).bytes;
  ASSERT_EQ(sparse[0], CompressionMethod::kSparse);
  // The sparse block's own mask byte is dropped, because one mask covers the whole chain. Decoding
  // runs the other way round: undoing implode first gives back the sparse data, length field
  // included.
  const Bytes chained = WithMask(CompressionMethod::kSparse | CompressionMethod::kImplode,
                                 Imploded(Bytes(sparse.begin() + 1, sparse.end())));
  ASSERT_LT(chained.size(), mixed.size());

  struct Case {
    const char* name;
    Bytes block;
    u32 expected;
    bool ok;
    Bytes produced;
  };
  const Case cases[] = {
      {"implode block", block, kSector, true, text},
      {"output one byte past the capacity is refused", block, kSector - 1, false, {}},
      {"capacity to spare reports what was decoded", block, kSector + 100, true, text},
      {"stream cut short", truncated, kSector, false, {}},
      {"implode then sparse", chained, kSector, true, mixed},
  };
  for (const Case& c : cases) {
    Bytes out;
    ASSERT_EQ(Decompress(c.block, c.expected, &out), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(out, c.produced) << c.name;
    }
  }
}

TEST(CompressionInPlace, CompressesAndDecompressesOverlappingBuffers) {
  const Entries entries = {{CompressionMethod::kZlib, 0},
                           {CompressionMethod::kSparse | CompressionMethod::kZlib, 0},
                           {CompressionMethod::kSparse | CompressionMethod::kBZip2, 0}};
  struct Case {
    const char* name;
    Bytes input;
    Entries entries;
  };
  const Case cases[] = {
      {"zlib", WordText(kSector, 15), {entries[0]}},
      {"sparse", Mixed(kSector, 16), {{CompressionMethod::kSparse, 0}}},
      {"alternatives", Mixed(kSector, 17), entries},
      {"three methods",
       Layered(),
       {{CompressionMethod::kSparse | CompressionMethod::kZlib | CompressionMethod::kBZip2, 0}}},
      {"stored", Random(kSector, 18), entries},
  };
  for (const Case& c : cases) {
    const u32 size = static_cast<u32>(c.input.size());
    const Block reference = Compress(c.input, c.entries);
    // dst at, before and after src within one buffer.
    for (int shift : {0, 3, -3}) {
      // With src at offset 4, the shifts put dst at offsets 4, 7 and 1. The furthest end is size +
      // 7, still inside the size + 8 bytes.
      Bytes buffer(size + 8, 0xEE);
      u8* src = buffer.data() + 4;
      u8* dst = src + shift;
      std::copy(c.input.begin(), c.input.end(), src);
      u32 length = 0;
      u8 needsChecksum = 7;
      ASSERT_TRUE(Compression::Compress(dst, &length, &needsChecksum, src, size,
                                        static_cast<u32>(c.entries.size()), c.entries.data()));
      ASSERT_EQ(Bytes(dst, dst + length), reference.bytes) << c.name << " shift " << shift;
      EXPECT_EQ(needsChecksum, reference.needsChecksum) << c.name;

      // Decompress the block where it lies, into a buffer that starts at or near it.
      u8* out = dst - shift;
      u32 produced = size;
      ASSERT_TRUE(Compression::Decompress(out, &produced, dst, length))
          << c.name << " shift " << shift;
      ASSERT_EQ(produced, size);
      EXPECT_EQ(Bytes(out, out + size), c.input) << c.name << " shift " << shift;
    }
  }
}

TEST(CompressionDecompress, HostileBlocksStayInsideTheBuffers) {
  const Bytes input = Mixed(kSector, 19);
  const u8 masks[] = {CompressionMethod::kZlib, CompressionMethod::kBZip2,
                      CompressionMethod::kSparse,
                      CompressionMethod::kSparse | CompressionMethod::kZlib,
                      CompressionMethod::kSparse | CompressionMethod::kBZip2};
  std::mt19937 generator(20);
  for (u8 mask : masks) {
    const Bytes good = Compress(input, {{mask, 0}}).bytes;
    ASSERT_EQ(good[0], mask);
    for (int round = 0; round < 300; ++round) {
      Bytes block = good;
      for (int flips = generator() % 4 + 1; flips > 0; --flips) {
        // Index 0 is spared so that the block still names the same methods and the damage reaches
        // the decoders behind the mask. Two flips may hit the same bit and cancel out.
        block[1 + generator() % (block.size() - 1)] ^= static_cast<u8>(1u << (generator() % 8));
      }
      if (generator() % 3 == 0) block.resize(1 + generator() % (block.size() - 1));
      Bytes out;
      // Damaged data may decode or be refused. What counts is that the guard bytes checked inside
      // Decompress survive and that the length stays within the capacity.
      if (Decompress(block, kSector, &out)) {
        EXPECT_LE(out.size(), kSector);
      }
    }
  }
}

}  // namespace
