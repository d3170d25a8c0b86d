/*
 * Follows SharedString handles through borrowing, copying, assignment and destruction, and checks
 * the hash and comparison functors that make them usable as map keys. A handle either points at
 * text someone else keeps alive, with no buffer, or shares a counted buffer that goes away with
 * its last handle. The tests read the count through Buffer(); early frees and leaks only show in a
 * sanitizer build. The functors accept both C strings and handles and must treat them alike.
 */
#include "System/String/SharedString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

namespace {

TEST(SharedString, BorrowingCopiesNothing) {
  static const char kLiteral[] = "literal";
  SharedString borrowed(kLiteral);
  EXPECT_EQ(borrowed.Text(), kLiteral);
  EXPECT_EQ(borrowed.Buffer(), nullptr);

  // Copying a borrowing handle borrows again, so the literal must outlive both handles.
  SharedString copy(borrowed);
  EXPECT_EQ(copy.Text(), kLiteral);
  EXPECT_EQ(copy.Buffer(), nullptr);
}

TEST(SharedString, OwningCopiesTheText) {
  char source[] = "volatile";
  SharedString owned(SharedString::kCopy, source);
  // Overwriting the source shows that the handle holds its own text.
  std::strcpy(source, "changed");
  EXPECT_STREQ(owned.Text(), "volatile");
  ASSERT_NE(owned.Buffer(), nullptr);
  EXPECT_EQ(owned.Buffer()->Text(), owned.Text());
  EXPECT_EQ(owned.Buffer()->Count(), 1u);

  // kCopy makes a separate buffer even from a handle that already owns one, so the first buffer's
  // count stays at 1.
  SharedString fromHandle(SharedString::kCopy, owned);
  EXPECT_NE(fromHandle.Buffer(), owned.Buffer());
  EXPECT_STREQ(fromHandle.Text(), "volatile");
  EXPECT_EQ(owned.Buffer()->Count(), 1u);

  // Owning a null text gives an empty string, so Text() can be used without a null check.
  SharedString empty(SharedString::kCopy, static_cast<const char*>(nullptr));
  ASSERT_NE(empty.Text(), nullptr);
  EXPECT_STREQ(empty.Text(), "");
}

TEST(SharedString, SelfAssignmentKeepsTheBuffer) {
  SharedString owned(SharedString::kCopy, "self");
  const SharedBuffer* buffer = owned.Buffer();
  SharedString& alias = owned;
  // The count is 1 here, so releasing the old buffer before taking the new one would free the text
  // being assigned.
  owned = alias;
  owned.Assign(owned);
  EXPECT_EQ(owned.Buffer(), buffer);
  EXPECT_EQ(owned.Buffer()->Count(), 1u);
  EXPECT_STREQ(owned.Text(), "self");  // a freed buffer shows here under the sanitizer
}

TEST(SharedString, LastOfThreeHandlesFreesTheBuffer) {
  // Released in an order other than creation; the sanitizer build reports a buffer freed
  // too early (use after free) or never (leak).
  std::optional<SharedString> first(std::in_place, SharedString::kCopy, "shared");
  // The optionals let each handle be destroyed at a chosen moment. Two handles come from
  // construction and the third switches from borrowed text by assignment, which brings the count
  // to 3.
  std::optional<SharedString> second(*first);
  std::optional<SharedString> third;
  third.emplace(SharedString("borrowed"));
  *third = *second;
  const SharedBuffer* buffer = first->Buffer();
  EXPECT_EQ(second->Buffer(), buffer);
  EXPECT_EQ(third->Buffer(), buffer);
  EXPECT_EQ(buffer->Count(), 3u);

  second.reset();
  EXPECT_EQ(buffer->Count(), 2u);
  first.reset();
  EXPECT_EQ(buffer->Count(), 1u);
  EXPECT_STREQ(third->Text(), "shared");
  // This frees the buffer, so the raw pointer must not be read after it.
  third.reset();
}

TEST(SharedString, AssignReleasesThePreviousBuffer) {
  SharedString one(SharedString::kCopy, "one");
  SharedString two(SharedString::kCopy, "two");
  SharedString handle(one);
  EXPECT_EQ(one.Buffer()->Count(), 2u);
  // The handle gives up its share of "one" (2 to 1) and joins "two" (1 to 2).
  handle = two;
  EXPECT_EQ(one.Buffer()->Count(), 1u);
  EXPECT_EQ(two.Buffer()->Count(), 2u);
  handle = SharedString("borrowed");
  EXPECT_EQ(two.Buffer()->Count(), 1u);
  EXPECT_EQ(handle.Buffer(), nullptr);
  EXPECT_STREQ(handle.Text(), "borrowed");
}

TEST(SharedString, HashIsCaseSensitiveFNV1a) {
  // Empty text hashes to the starting value, as no byte is mixed in.
  struct Case {
    const char* text;
    u32 hash;
  } cases[] = {{"", 0x811C9DC5u}, {"a", 0xE40C292Cu}, {"foobar", 0xBF9CF968u}};
  for (const Case& c : cases) {
    EXPECT_EQ(StringHashFunctor()(c.text), c.hash) << c.text;
    EXPECT_EQ(StringHashFunctor()(SharedString(SharedString::kCopy, c.text)), c.hash) << c.text;
  }
  EXPECT_NE(StringHashFunctor()("ABC"), StringHashFunctor()("abc"));
}

TEST(SharedString, EqualAndLessFunctors) {
  const char* same = "x";
  // Equality respects case but ordering does not, so "ABC" and "abc" are unequal while neither is
  // less. Null sorts before "" and is not equal to anything, itself included.
  struct Case {
    const char *a, *b;
    bool equal, less;
  } cases[] = {
      {"abc", "ABD", false, true}, {"ABD", "abc", false, false}, {"ABC", "abc", false, false},
      {"abc", "ABC", false, false}, {"abc", "abc", true, false},  {same, same, true, false},
      {nullptr, "", false, true},  {"", nullptr, false, false},  {nullptr, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)"));
    EXPECT_EQ(CStringEqual()(c.a, c.b), c.equal);
    EXPECT_EQ(CStringLessI()(c.a, c.b), c.less);
    EXPECT_EQ(CStringEqual()(SharedString(c.a), SharedString(c.b)), c.equal);
    EXPECT_EQ(CStringLessI()(SharedString(c.a), SharedString(c.b)), c.less);
  }
}

TEST(SharedString, KeysOfHashAndSortedMaps) {
  char scratch[16];
  std::unordered_map<SharedString, int, StringHashFunctor, CStringEqual> symbols;
  std::map<SharedString, int, CStringLessI> paths;
  const char* names[] = {"Data", "Interface", "data"};
  for (int i = 0; i < 3; ++i) {
    std::strcpy(scratch, names[i]);
    symbols.emplace(SharedString(SharedString::kCopy, scratch), i);
    paths.emplace(SharedString(SharedString::kCopy, scratch), i);
  }
  // The keys own their text, so reusing the scratch buffer must not disturb either map.
  std::strcpy(scratch, "overwritten");

  EXPECT_EQ(symbols.size(), 3u);  // case-sensitive
  // A borrowing handle is enough for a lookup, because hash and comparison go by the text and not
  // by the buffer.
  EXPECT_EQ(symbols.at(SharedString("data")), 2);
  EXPECT_EQ(symbols.count(SharedString("DATA")), 0u);

  EXPECT_EQ(paths.size(), 2u);  // "data" found "Data" already there
  // The insert of "data" was refused, so the entry keeps its first key and the value 0.
  EXPECT_EQ(paths.at(SharedString("DATA")), 0);
  EXPECT_STREQ(paths.begin()->first.Text(), "Data");
  EXPECT_STREQ(paths.rbegin()->first.Text(), "Interface");
}

}  // namespace
