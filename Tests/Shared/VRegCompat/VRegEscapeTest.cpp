// The escaped line form of string and binary values.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Shared/VRegCompat/VRegEscape.h"

namespace {

std::string Encode(const std::string& bytes) {
  std::string out;
  VRegEscape::Encode(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size()), &out);
  return out;
}

std::string Decode(const std::string& text) {
  std::string out;
  VRegEscape::Decode(text.data(), static_cast<u32>(text.size()), &out);
  return out;
}

// Every character of an escaped line is one that a text line can carry as it is.
bool IsLineSafe(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7F) return false;
  }
  return true;
}

struct EscapeCase {
  std::string bytes;
  std::string escaped;
};

TEST(VRegEscapeTest, WritesTheDocumentedFormsAndReadsThemBack) {
  const EscapeCase cases[] = {
      {std::string("A\0B%", 4), "A%004225%"},  // a printable byte before '%' stays in the run
      {std::string("AB\0CD", 5), "AB%00%CD"},  // two printable bytes close it
      {"100%", "100%%"},
      {std::string("\0%A", 3), "%0025%A"},
      {"line\nbreak", "line%0A%break"},
      {"", ""},
      {"\x7F~ ", "\x7F~ "},  // the top of the printable range stands for itself
      {"\x80", "%80%"},
      {"%\x01", "%%%01%"},  // a doubled '%' right before a run
      {"\x01%", "%0125%"},
      {"a\x01" "b\x02" "c", "a%016202%c"},  // a one-byte gap does not close the run
      {"\xFF\xFE", "%FFFE%"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(Encode(c.bytes), c.escaped) << "bytes of " << c.escaped;
    EXPECT_EQ(Decode(c.escaped), c.bytes) << c.escaped;
  }
}

TEST(VRegEscapeTest, EveryByteValueRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string escaped = Encode(all);
  EXPECT_TRUE(IsLineSafe(escaped));
  EXPECT_EQ(Decode(escaped), all);

  // Mixtures of plain bytes, '%' and bytes that need hex, so that runs open and close at
  // every kind of neighbour.
  const char alphabet[] = {'a', 'Z', ' ', '%', '\0', '\n', '\r', '\x7F', '\x80', '\xFF', '0', 'F'};
  std::mt19937 random(20240601);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 12, '\0');
    for (char& c : bytes) c = alphabet[random() % sizeof alphabet];
    const std::string text = Encode(bytes);
    ASSERT_TRUE(IsLineSafe(text)) << text;
    ASSERT_EQ(Decode(text), bytes) << text;
  }
}

TEST(VRegEscapeTest, ReadsLowerCaseHexAndSurvivesMalformedRuns) {
  const EscapeCase cases[] = {
      {"\n\xAB", "%0aab%"},
      {"xA", "x%41"},        // a run still open at the end of the line
      {"x", "x%4"},          // a digit without its pair is dropped
      {"abAc", "ab%4G41%c"},  // so is anything in a run that is not a digit pair
      {"", "%"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(Decode(c.escaped), c.bytes) << c.escaped;
}

}  // namespace
