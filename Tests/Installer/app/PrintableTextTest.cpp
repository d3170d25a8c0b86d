// Texts from files and archives as they are printed: no control characters, UTF-8 only.
#include <gtest/gtest.h>

#include <string>

#include "app/PrintableText.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

TEST(PrintableTextTest, ControlCharactersGoAndUtf8Stays) {
  struct Case {
    std::string text;
    std::string kept;     // LineBreaks::kKeep
    std::string blanked;  // LineBreaks::kToBlanks
  };
  const std::string r = kReplacement;
  const Case cases[] = {
      {"Duskhaven 1.2", "Duskhaven 1.2", "Duskhaven 1.2"},
      {"a\x1b[2J\x1b]0;title\x07z", "a[2J]0;titlez", "a[2J]0;titlez"},
      {std::string("nul\0bel\a del\x7F", 13), "nulbel del", "nulbel del"},
      {"one\ttwo\vthree\ffour", "one two three four", "one two three four"},
      {"a\r\nb\rc\nd\n\ne", "a\nb\nc\nd\n\ne", "a b c d  e"},
      // C1 controls, which some terminals obey as escapes, written as UTF-8.
      {"x\xC2\x9B" "31my\xC2\x85z", "x31myz", "x31myz"},
      {"\xC3\xA9 \xE6\x9A\xAE \xF0\x9F\x98\x80 \xC2\xA0", "\xC3\xA9 \xE6\x9A\xAE \xF0\x9F\x98\x80 \xC2\xA0",
       "\xC3\xA9 \xE6\x9A\xAE \xF0\x9F\x98\x80 \xC2\xA0"},
      // Not UTF-8: a stray continuation, a cut sequence, an overlong '/', a surrogate, past
      // U+10FFFF, a Latin-1 byte. Each bad byte is one replacement character.
      {"\x80", r, r},
      {"ab\xE6\x9A", "ab" + r + r, "ab" + r + r},
      {"\xC0\xAF", r + r, r + r},
      {"\xED\xA0\x80", r + r + r, r + r + r},
      {"\xF4\x90\x80\x80", r + r + r + r, r + r + r + r},
      {"caf\xE9!", "caf" + r + "!", "caf" + r + "!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kept, PrintableText(c.text, LineBreaks::kKeep)) << c.text;
    EXPECT_EQ(c.blanked, PrintableText(c.text, LineBreaks::kToBlanks)) << c.text;
  }
}

}  // namespace
