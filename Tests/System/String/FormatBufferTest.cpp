/*
 * Formats into fixed-size FormatBuffer objects and checks the text, its conversion to a C string
 * and the cut at the template size.
 */
#include "System/String/FormatBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(FormatBuffer, FormatsAtConstructionAndReadsAsCString) {
  FormatBuffer<1024> message("%s failed on %s: %I64d", "Open", "a.VRK", i64{-9000000000});
  const char* text = message;
  EXPECT_STREQ(text, "Open failed on a.VRK: -9000000000");
  EXPECT_EQ(std::strlen(message), 33u);
}

TEST(FormatBuffer, CutsAtItsSize) {
  FormatBuffer<8> small("%s", "0123456789");
  EXPECT_STREQ(small.Text(), "0123456");

  const std::string longText(9000, 'n');
  // One of the 8192 bytes is the terminator, and the object holds nothing besides its text.
  FormatBuffer<8192> notification("%s", longText.c_str());
  EXPECT_EQ(std::strlen(notification), 8191u);
  static_assert(sizeof(FormatBuffer<8192>) == 8192);
}

}  // namespace
