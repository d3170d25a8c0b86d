/*
 * Checks BigNum against hand-worked values and against vectors computed by Python, with numbers
 * written as little-endian hex throughout. Number owns each BigNum and converts to the pointer the
 * calls take, while LoadVectors supplies operands followed by results. The vector tests first
 * write to a separate result, then repeat the operation with the result stored over an operand.
 * Each such call destroys that operand, so it is set again from the vector before its next use.
 */
#include "Packages/crypto/BigNum.h"

#include <gtest/gtest.h>

#include <cstring>

#include "BigNumVectors.h"

namespace {

using bignum_test::LoadVectors;
using bignum_test::Number;

TEST(BigNumBytes, LittleEndianBothWays) {
  // Low byte first, so this is 0x0201 = 513, the number built independently through MulWord below.
  const u8 bytes[] = {0x01, 0x02};
  Number n;
  BigNum::FromBytes(n, bytes, sizeof bytes);
  Number expected;
  BigNum::SetOne(expected);
  BigNum::MulWord(expected, expected, 513);
  EXPECT_EQ(BigNum::Compare(n, expected), 0);

  u8 out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  u32 written = 99;
  // Only the significant bytes are written: two here, with the rest of the buffer untouched,
  // whereas ToBytesPadded fills the remainder with zeros.
  BigNum::ToBytes(n, out, sizeof out, &written);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(std::memcmp(out, "\x01\x02\xAA\xAA", 4), 0);
  BigNum::ToBytesPadded(n, out, sizeof out);
  EXPECT_EQ(std::memcmp(out, "\x01\x02\x00\x00", 4), 0);

  // A buffer shorter than the value gets its low bytes.
  const u8 wide[] = {0x11, 0x22, 0x33, 0x44, 0x55};
  BigNum::FromBytes(n, wide, sizeof wide);
  BigNum::ToBytes(n, out, 3, &written);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(std::memcmp(out, "\x11\x22\x33", 3), 0);
}

TEST(BigNumBytes, ZeroAndLeadingZeroBytes) {
  struct Case {
    const char* name;
    u8 bytes[6];
    u32 length;
  } cases[] = {
      {"no bytes", {}, 0},
      {"zero bytes", {0, 0, 0, 0, 0, 0}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at 255 so that FromBytes has an old value to replace, even when it is given no bytes.
    Number n("ff");
    BigNum::FromBytes(n, c.bytes, c.length);
    EXPECT_TRUE(BigNum::IsZero(n));
    u8 out[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    u32 written = 99;
    BigNum::ToBytes(n, out, sizeof out, &written);
    // Zero has no significant bytes, so nothing is written; Hex turns this case into "00".
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(std::memcmp(out, "\xAA\xAA\xAA\xAA\xAA", 5), 0);
    BigNum::ToBytesPadded(n, out, sizeof out);
    EXPECT_EQ(std::memcmp(out, "\0\0\0\0\0", 5), 0);
  }

  // Zero bytes at the most significant end must not count as digits: this is 0x0201, the same as
  // two bytes alone.
  const u8 padded[] = {0x01, 0x02, 0x00, 0x00, 0x00};
  Number n;
  BigNum::FromBytes(n, padded, sizeof padded);
  EXPECT_EQ(n.hex(), "0102");
  EXPECT_EQ(BigNum::Compare(n, Number("0102")), 0);
}

// The strings are low byte first, so "0001" is 256 and exceeds "ff". "0000000001" is 2^32, one
// above "ffffffff00", so the order must be settled above the low 32 bits. Extra high zero bytes
// don't affect equality.
TEST(BigNumArithmetic, CompareOrdersByValue) {
  EXPECT_EQ(BigNum::Compare(Number("00"), Number("")), 0);
  EXPECT_EQ(BigNum::Compare(Number("ff"), Number("0001")), -1);
  EXPECT_EQ(BigNum::Compare(Number("0001"), Number("ff")), 1);
  EXPECT_EQ(BigNum::Compare(Number("0000000001"), Number("ffffffff00")), 1);
  EXPECT_EQ(BigNum::Compare(Number("0102030405"), Number("010203040500")), 0);
}

// Each operation with a separate result and with the result as each of its operands.
TEST(BigNumArithmetic, MulAndSquareMatchPython) {
  for (const auto& v : LoadVectors("mul")) {
    SCOPED_TRACE(v.line);
    Number a(v.fields[0]), b(v.fields[1]), r;
    BigNum::Mul(r, a, b);
    EXPECT_EQ(r.hex(), v.fields[2]);
    BigNum::Mul(a, a, b);
    EXPECT_EQ(a.hex(), v.fields[2]);
    // The product replaced a; b still holds its operand, so only a is restored.
    a.Set(v.fields[0]);
    BigNum::Mul(b, a, b);
    EXPECT_EQ(b.hex(), v.fields[2]);

    a.Set(v.fields[0]);
    Number square;
    // The vectors give no squares, so the general product serves as the reference for Square.
    BigNum::Mul(r, a, a);
    BigNum::Square(square, a);
    EXPECT_EQ(square.hex(), r.hex());
    BigNum::Square(a, a);
    EXPECT_EQ(a.hex(), r.hex());
  }
}

TEST(BigNumArithmetic, MulWordMatchesPython) {
  for (const auto& v : LoadVectors("mulword")) {
    SCOPED_TRACE(v.line);
    auto wordBytes = bignum_test::HexBytes(v.fields[1]);
    u64 word = 0;
    // Widening to u64 comes before the shift, since a byte promoted to int can't be shifted by up
    // to 56 bits. The field must have at most eight bytes: "0102" gives 0x0201.
    for (size_t i = 0; i < wordBytes.size(); ++i) word |= u64{wordBytes[i]} << (8 * i);
    Number a(v.fields[0]), r;
    BigNum::MulWord(r, a, word);
    EXPECT_EQ(r.hex(), v.fields[2]);
    BigNum::MulWord(a, a, word);
    EXPECT_EQ(a.hex(), v.fields[2]);
  }
}

TEST(BigNumArithmetic, SubMatchesPython) {
  for (const auto& v : LoadVectors("sub")) {
    SCOPED_TRACE(v.line);
    Number a(v.fields[0]), b(v.fields[1]), r;
    BigNum::Sub(r, a, b);
    EXPECT_EQ(r.hex(), v.fields[2]);
    // The result lands on the number being subtracted, so a digit overwritten too early would
    // spoil the difference.
    BigNum::Sub(b, a, b);
    EXPECT_EQ(b.hex(), v.fields[2]);
    b.Set(v.fields[1]);
    BigNum::Sub(a, a, b);
    EXPECT_EQ(a.hex(), v.fields[2]);
  }
}

TEST(BigNumArithmetic, ShiftsMatchPython) {
  for (const char* op : {"shl", "shr"}) {
    for (const auto& v : LoadVectors(op)) {
      SCOPED_TRACE(testing::Message() << op << " line " << v.line);
      // The shift count is decimal, unlike the hex operands.
      u32 bits = static_cast<u32>(std::stoul(v.fields[1]));
      // The third letter tells "shl" from "shr".
      auto shift = op[2] == 'l' ? BigNum::ShiftLeft : BigNum::ShiftRight;
      // The result begins as a long row of ones, so digits left over from the old value would
      // show.
      Number a(v.fields[0]), r("ffffffffffffffffffffffffffffffffffffffffff");
      shift(r, a, bits);
      EXPECT_EQ(r.hex(), v.fields[2]);
      shift(a, a, bits);
      EXPECT_EQ(a.hex(), v.fields[2]);
    }
  }
}

TEST(BigNumDivision, ModMatchesPython) {
  for (const auto& v : LoadVectors("mod")) {
    SCOPED_TRACE(v.line);
    const std::string& quotient = v.fields[2];
    const std::string& remainder = v.fields[3];
    // Quotient and remainder begin with a nonzero value that the call must replace.
    Number a(v.fields[0]), m(v.fields[1]), q("77"), r("77");
    ASSERT_TRUE(BigNum::Mod(q, r, a, m));
    EXPECT_EQ(q.hex(), quotient);
    EXPECT_EQ(r.hex(), remainder);

    // A null quotient asks for the remainder alone, which must come out the same.
    ASSERT_TRUE(BigNum::Mod(nullptr, r, a, m));
    EXPECT_EQ(r.hex(), remainder);

    ASSERT_TRUE(BigNum::Mod(q, a, a, m));
    EXPECT_EQ(q.hex(), quotient);
    EXPECT_EQ(a.hex(), remainder);
    a.Set(v.fields[0]);

    // Here the quotient overwrites the dividend, which must stay readable until the division is
    // done.
    ASSERT_TRUE(BigNum::Mod(a, r, a, m));
    EXPECT_EQ(a.hex(), quotient);
    EXPECT_EQ(r.hex(), remainder);
    a.Set(v.fields[0]);

    // The remainder replaces the modulus. This comes last, so m needs no restoring.
    ASSERT_TRUE(BigNum::Mod(q, m, a, m));
    EXPECT_EQ(q.hex(), quotient);
    EXPECT_EQ(m.hex(), remainder);
  }
}

TEST(BigNumDivision, ByZeroRefusedAndNothingChanged) {
  // Different markers in q and r show whether any of the three refused calls wrote to its result.
  Number a("0102030405060708090a"), zero, q("33"), r("44");
  EXPECT_FALSE(BigNum::Mod(q, r, a, zero));
  EXPECT_FALSE(BigNum::MulMod(r, a, a, zero));
  EXPECT_FALSE(BigNum::PowMod(r, a, a, zero));
  EXPECT_EQ(q.hex(), "33");
  EXPECT_EQ(r.hex(), "44");
}

TEST(BigNumDivision, MulModMatchesPython) {
  for (const auto& v : LoadVectors("mulmod")) {
    SCOPED_TRACE(v.line);
    const std::string& expected = v.fields[3];
    Number a(v.fields[0]), b(v.fields[1]), m(v.fields[2]), r;
    ASSERT_TRUE(BigNum::MulMod(r, a, b, m));
    EXPECT_EQ(r.hex(), expected);
    ASSERT_TRUE(BigNum::MulMod(a, a, b, m));
    EXPECT_EQ(a.hex(), expected);
    a.Set(v.fields[0]);
    ASSERT_TRUE(BigNum::MulMod(b, a, b, m));
    EXPECT_EQ(b.hex(), expected);
    b.Set(v.fields[1]);
    // The modulus is needed until the reduction ends, so the result may replace it only then.
    ASSERT_TRUE(BigNum::MulMod(m, a, b, m));
    EXPECT_EQ(m.hex(), expected);

    // r = r * r mod m against the separate result.
    m.Set(v.fields[2]);
    Number square;
    ASSERT_TRUE(BigNum::MulMod(square, a, a, m));
    // One number is both factors and the result.
    ASSERT_TRUE(BigNum::MulMod(a, a, a, m));
    EXPECT_EQ(a.hex(), square.hex());
  }
}

TEST(BigNumPowMod, MatchesPython) {
  for (const auto& v : LoadVectors("powmod")) {
    SCOPED_TRACE(v.line);
    const std::string& expected = v.fields[3];
    Number base(v.fields[0]), e(v.fields[1]), m(v.fields[2]), r;
    ASSERT_TRUE(BigNum::PowMod(r, base, e, m));
    EXPECT_EQ(r.hex(), expected);
    ASSERT_TRUE(BigNum::PowMod(base, base, e, m));
    EXPECT_EQ(base.hex(), expected);
    base.Set(v.fields[0]);
    // The exponent is read throughout the computation, so storing the result over it must wait
    // until the end.
    ASSERT_TRUE(BigNum::PowMod(e, base, e, m));
    EXPECT_EQ(e.hex(), expected);
    e.Set(v.fields[1]);
    ASSERT_TRUE(BigNum::PowMod(m, base, e, m));
    EXPECT_EQ(m.hex(), expected);
  }
}

TEST(BigNumPowMod, SmallExponentsAndModuli) {
  // Two rows can be checked by hand: 3^5 = 243 = 18 * 13 + 9. In the last, the modulus is the
  // prime 2^32 - 5, so 3^(2^32 - 6) is 1 and 3^(2^32) comes down to 3^6 = 729 = 0x02D9, written
  // "d902".
  struct Case {
    const char* base;
    const char* exponent;
    const char* modulus;
    const char* expected;
  } cases[] = {
      {"00", "00", "0d", "01"},                      // 0^0 is 1
      {"0102030405060708", "00", "0d", "01"},        // x^0 is 1
      {"0102030405060708", "00", "01", "00"},        // ... and 1 mod 1 is 0
      {"0102030405060708", "01", "ffffff7f", "0b0e1114"},  // x^1 is x mod m
      {"0102030405060708", "01", "090807060504030201", "0102030405060708"},
      {"0102030405060708", "0500000000000000", "01", "00"},
      {"00", "05", "0d", "00"},
      {"03", "05", "0d", "09"},
      {"03", "0000000001", "fbffffff", "d902"},  // 2^32: a low digit of zero still counts all its pairs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << "^" << c.exponent << " mod " << c.modulus);
    // The old value 0x55 must vanish even where the answer is zero.
    Number base(c.base), e(c.exponent), m(c.modulus), r("55");
    ASSERT_TRUE(BigNum::PowMod(r, base, e, m));
    EXPECT_EQ(r.hex(), c.expected);
  }
}

}  // namespace
