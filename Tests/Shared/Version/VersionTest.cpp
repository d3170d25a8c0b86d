/*
 * Pins down how version texts are read, how versions compare and print, and which misuses abort.
 * The table tests feed each row to the code under test and compare the outcome with the row. Three
 * ways of reading are told apart: the Version constructor wants exactly four non-negative fields,
 * Parse takes one to four fields that make up the whole text, and ParseLeading takes the fields at
 * the front and ignores what follows. The last test provokes each misuse in a child process and
 * checks the message.
 */
#include "Shared/Version/Version.h"

#include <gtest/gtest.h>

#include <csignal>

#include "Support/AssertFixture.h"

namespace {

TEST(VersionText, ReadsFourNonNegativeFieldsAndNothingElse) {
  struct Case {
    const char* text;
    const char* expected;  // ToString of the result
  };
  const Case cases[] = {
      {"1.2.3.4", "1.2.3.4"},
      {"0.0.0.0", "0.0.0.0"},
      {"3.3.0.11159", "3.3.0.11159"},
      {"2147483647.0.0.2147483647", "2147483647.0.0.2147483647"},
      {"007.08.9.10", "7.8.9.10"},
      // Too few or too many fields.
      {"1.2.3", "-1.-1.-1.-1"},
      {"1", "-1.-1.-1.-1"},
      {"1.2.3.4.5", "-1.-1.-1.-1"},
      // Negative fields.
      {"1.2.3.-4", "-1.-1.-1.-1"},
      {"-1.2.3.4", "-1.-1.-1.-1"},
      // Beyond the int range.
      {"1.2.3.2147483648", "-1.-1.-1.-1"},
      {"1.2.3.99999999999999999999", "-1.-1.-1.-1"},
      {"1.2.-2147483649.4", "-1.-1.-1.-1"},
      // Junk around and between the numbers.
      {"1.2.3.4x", "-1.-1.-1.-1"},
      {"1.2.3.4 ", "-1.-1.-1.-1"},
      {" 1.2.3.4", "-1.-1.-1.-1"},
      {"1.+2.3.4", "-1.-1.-1.-1"},
      {"1..3.4", "-1.-1.-1.-1"},
      {"1.2.3.4.", "-1.-1.-1.-1"},
      {"1,2,3,4", "-1.-1.-1.-1"},
      {"a.b.c.d", "-1.-1.-1.-1"},
      {"", "-1.-1.-1.-1"},
  };
  for (const Case& c : cases) {
    const Version version(c.text);
    EXPECT_EQ(version.ToString(), c.expected) << '"' << c.text << '"';
    // Validity is derived from the expected text: only the refused rows expect one that starts
    // with a minus sign.
    EXPECT_EQ(version.IsValid(), c.expected[0] != '-') << '"' << c.text << '"';
  }
  // The cast selects the constructor that takes a text.
  EXPECT_FALSE(Version(static_cast<const char*>(nullptr)).IsValid());
}

TEST(VersionText, ParseCountsOneToFourFields) {
  struct Case {
    const char* text;
    u32 count;
    i32 fields[4];
  };
  // The 9s are the filler from before the call. The smallest i32 is written as a subtraction
  // because 2147483648 alone does not fit a 32-bit int.
  const Case cases[] = {
      {"3.3", 2, {3, 3, 9, 9}},
      {"7", 1, {7, 9, 9, 9}},
      {"1.2.3.-4", 4, {1, 2, 3, -4}},
      {"-2147483648", 1, {-2147483647 - 1, 9, 9, 9}},
      {"1.2.3.4.5", 0, {9, 9, 9, 9}},
      {"3.3b1", 0, {9, 9, 9, 9}},
      {"4294967296", 0, {9, 9, 9, 9}},
      {"-", 0, {9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    i32 fields[4] = {9, 9, 9, 9};
    EXPECT_EQ(VersionText::Parse(c.text, fields), c.count) << c.text;
    // All four fields are compared, so Parse must leave the unread ones alone and write nothing at
    // all for a refused text: 3.3b1 returns 0 and still shows 9, 9, 9, 9.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fields[i], c.fields[i]) << c.text << " field " << i;
  }
}

TEST(VersionText, ParseLeadingReadsWhatLeadsAndRefusesOverflow) {
  struct Case {
    const char* text;
    u32 count;
    i32 fields[4];
  };
  const Case cases[] = {
      {"3.3b1", 2, {3, 3, 9, 9}},
      {"3.3.0.11159beta", 4, {3, 3, 0, 11159}},
      {"1.2.3.4.5", 4, {1, 2, 3, 4}},
      {"1.2.", 2, {1, 2, 9, 9}},
      {"1.-2", 2, {1, -2, 9, 9}},
      {"b1", 0, {9, 9, 9, 9}},
      {"", 0, {9, 9, 9, 9}},
      {"3.4294967296", 0, {3, 9, 9, 9}},  // an out-of-range field is no version at all
  };
  for (const Case& c : cases) {
    i32 fields[4] = {9, 9, 9, 9};
    EXPECT_EQ(VersionText::ParseLeading(c.text, fields), c.count) << c.text;
    // Only the counted fields are compared. After a refusal the array's content is left open, as
    // 3.4294967296 may have stored its 3 before the second field overflowed.
    for (u32 i = 0; i < c.count; ++i) EXPECT_EQ(fields[i], c.fields[i]) << c.text << " field " << i;
  }
  EXPECT_EQ(VersionText::ParseLeading(nullptr, nullptr), 0u);
}

TEST(Version, CompareIsNumericFieldByField) {
  struct Case {
    Version a;
    Version b;
    i32 result;
  };
  const Case cases[] = {
      {Version("1.2.3.4"), Version("1.2.10.0"), -1},
      {Version("1.2.10.0"), Version("1.2.3.4"), 1},
      {Version("1.2.3.4"), Version("1.2.3.4"), 0},
      {Version("2.0.0.0"), Version("1.9.9.9"), 1},
      {Version("1.0.0.1"), Version("1.0.0.0"), 1},
      {Version(), Version("0.0.0.0"), -1},
      {Version(), kInvalidVersion, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.ToString() + " vs " + c.b.ToString());
    EXPECT_EQ(c.a.Compare(c.b), c.result);
    EXPECT_EQ(c.a > c.b, c.result == 1);
    EXPECT_EQ(c.a < c.b, c.result == -1);
  }
}

TEST(Version, FieldsClearAndCopy) {
  const unsigned values[4] = {3, 3, 0, 11159};
  Version version(values);
  EXPECT_EQ(version.ToString(), "3.3.0.11159");
  EXPECT_EQ(Version::Size(), 4);

  // Writing through the index operator accepts -1. One such field makes the whole version invalid,
  // while the other three keep their values.
  version[3] = -1;
  EXPECT_FALSE(version.IsValid());
  EXPECT_EQ(version.ToString(), "3.3.0.-1");
  const Version copy = version;
  EXPECT_EQ(copy[0], 3);
  EXPECT_EQ(copy[3], Version::k_invalidValue);

  version.Clear(0);
  EXPECT_TRUE(version.IsValid());
  EXPECT_EQ(version.ToString(), "0.0.0.0");
  version.Clear(Version::k_invalidValue);
  EXPECT_EQ(version.ToString(), "-1.-1.-1.-1");
  EXPECT_EQ(kInvalidVersion.ToString(), "-1.-1.-1.-1");
}

using VersionDeathTest = AssertFixture;

TEST_F(VersionDeathTest, ProgrammingErrorsStopThroughTheAssertion) {
  // 0x80000000 is 2147483648, one more than INT_MAX, so the last field alone trips the check.
  const unsigned tooLarge[4] = {1, 2, 3, 0x80000000u};
  EXPECT_EXIT(Version{tooLarge}, testing::KilledBySignal(SIGABRT), R"(Assertion failed: values\[i\] <= INT_MAX)");
  Version version("1.2.3.4");
  // -1 is the one negative value that Clear accepts, so -2 is the nearest one it must refuse.
  EXPECT_EXIT(version.Clear(-2), testing::KilledBySignal(SIGABRT),
              R"(Assertion failed: clearTo >= 0 \|\| clearTo == k_invalidValue)");
  EXPECT_EXIT(version[4], testing::KilledBySignal(SIGABRT), R"(Assertion failed: index < Size\(\))");
  EXPECT_EXIT(version[-1], testing::KilledBySignal(SIGABRT), R"(Assertion failed: index >= 0)");
  unsigned out[4];
  EXPECT_EXIT(GetFileVersion(nullptr, out), testing::KilledBySignal(SIGABRT), R"(Assertion failed: path != NULL)");
  // The child that aborted wrote this log into the scratch folder it shares with the parent, so
  // the parent can still read it here.
  EXPECT_NE(TestFiles::Read(dir_ / "Errors/Assert.log").find("Assertion failed: path != NULL"), std::string::npos);
}

}  // namespace
