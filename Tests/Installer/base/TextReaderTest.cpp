// Splitting a text into lines of a name and a value, whatever line ends it was saved with.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/TextReader.h"

namespace {

using LineList = std::vector<std::string>;

LineList Lines(const std::string& text) {
  TextReader reader;
  EXPECT_EQ(reader.Open(text.data(), static_cast<u32>(text.size())).severity, Result::SUCCESS);
  LineList lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  return lines;
}

TEST(TextReaderTest, EachLineEndEndsOneLineAndLFCREndsTwo) {
  struct Case {
    const char* what;
    std::string text;
    LineList lines;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"CR", "one\rtwo\r", {"one", "two"}},
      {"LF", "one\ntwo\n", {"one", "two"}},
      {"LF CR", "one\n\rtwo", {"one", "", "two"}},
      {"CR CR LF", "one\r\r\ntwo", {"one", "", "two"}},
      {"no final line end", "one\r\ntwo", {"one", "two"}},
      {"empty lines", "\r\n\n", {"", ""}},
      {"a NUL is part of a line", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << c.what;
}

TEST(TextReaderTest, ANameThenItsValue) {
  struct Case {
    std::string text;
    std::string name, value;
    u32 valueStart;  // the position after ReadWord
  } cases[] = {
      {"key   value", "key", "value", 6},
      {"key\t \tvalue with  blanks  \r\nnext", "key", "value with  blanks  ", 6},
      {"  indented value", "", "indented value", 2},
      {"key\r\nvalue", "key", "", 3},                      // the line end is not skipped
      {std::string("ab\0\0 cd", 7), "ab", "cd", 5},        // NULs end a name and are skipped
      {"a\vb", "a", "\vb", 1},                             // other white space ends a name only
      {"caf\xC3\xA9\xA0x y", "caf\xC3\xA9\xA0x", "y", 8},  // bytes above 0x7F are never white space
      {"", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader reader;
    reader.Open(c.text.data(), static_cast<u32>(c.text.size()));
    EXPECT_EQ(reader.ReadWord(), c.name);
    EXPECT_EQ(reader.Position(), c.valueStart);
    EXPECT_EQ(reader.ReadLine(), c.value);
  }
}

TEST(TextReaderTest, TheEndAndClose) {
  const std::string text = "last";
  TextReader reader;
  reader.Open(text.data(), 4);
  EXPECT_EQ(reader.ReadLine(), "last");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "") << "an empty remainder";
  EXPECT_EQ(reader.ReadWord(), "");

  reader.Open(text.data(), 4);
  reader.Close();
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.Position(), 0u);
  EXPECT_EQ(reader.ReadLine(), "");
}

}  // namespace
