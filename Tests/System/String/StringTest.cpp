/*
 * Checks the C string helpers with tables that cover null input, exact fits, cuts and sizes of
 * zero. Functions that write get a Canvas, a block filled with a marker, so that a byte written
 * beyond the stated size is seen even though it lands in valid memory. Where the C library has a
 * counterpart, some results are also compared with it. The last test switches the process to
 * another locale to show that case folding does not depend on it, and switches back before it
 * ends.
 */
#include "System/String/String.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cctype>
#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "System/Memory/Memory.h"
#include "System/String/SharedString.h"

namespace {

// Must not occur in the texts being written, or FirstWrittenFrom would take a written byte for an
// untouched one.
constexpr char kUntouched = '#';
// Also the largest size the tests pass along with a Canvas; a bigger one would allow writes
// outside the block.
constexpr u32 kCanvas = 40;

// A destination filled with a marker, so that bytes written past a bound show up.
struct Canvas {
  char bytes[kCanvas];
  Canvas() { std::memset(bytes, kUntouched, sizeof bytes); }
  // Copies exactly count bytes, so a case can leave out the terminator. The count must not exceed
  // kCanvas.
  void Load(const char* text, u32 count) { std::memcpy(bytes, text, count); }
  // The first byte at or after from that was written.
  int FirstWrittenFrom(u32 from) const {
    for (u32 i = from; i < kCanvas; ++i)
      if (bytes[i] != kUntouched) return static_cast<int>(i);
    return -1;
  }
};

// Comparison functions promise the sign of their result and not its size, so both sides are
// reduced to -1, 0 or 1.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(String, LengthAcrossTheUnrolledStride) {
  EXPECT_EQ(String::Length(nullptr), 0u);
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  // Covers each length from 0 to 26, so the terminator falls at every position within a short
  // stride, and in later strides too.
  for (u32 n = 0; n <= text.size(); ++n) EXPECT_EQ(String::Length(text.substr(0, n).c_str()), n);
}

TEST(String, Comparisons) {
  const char* same = "Same";
  // The equality functions call null unequal even to null, while CompareI gives 0 for two nulls
  // and puts a single null first. The count n matters just to EqualN and EqualNI: "ab" and "abX"
  // agree for n = 2 but not as whole strings, and n = 0 makes any two non-null texts equal. Bytes
  // above 127 compare as unsigned, so "\xC4" comes after "a".
  struct Case {
    const char *a, *b;
    u32 n;
    bool equal, equalN, equalI, equalNI;
    int compareI;  // sign
  } cases[] = {
      {nullptr, nullptr, 1, false, false, false, false, 0},
      {nullptr, "a", 1, false, false, false, false, -1},
      {"a", nullptr, 1, false, false, false, false, 1},
      {same, same, 4, true, true, true, true, 0},
      {"abc", "abc", 10, true, true, true, true, 0},
      {"ABC", "abc", 3, false, false, true, true, 0},
      {"abc", "abd", 2, false, true, false, true, -1},
      {"ABD", "abc", 2, false, false, false, true, 1},
      {"ab", "abc", 3, false, false, false, false, -1},
      {"ab", "abX", 2, false, true, false, true, -1},
      {"", "", 0, true, true, true, true, 0},
      {"x", "y", 0, false, true, false, true, -1},
      // Only A-Z fold: the neighbours of the letters stay apart, and fold to lower case
      // ('_' lies between the upper- and lower-case letters).
      {"@", "`", 1, false, false, false, false, -1},
      {"[", "{", 1, false, false, false, false, -1},
      {"_", "A", 1, false, false, false, false, -1},
      {"\xC4", "\xE4", 1, false, false, false, false, -1},
      {"\xC4", "a", 1, false, false, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)") << " n=" << c.n);
    EXPECT_EQ(String::Equal(c.a, c.b), c.equal);
    EXPECT_EQ(String::EqualN(c.a, c.b, c.n), c.equalN);
    EXPECT_EQ(String::EqualI(c.a, c.b), c.equalI);
    EXPECT_EQ(String::EqualNI(c.a, c.b, c.n), c.equalNI);
    EXPECT_EQ(Sign(String::CompareI(c.a, c.b)), c.compareI);
    // The C library functions don't accept null, so those rows are left out of the cross-check.
    if (c.a && c.b) {
      EXPECT_EQ(String::EqualN(c.a, c.b, c.n), std::strncmp(c.a, c.b, c.n) == 0);
      EXPECT_EQ(Sign(String::CompareI(c.a, c.b)), Sign(strcasecmp(c.a, c.b)));  // C locale
    }
  }
}

