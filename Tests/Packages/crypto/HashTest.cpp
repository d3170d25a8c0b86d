#include "Packages/crypto/Hash.h"
#include "System/Thread/Thread.h"
#include "System/Thread/WorkerPool.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The expected values come from hashlib and zlib (Tools/make-hash-fixture.py), never from
// this code.
const char* const kFixtureFolder = QUORVANE_FIXTURES "/hashes/";

std::string Hex(const u8* bytes, u32 count) {
  std::string text;
  char pair[3];
  for (u32 i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

std::string Hex32(u32 value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::vector<u8> FromHex(const std::string& text) {
  std::vector<u8> bytes;
  if (text == "-") return bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<u8>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

struct PrefixCase {
  u32 length;
  std::string md5, sha1, crc32, adler32;
};

struct Fixture {
  std::vector<u8> data;
  std::vector<PrefixCase> prefixes;
  std::vector<std::pair<std::vector<u8>, std::string>> fnv;
};

Fixture LoadFixture() {
  Fixture fixture;
  std::ifstream data(std::string(kFixtureFolder) + "random.bin", std::ios::binary);
  fixture.data.assign(std::istreambuf_iterator<char>(data), std::istreambuf_iterator<char>());
  std::ifstream expected(std::string(kFixtureFolder) + "expected.txt");
  std::string line;
  while (std::getline(expected, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "prefix") {
      PrefixCase prefix;
      fields >> prefix.length >> prefix.md5 >> prefix.sha1 >> prefix.crc32 >> prefix.adler32;
      fixture.prefixes.push_back(prefix);
    } else if (kind == "fnv1a") {
      std::string text, hash;
      fields >> text >> hash;
      fixture.fnv.emplace_back(FromHex(text), hash);
    }
  }
  return fixture;
}

const Fixture& TheFixture() {
  static const Fixture fixture = LoadFixture();
  return fixture;
}

// Feeds `data` to `update` in pieces of `piece` bytes (0: all at once). An empty update
// with a null pointer follows every piece: it must change nothing.
template <typename Update>
void FeedInPieces(const u8* data, u32 length, u32 piece, Update update) {
  if (piece == 0) piece = length == 0 ? 1 : length;
  for (u32 offset = 0; offset < length; offset += piece) {
    update(data + offset, std::min(piece, length - offset));
    update(nullptr, 0);
  }
  if (length == 0) update(nullptr, 0);
}

struct Results {
  std::string md5, sha1, crc32, adler32;
};

Results HashInPieces(const u8* data, u32 length, u32 piece) {
  MD5Context md5;
  SHA1Context sha1;
  u32 crc = 0, adler = 0;
  MD5Init(&md5);
  SHA1Init(&sha1);
  FeedInPieces(data, length, piece, [&](const u8* bytes, u32 count) {
    MD5Update(&md5, bytes, count);
    SHA1Update(&sha1, bytes, count);
    crc = ChecksumCRC32(bytes, count, crc);
    adler = ChecksumAdler32(bytes, count, adler);
  });
  u8 md5Digest[kMD5DigestSize], sha1Digest[kSHA1DigestSize];
  MD5Final(&md5, md5Digest);
  SHA1Final(&sha1, sha1Digest);
  return {Hex(md5Digest, kMD5DigestSize), Hex(sha1Digest, kSHA1DigestSize), Hex32(crc),
          Hex32(adler)};
}

TEST(Hashes, FixtureIsPresent) {
  const Fixture& fixture = TheFixture();
  ASSERT_EQ(fixture.data.size(), 4500u);
  ASSERT_FALSE(fixture.prefixes.empty());
  ASSERT_FALSE(fixture.fnv.empty());
}

// Splits around the 64-byte block: one byte at a time, one short of a block, exactly a
// block, one past it, and everything in one call.
TEST(Hashes, EverySplitGivesTheReferenceValues) {
  const Fixture& fixture = TheFixture();
  for (const PrefixCase& prefix : fixture.prefixes) {
    ASSERT_LE(prefix.length, fixture.data.size());
    for (u32 piece : {0u, 1u, 63u, 64u, 65u}) {
      SCOPED_TRACE("length " + std::to_string(prefix.length) + ", pieces of " +
                   std::to_string(piece));
      Results results = HashInPieces(fixture.data.data(), prefix.length, piece);
      EXPECT_EQ(results.md5, prefix.md5);
      EXPECT_EQ(results.sha1, prefix.sha1);
      EXPECT_EQ(results.crc32, prefix.crc32);
      EXPECT_EQ(results.adler32, prefix.adler32);
    }
    u8 digest[kMD5DigestSize];
    MD5Buffer(fixture.data.data(), prefix.length, digest);
    EXPECT_EQ(Hex(digest, kMD5DigestSize), prefix.md5) << "MD5Buffer of " << prefix.length;
  }
}

TEST(Hashes, KnownAnswers) {
  const char* abc = "abc";
  EXPECT_EQ(ChecksumAdler32(abc, 0, 0), 0u);
  EXPECT_EQ(ChecksumAdler32(nullptr, 0, 0), 0u);
  EXPECT_EQ(ChecksumAdler32(abc, 3, 0), 0x024A0126u);
  EXPECT_EQ(ChecksumAdler32(abc, 3, 1), 0x024D0127u);  // the standard start, for contrast
  EXPECT_EQ(ChecksumCRC32("123456789", 9, 0), 0xCBF43926u);
  EXPECT_EQ(ChecksumCRC32("6789", 4, ChecksumCRC32("12345", 5, 0)), 0xCBF43926u);

  u8 md5[kMD5DigestSize];
  MD5Buffer(nullptr, 0, md5);
  EXPECT_EQ(Hex(md5, kMD5DigestSize), "d41d8cd98f00b204e9800998ecf8427e");

  SHA1Context sha1;
  u8 sha1Digest[kSHA1DigestSize];
  SHA1Init(&sha1);
  SHA1Update(&sha1, abc, 3);
  SHA1Final(&sha1, sha1Digest);
  EXPECT_EQ(Hex(sha1Digest, kSHA1DigestSize), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Pieces summed on workers and joined must give zlib's CRC of the whole: at sizes that
// split evenly and unevenly, below the size that is worth splitting, with a running seed,
// and when the system refuses some or all of the workers.
TEST(Hashes, ParallelCRCMatchesTheWholeBuffer) {
  constexpr u32 kMiB = 1024 * 1024;
  std::vector<u8> data(40 * kMiB + 3);
  u32 state = 12345;
  for (u8& byte : data) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<u8>(state >> 24);
  }
  struct Case {
    u32 length;
    u32 seed;
    u32 refusedThreads;
  };
  const Case cases[] = {
      {15 * kMiB, 0, 0},          // one piece
      {16 * kMiB, 0, 0},          // two even pieces
      {40 * kMiB + 3, 0, 0},      // four, the last one longer
      {40 * kMiB + 3, 0xCBF43926u, 0},
      {40 * kMiB + 3, 7, 2},      // one worker to be had
      {40 * kMiB + 3, 7, 3},      // none
  };
  for (const Case& c : cases) {
    WorkerPool pool;  // fresh each time: idle workers would hide the refusals
    const u32 expected = static_cast<u32>(crc32(c.seed, data.data(), c.length));
    Thread::RefuseCreatesForTesting(c.refusedThreads);
    EXPECT_EQ(ChecksumCRC32Parallel(data.data(), c.length, c.seed, &pool), expected)
        << c.length << " bytes, seed " << c.seed << ", " << c.refusedThreads << " threads refused";
    Thread::RefuseCreatesForTesting(0);
    EXPECT_EQ(ChecksumCRC32Parallel(data.data(), c.length, c.seed, nullptr), expected) << "without a pool";
  }
}

// Hash maps may hash keys at compile time, so the function must stay constexpr.
static_assert(HashStringFNV1a("") == 0x811C9DC5u);
static_assert(HashStringFNV1a("a") == 0xE40C292Cu);

TEST(Hashes, FNV1aTakesBytesAsUnsigned) {
  for (const auto& [bytes, expected] : TheFixture().fnv) {
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(Hex32(HashStringFNV1a(text.c_str())), expected) << "string of " << bytes.size();
  }
}

}  // namespace
