// The keyword tables of the install script: case-sensitive names, the first value of a
// name kept, lists ended by a null name.
#include <cstring>

#include <gtest/gtest.h>

#include "base/KeywordMap.h"

namespace {

enum Location : unsigned { kSource = 1, kTarget = 2, kTemp = 3 };

// As the engine holds its tables: built at the first call, then only read.
const KeywordMap& Locations() {
  static const KeywordMap table("source", kSource, "target", kTarget, "temp", kTemp, "target", 99, nullptr);
  return table;
}

TEST(KeywordMapTest, LooksUpNamesExactlyAndKeepsTheFirstValueOfAName) {
  struct Case {
    const char* name;
    bool found;
    unsigned value;
  } cases[] = {
      {"source", true, kSource}, {"target", true, kTarget}, {"temp", true, kTemp},
      {"Source", false, 0},      {"sourc", false, 0},       {"", false, 0},
      {nullptr, false, 0},
  };
  for (const Case& c : cases) {
    unsigned value = 12345;
    EXPECT_EQ(Locations().Lookup(c.name, value), c.found) << (c.name ? c.name : "(null)");
    EXPECT_EQ(value, c.found ? c.value : 12345u) << "a miss leaves the value untouched";
  }

  KeywordMap map;
  map.Insert("zero", 0);
  map.Insert("zero", 7);
  unsigned value = 1;
  ASSERT_TRUE(map.Lookup("zero", value));
  EXPECT_EQ(value, 0u);
}

TEST(KeywordMapTest, AListEndsAtItsFirstNullName) {
  const char* const none = nullptr;
  const KeywordMap cut("a", 1, none, 2, "b", 3, nullptr);
  const KeywordMap empty(nullptr);
  unsigned value = 0;
  EXPECT_TRUE(cut.Lookup("a", value));
  EXPECT_FALSE(cut.Lookup("b", value));
  EXPECT_FALSE(empty.Lookup("a", value));
}

TEST(KeywordMapTest, InsertedNamesAreCopied) {
  char name[] = "folder\\one";
  KeywordMap extracted;
  extracted.Insert(name, 1);
  std::strcpy(name, "folder\\two");
  unsigned value = 0;
  EXPECT_TRUE(extracted.Lookup("folder\\one", value));
  EXPECT_FALSE(extracted.Lookup("folder\\two", value));
}

}  // namespace