TEST(String, Copy) {
  const char* const longText = "0123456789abcdefghij";
  // The result is the number of characters written, without the terminator. A 20-character text
  // fits exactly into 21 bytes, while 16 bytes take 15 characters.
  struct Case {
    const char* src;
    u32 dstSize;
    const char* expected;  // null: nothing may be written
    u32 result;
  } cases[] = {
      {"abcdef", 4, "abc", 3},  {nullptr, 4, "", 0}, {"abcdef", 0, nullptr, 0}, {"abcdef", 1, "", 0},
      {"abc", 4, "abc", 3},     {"", 8, "", 0},      {longText, 16, "0123456789abcde", 15},
      {longText, 21, longText, 20}, {longText, 40, longText, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.src ? c.src : "(null)") << " into " << c.dstSize);
    Canvas dst;
    EXPECT_EQ(String::Copy(dst.bytes, c.src, c.dstSize), c.result);
    // A size of 0 leaves no room even for a terminator, so the first byte must stay as it was.
    if (c.expected == nullptr) {
      EXPECT_EQ(dst.FirstWrittenFrom(0), -1);
      continue;
    }
    EXPECT_STREQ(dst.bytes, c.expected);
    EXPECT_EQ(dst.FirstWrittenFrom(c.dstSize), -1) << "wrote past the buffer";
  }
  EXPECT_EQ(String::Copy(nullptr, "abc", 4), 0u);
}

TEST(String, Append) {
  // The result is the length of the text after the call: "ab" plus "cd" in 4 bytes gives "abc" and
  // 3. With a null source it is the length already there. If no terminator lies within dstSize,
  // nothing is added and dstSize itself comes back.
  struct Case {
    const char* initial;
    u32 initialBytes;  // bytes loaded, the terminator included when there is one
    const char* src;
    u32 dstSize;
    const char* expected;  // null: nothing may be written
    u32 result;
  } cases[] = {
      {"ab", 3, "cd", 4, "abc", 3},
      {"ab", 3, "cd", 8, "abcd", 4},
      {"abcd", 4, "ef", 4, nullptr, 4},  // no terminator within the buffer
      {"ab", 3, nullptr, 4, nullptr, 2},
      {"ab", 3, "cd", 0, nullptr, 0},
      {"", 1, "cd", 1, "", 0},
      {"abc", 4, "d", 4, "abc", 3},
      {"", 1, "0123456789abcdefghij", 13, "0123456789ab", 12},
      {"01234567", 9, "89abcdefghij", 40, "0123456789abcdefghij", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.initial << " + " << (c.src ? c.src : "(null)") << " in " << c.dstSize);
    Canvas dst;
    // Bytes after the loaded ones keep the marker, so even an added terminator would be noticed.
    dst.Load(c.initial, c.initialBytes);
    EXPECT_EQ(String::Append(dst.bytes, c.src, c.dstSize), c.result);
    if (c.expected == nullptr) {
      // Nothing may change here: neither the loaded text nor the bytes behind it.
      EXPECT_EQ(std::memcmp(dst.bytes, c.initial, c.initialBytes), 0);
      EXPECT_EQ(dst.FirstWrittenFrom(c.initialBytes), -1);
      continue;
    }
    EXPECT_STREQ(dst.bytes, c.expected);
    EXPECT_EQ(dst.FirstWrittenFrom(c.dstSize), -1) << "wrote past the buffer";
  }
  EXPECT_EQ(String::Append(nullptr, "abc", 4), 0u);
}

TEST(String, FindCharAndFindLastChar) {
  // The slash at index 3 lies behind the terminator but within the bound of 4 that the table uses.
  const char withHiddenSlash[] = "ab\0/";
  // maxLen counts the characters looked at. In the long text the slashes are at 16 and 28, so a
  // bound of 28 stops just before the second one. Searching for '\0' finds nothing, unlike strchr,
  // which would return the terminator.
  struct Case {
    const char* s;
    char c;
    u32 maxLen;
    int first, last;  // offsets, -1 for null
  } cases[] = {
      {"a/b", '/', 1, -1, -1},  // the bound stops the search
      {"a/b", '/', 2, 1, 1},
      {"a/b", '/', String::kNoLimit, 1, 1},
      {"a/b", '\0', String::kNoLimit, -1, -1},
      {nullptr, '/', String::kNoLimit, -1, -1},
      {"a/b/c/d", '/', String::kNoLimit, 1, 5},
      {"a/b/c/d", '/', 4, 1, 3},
      {"a/b/c/d", '/', 0, -1, -1},
      {"abc", 'x', String::kNoLimit, -1, -1},
      {withHiddenSlash, '/', 4, -1, -1},  // nothing after the terminator counts
      {"0123456789abcdef/ghijklmnopq/rs", '/', String::kNoLimit, 16, 28},
      {"0123456789abcdef/ghijklmnopq/rs", '/', 28, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.s ? c.s : "(null)") << " '" << c.c << "' max " << c.maxLen);
    const char* first = String::FindChar(c.s, c.c, c.maxLen);
    const char* last = String::FindLastChar(c.s, c.c, c.maxLen);
    EXPECT_EQ(first ? static_cast<int>(first - c.s) : -1, c.first);
    EXPECT_EQ(last ? static_cast<int>(last - c.s) : -1, c.last);
  }
}

