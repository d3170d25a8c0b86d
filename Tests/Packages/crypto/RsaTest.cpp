/*
 * Exercises the RSA public operation, which replaces a little-endian number in the caller's buffer
 * with its power modulo the key. The fixture loads a 256-byte test key and compares results with
 * Python's vectors, padding both sides to the buffer length. Plain tests build tiny or degenerate
 * keys themselves. Refusals are checked for two things: a false return and an unchanged buffer.
 */
#include "Packages/crypto/Rsa.h"

#include <gtest/gtest.h>

#include <vector>

#include "BigNumVectors.h"

namespace {

using bignum_test::HexBytes;
using bignum_test::LoadVectors;
using bignum_test::ReadHexFile;

constexpr u32 kModulusLength = 256;

class TestSigningKey : public testing::Test {
 protected:
  // Runs before each test of the fixture; a failed ASSERT here keeps the test body from running
  // with a bad key.
  void SetUp() override {
    modulus = HexBytes(ReadHexFile("test-signing-key.modulus.le.hex"));
    exponent = HexBytes(ReadHexFile("test-signing-key.exponent.le.hex"));
    ASSERT_EQ(modulus.size(), kModulusLength);
    // 65537, low byte first, in four bytes.
    ASSERT_EQ(exponent, (std::vector<u8>{0x01, 0x00, 0x01, 0x00}));
    RsaKey::Load(&key, modulus.data(), kModulusLength, exponent.data(), 4);
  }

  // The vector's value zero-padded to length bytes.
  static std::vector<u8> Padded(const std::string& hex, u32 length) {
    std::vector<u8> bytes = HexBytes(hex);
    bytes.resize(length, 0);
    return bytes;
  }

  // Declared before key, so both byte buffers outlive it.
  std::vector<u8> modulus;
  std::vector<u8> exponent;
  RsaKey key;
};

TEST_F(TestSigningKey, PublicOperationMatchesPython) {
  for (const auto& v : LoadVectors("public")) {
    SCOPED_TRACE(v.line);
    std::vector<u8> buffer = Padded(v.fields[0], kModulusLength);
    ASSERT_TRUE(Rsa::PublicOperation(&key, buffer.data(), kModulusLength));
    EXPECT_EQ(buffer, Padded(v.fields[1], kModulusLength));
  }
}

TEST_F(TestSigningKey, LongerBufferKeepsZerosAbove) {
  const auto vectors = LoadVectors("public");
  // Guards the index below, which takes the seventh vector.
  ASSERT_GT(vectors.size(), 6u);
  const auto& v = vectors[6];
  // Lengths of 257, 260 and 317 bytes put the spare room at one byte, one 32-bit word and an
  // uneven larger stretch.
  for (u32 length : {kModulusLength + 1, kModulusLength + 4, kModulusLength + 61}) {
    SCOPED_TRACE(length);
    std::vector<u8> buffer = Padded(v.fields[0], length);
    ASSERT_TRUE(Rsa::PublicOperation(&key, buffer.data(), length));
    EXPECT_EQ(buffer, Padded(v.fields[1], length));
  }
}

TEST_F(TestSigningKey, ValuesNotBelowTheModulusRefused) {
  std::vector<u8> equal = modulus;
  std::vector<u8> above = modulus;
  above[0] += 1;  // the test modulus is odd, so this carries nowhere
  std::vector<u8> allOnes(kModulusLength, 0xFF);
  std::vector<u8> wider = modulus;
  // The extra byte is the most significant, which adds 2^2048; ignoring bytes beyond the modulus
  // length would miss it.
  wider.push_back(1);
  for (const std::vector<u8>* input : {&equal, &above, &allOnes, &wider}) {
    // The operation works in place, so a copy keeps the original for comparison.
    std::vector<u8> buffer = *input;
    EXPECT_FALSE(Rsa::PublicOperation(&key, buffer.data(), static_cast<u32>(buffer.size())));
    EXPECT_EQ(buffer, *input) << "a refused buffer is left as it was";
  }
}

TEST(Rsa, DegenerateModulusRefused) {
  const u8 exponent[] = {0x03};
  // No bytes, zero, one, and one with high zero bytes: the last must be judged by value and not by
  // its length.
  for (const char* modulusHex : {"", "00", "01", "0100000000"}) {
    SCOPED_TRACE(modulusHex);
    std::vector<u8> modulus = HexBytes(modulusHex);
    RsaKey key;
    RsaKey::Load(&key, modulus.data(), static_cast<u32>(modulus.size()), exponent, sizeof exponent);
    for (std::vector<u8> input : {std::vector<u8>{0, 0, 0, 0}, std::vector<u8>{5, 0, 0, 0}}) {
      std::vector<u8> buffer = input;
      EXPECT_FALSE(Rsa::PublicOperation(&key, buffer.data(), 4));
      EXPECT_EQ(buffer, input);
    }
  }
  // A key that was never loaded must be refused in the same way.
  RsaKey unloaded;
  u8 buffer[2] = {1, 0};
  EXPECT_FALSE(Rsa::PublicOperation(&unloaded, buffer, sizeof buffer));
}

TEST(Rsa, SmallKeyPaddedToTheBuffer) {
  // 61 * 53 = 3233, e = 17: 65 goes to 2790 (0x0AE6).
  const u8 modulus[] = {0xA1, 0x0C};
  // The high zero bytes leave the exponent at 17.
  const u8 exponent[] = {0x11, 0x00, 0x00, 0x00};
  RsaKey key;
  RsaKey::Load(&key, modulus, sizeof modulus, exponent, sizeof exponent);
  u8 buffer[5] = {0x41, 0, 0, 0, 0};
  ASSERT_TRUE(Rsa::PublicOperation(&key, buffer, sizeof buffer));
  EXPECT_EQ(std::vector<u8>(buffer, buffer + 5), (std::vector<u8>{0xE6, 0x0A, 0, 0, 0}));

  // A buffer exactly as long as the modulus is enough, and 1 to any power stays 1.
  u8 small[2] = {0x01, 0x00};
  ASSERT_TRUE(Rsa::PublicOperation(&key, small, sizeof small));
  EXPECT_EQ(std::vector<u8>(small, small + 2), (std::vector<u8>{0x01, 0x00}));

  // 0x41 fits one byte, but its result 0x0AE6 would not: refused rather than cut.
  u8 narrow[1] = {0x41};
  EXPECT_FALSE(Rsa::PublicOperation(&key, narrow, sizeof narrow));
  EXPECT_EQ(narrow[0], 0x41);
}

}  // namespace