TEST(String, Replace) {
  // A null replacement deletes the matches. A cut may fall inside a replacement: with 5 bytes,
  // "a=" and the first two characters of "%ll" fit, giving "a=%l". An empty or null needle matches
  // nothing.
  struct Case {
    const char* src;
    u32 dstSize;
    const char *needle, *replacement;
    const char* expected;  // null: src itself comes back and dst is untouched
  } cases[] = {
      {"a=%I64d b=%I64u", 40, "%I64", "%ll", "a=%lld b=%llu"},
      {"no conversion here", 40, "%I64", "%ll", nullptr},
      {"%I64%I64", 40, "%I64", "%ll", "%ll%ll"},
      {"xaxbx", 40, "x", nullptr, "ab"},
      {"xaxbx", 40, "x", "yy", "yyayybyy"},
      {"a=%I64d b=%I64u", 8, "%I64", "%ll", "a=%lld "},  // cut and terminated
      {"a=%I64d b=%I64u", 5, "%I64", "%ll", "a=%l"},
      {"a=%I64d", 1, "%I64", "%ll", ""},
      {"abc", 40, "", "x", nullptr},
      {"abc", 40, nullptr, "x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << " size " << c.dstSize);
    Canvas dst;
    const char* result = String::Replace(c.src, dst.bytes, c.dstSize, c.needle, c.replacement);
    if (c.expected == nullptr) {
      // Without a match the text is not copied, so a caller has to use the returned pointer and
      // not dst.
      EXPECT_EQ(result, c.src);
      EXPECT_EQ(dst.FirstWrittenFrom(0), -1);
      continue;
    }
    EXPECT_EQ(result, dst.bytes);
    EXPECT_STREQ(dst.bytes, c.expected);
    EXPECT_EQ(dst.FirstWrittenFrom(c.dstSize), -1) << "wrote past the buffer";
  }

  char dst[8];
  EXPECT_EQ(String::Replace(nullptr, dst, sizeof dst, "a", "b"), nullptr);
  // Without a usable destination the source comes back unchanged, even though it contains matches.
  const char* src = "aaa";
  EXPECT_EQ(String::Replace(src, nullptr, 8, "a", "b"), src);
  EXPECT_EQ(String::Replace(src, dst, 0, "a", "b"), src);
}

// FormatV takes a va_list, which only a variadic function can build, so this wrapper lets the
// tests call it with plain arguments.
i32 CallFormatV(char* dst, u32 dstSize, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const i32 result = String::FormatV(dst, dstSize, format, arguments);
  va_end(arguments);
  return result;
}

TEST(String, FormatTakesWindowsInt64Conversions) {
  // Each row pairs a format with the spelling the C library knows, and snprintf supplies the
  // expected text. A literal "%%" has to survive the rewriting.
  struct Case {
    const char *windows, *posix;
    u64 bits;
  } cases[] = {
      {"%I64d", "%lld", static_cast<u64>(INT64_MIN)},
      {"%I64u", "%llu", UINT64_MAX},
      {"[%I64x|%I64d]", "[%llx|%lld]", 0xFEDCBA9876543210ull},
      {"100%% of %I64u", "100%% of %llu", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windows);
    char expected[64], ours[64], viaList[64];
    // Both values are passed to every format; one with a single conversion ignores the second.
    const int expectedLength = std::snprintf(expected, sizeof expected, c.posix, c.bits, c.bits);
    EXPECT_EQ(String::Format(ours, sizeof ours, c.windows, c.bits, c.bits), expectedLength);
    EXPECT_STREQ(ours, expected);
    EXPECT_EQ(CallFormatV(viaList, sizeof viaList, c.windows, c.bits, c.bits), expectedLength);
    EXPECT_STREQ(viaList, expected);
  }
}

TEST(String, FormatBoundsAndNulls) {
  // The value has 6 digits: 7 bytes hold it whole, and 5 bytes hold "1234" while the result is
  // still 6. A size of 0 returns 0 instead of the full length, which differs from snprintf.
  struct Case {
    u32 dstSize;
    const char* format;
    const char* expected;  // null: nothing may be written
    i32 result;
  } cases[] = {
      {5, "%I64d", "1234", 6},  // the whole length comes back, the text is cut
      {1, "%I64d", "", 6},
      {7, "%I64d", "123456", 6},
      {0, "%I64d", nullptr, 0},
      {8, nullptr, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.format ? c.format : "(null)") << " size " << c.dstSize);
    Canvas dst;
    EXPECT_EQ(String::Format(dst.bytes, c.dstSize, c.format, i64{123456}), c.result);
    if (c.expected == nullptr) {
      EXPECT_EQ(dst.FirstWrittenFrom(0), -1);
      continue;
    }
    EXPECT_STREQ(dst.bytes, c.expected);
    EXPECT_EQ(dst.FirstWrittenFrom(c.dstSize), -1) << "wrote past the buffer";
  }
  EXPECT_EQ(String::Format(nullptr, 8, "%d", 1), 0);
}

// The caller's format is used as it is unless it needs rewriting; only a rewritten one
// passes through the 2048-byte working copy.
TEST(String, OnlyRewrittenFormatsAreCutAt2047Bytes) {
  static char output[4096];
  const std::string plain(3000, 'p');
  // 3000 characters and one digit come through whole, although the format is longer than the
  // working copy.
  EXPECT_EQ(String::Format(output, sizeof output, (plain + "%d").c_str(), 7), 3001);
  EXPECT_EQ(std::string(output), plain + "7");

  // Rewriting turns the five characters "%I64d" into the four of "%lld", which end at 2004. The
  // cut at 2047 leaves 43 of the 1000 characters that follow.
  const std::string rewritten = std::string(2000, 'r') + "%I64d" + std::string(1000, 'r');
  String::Format(output, sizeof output, rewritten.c_str(), i64{5});
  EXPECT_EQ(std::string(output), std::string(2000, 'r') + "5" + std::string(2047 - 2004, 'r'));
}

TEST(String, Duplicate) {
  // Covers each way to call it: without a source position, with one, and through the free
  // function.
  const char* text = "duplicate me";
  char* copies[] = {String::Duplicate(text), String::Duplicate(text, __FILE__, __LINE__),
                    StringDuplicate(text, __FILE__, __LINE__)};
  for (char* copy : copies) {
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    // The copies belong to the caller and go back through Memory::Free, not the C library's free.
    Memory::Free(copy, 0, __FILE__, __LINE__, "String::Duplicate");
  }
  EXPECT_EQ(String::Duplicate(nullptr), nullptr);
  EXPECT_EQ(StringDuplicate(nullptr, __FILE__, __LINE__), nullptr);
}

// In a Turkish single-byte locale the C library folds 'I' to a dotless i and folds the
// letters above 127; names, paths and keys must compare the same whatever the locale.
TEST(String, CaseFoldingIgnoresTheLocale) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/string-locale-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  const std::string name = "tr_TR.ISO-8859-9";
  // Builds the locale in the temporary folder, so the test needs no Turkish locale installed on
  // the machine.
  const std::string build = "localedef -i tr_TR -f ISO-8859-9 " + (root / name).string() + " >/dev/null 2>&1";
  const int built = std::system(build.c_str());
  const char* previousLocPath = std::getenv("LOCPATH");
  // Copied before setenv below, which may invalidate the pointer. The pointer itself is later
  // tested only for null, to tell an unset variable from an empty one.
  const std::string savedLocPath = previousLocPath ? previousLocPath : "";
  // Makes setlocale look for the locale in the folder it was just built in.
  setenv("LOCPATH", root.c_str(), 1);
  const bool switched = built == 0 && std::setlocale(LC_ALL, name.c_str()) != nullptr;
  // tolower, not strcasecmp: the sanitizer replaces strcasecmp with an ASCII fold of its own.
  const bool localeFolds = switched && std::tolower('I') != 'i' && std::tolower(0xC7) == 0xE7;

  struct Case {
    const char *a, *b;
    bool equal;
  } cases[] = {{"I", "i", true}, {"FILE", "file", true}, {"\xC7", "\xE7", false}, {"\xDD", "i", false}};
  // The cases run even if the switch did not work; they must hold in the C locale as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(String::EqualI(c.a, c.b), c.equal);
    EXPECT_EQ(String::EqualNI(c.a, c.b, 4), c.equal);
    EXPECT_EQ(String::CompareI(c.a, c.b) == 0, c.equal);
    // A sorted map treats two keys as the same when neither is less than the other.
    EXPECT_EQ(!CStringLessI()(c.a, c.b) && !CStringLessI()(c.b, c.a), c.equal);
  }

  // The locale belongs to the whole process, and the comparison with strcasecmp in another test
  // relies on the C locale.
  std::setlocale(LC_ALL, "C");
  if (previousLocPath)
    setenv("LOCPATH", savedLocPath.c_str(), 1);
  else
    unsetenv("LOCPATH");
  std::filesystem::remove_all(root);
  // GTEST_SKIP returns from the test, so it comes after the locale, the variable and the folder
  // have been put back in order.
  if (!localeFolds) GTEST_SKIP() << "no Turkish locale that folds beyond ASCII (localedef); checked in the C locale only";
}

}  // namespace
