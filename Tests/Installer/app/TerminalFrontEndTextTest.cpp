// Text laid out for the terminal: wrapping and cutting by columns, the progress bar, the
// agreement page made plain, and keys decoded from what a terminal sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/TerminalFrontEndKeys.h"
#include "app/TerminalFrontEndText.h"

namespace {

using Lines = std::vector<std::string>;

// Widths count terminal columns, so neither bytes nor characters can stand in for them. A line may
// fill its width exactly: "one two" takes 7 of 7 columns and stays whole.
TEST(TerminalTextTest, WrapTextBreaksAtBlanksAndCutsOnlyWordsWiderThanALine) {
  struct Case {
    const char* text;
    unsigned width;
    // An empty text gives no lines at all, while an empty line inside a text gives one empty
    // string.
    Lines lines;
  };
  // A word wider than the line starts on a line of its own before it is cut: after "ab" and a
  // blank one column is still free at width 4, yet "cdef" goes below instead of "c" filling it.
  const Case cases[] = {
      {"", 10, {}},
      {"one two three", 7, {"one two", "three"}},
      {"one  two", 20, {"one two"}},                  // blanks between words become one
      {"  indented text", 20, {"  indented text"}},   // the paragraph's indent stays
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},      // a word wider than a line
      {"ab cdefghij", 4, {"ab", "cdef", "ghij"}},
      {"first\n\nthird", 10, {"first", "", "third"}},  // line breaks and empty lines kept
      // Wide characters take two columns each.
      {"\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2", 4, {"\xE6\xBC\xA2\xE5\xAD\x97", "\xE6\xBC\xA2"}},
      {"caf\xC3\xA9 ol\xC3\xA9", 4, {"caf\xC3\xA9", "ol\xC3\xA9"}},  // counted by character, not byte
  };
  for (const Case& c : cases) EXPECT_EQ(WrapText(c.text, c.width), c.lines) << c.text;
}

TEST(TerminalTextTest, FitToWidthNeverCutsACharacter) {
  EXPECT_EQ(FitToWidth("abcdef", 3), "abc");
  EXPECT_EQ(FitToWidth("ab", 3), "ab");
  // "a" takes one column and the next character two, which makes three; the cut ends there and
  // does not skip ahead to "b". The literal is split because a hex escape would take "b" as
  // another digit.
  EXPECT_EQ(FitToWidth("a\xE6\xBC\xA2" "b", 2), "a");  // the wide character does not fit in one column
  // Each character is two bytes and one column, so a cut by bytes would leave half of one.
  EXPECT_EQ(FitToWidth("\xC3\xA9\xC3\xA9", 1), "\xC3\xA9");
  EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u);  // a combining accent takes no column
}

TEST(TerminalTextTest, LinksAreUnderlined) {
  // Escape codes 4 and 24 switch underlining on and off and leave colour and other attributes
  // alone. The link ends at the blank.
  EXPECT_EQ(UnderlineLinks("see www.example.com/help or mail mailto:help@example.com"),
            "see \x1b[4mwww.example.com/help\x1b[24m or mail \x1b[4mmailto:help@example.com\x1b[24m");
  EXPECT_EQ(UnderlineLinks("no link in ftp.example.com here"), "no link in ftp.example.com here");
}

TEST(TerminalTextTest, ProgressBarFillsByTheShareRoundedDown) {
  // Of the 17 columns, 10 are cells and 7 hold the brackets, a blank and the percentage, padded to
  // three digits so that the line keeps its length.
  EXPECT_EQ(ProgressBarLine(0.0f, 17), "[----------]   0%");
  EXPECT_EQ(ProgressBarLine(0.5f, 17), "[#####-----]  50%");
  // Rounding to nearest would show a full bar and 100% before the work is done.
  EXPECT_EQ(ProgressBarLine(0.999f, 17), "[#########-]  99%");
  EXPECT_EQ(ProgressBarLine(1.0f, 17), "[##########] 100%");
  EXPECT_EQ(ProgressBarLine(7.0f, 17), "[##########] 100%");  // beyond the end: full
  EXPECT_EQ(ProgressBarLine(-1.0f, 17), "[----------]   0%");
  EXPECT_EQ(ProgressBarLine(0.5f, 80).size(), 80u);
}

TEST(TerminalTextTest, AgreementPageBecomesPlainText) {
  struct Case {
    const char* name;
    std::string content;
    bool html;
    std::string text;
  };
  // Entities that are unknown or lack their semicolon stay as typed, while number 0 becomes the
  // replacement character. Dropping the Escape byte leaves "[31m" as ordinary text that cannot
  // colour the terminal. A byte E9 followed by a blank is not valid UTF-8, which is what makes the
  // text be read as code page 1252.
  const Case cases[] = {
      {"markup and blocks",
       "<html><head><title>EULA</title><style>p { color: red }</style></head><body>"
       "<h1>License</h1><p>You   may\n play.</p><ul><li>One</li><li>Two</li></ul>Line<br>break</body></html>",
       true, "License\n\nYou may play.\n\n- One\n- Two\n\nLine\nbreak"},
      {"entities", "<p>Fish &amp; chips &lt;3 &#8364;5 &#x41; &copy; &bogus; &# 65; &#0; &amp</p>", true,
       "Fish & chips <3 \xE2\x82\xAC" "5 A \xC2\xA9 &bogus; &# 65; \xEF\xBF\xBD &amp"},
      {"scripts and comments", "<p>a<!-- <p>hidden</p> --><script>document.write('x')</script>b</p>", true, "ab"},
      {"control characters", "<p>red\x1b[31m text\x07</p>", true, "red[31m text"},
      {"not UTF-8: code page 1252", "Caf\xE9 \x93quoted\x94", false,
       "Caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"plain text keeps its lines", "Line one\r\n\r\n\r\n  Line two  \n", false, "Line one\n\n  Line two"},
      {"byte order mark", "\xEF\xBB\xBFText", false, "Text"},
      {"a tag spelled in capitals, with a '>' in a quoted attribute",
       "<P CLASS=\"a>b\">One</P><DIV>Two</DIV>", true, "One\n\nTwo"},
  };
  for (const Case& c : cases) EXPECT_EQ(AgreementText(c.content, c.html), c.text) << c.name;
}

// Each call starts a new decoder, so no case inherits held bytes. The flush says that nothing more
// will come; without it a final Escape would stay held and give no key.
std::vector<Key> Decode(const std::string& bytes, bool flush = true) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.Feed(bytes, &keys);
  if (flush) decoder.Flush(&keys);
  return keys;
}

TEST(TerminalKeysTest, BytesAndSequencesBecomeKeys) {
  struct Case {
    const char* name;
    // A std::string with a given length can carry the zero byte of a case, where a plain literal
    // would end.
    std::string bytes;
    std::vector<Key> keys;
  };
  // An unknown sequence is dropped up to its final byte, so "5A" does not turn up as typed
  // characters. In the broken character only C3 goes; the "a" after it is still a key.
  const Case cases[] = {
      {"enter either way", "\r\n", {{Key::kEnter, ""}, {Key::kEnter, ""}}},
      {"control keys", std::string("\x03\x7f\x08\t\x15", 5),
       {{Key::kInterrupt, ""}, {Key::kBackspace, ""}, {Key::kBackspace, ""}, {Key::kTab, ""}, {Key::kClearLine, ""}}},
      {"characters", "a \xC3\xA9", {{Key::kCharacter, "a"}, {Key::kCharacter, " "}, {Key::kCharacter, "\xC3\xA9"}}},
      {"cursor keys", "\x1b[A\x1b[B\x1bOH\x1b[F\x1b[5~\x1b[6~\x1b[4~",
       {{Key::kUp, ""}, {Key::kDown, ""}, {Key::kHome, ""}, {Key::kEnd, ""}, {Key::kPageUp, ""},
        {Key::kPageDown, ""}, {Key::kEnd, ""}}},
      {"unknown sequences are dropped", "\x1b[1;5A\x1b[200~x", {{Key::kCharacter, "x"}}},
      {"a lone Escape once nothing follows", "\x1b", {{Key::kEscape, ""}}},
      {"Escape before another key", "\x1bq", {{Key::kEscape, ""}, {Key::kCharacter, "q"}}},
      {"two Escapes", "\x1b\x1b", {{Key::kEscape, ""}, {Key::kEscape, ""}}},
      {"other control bytes are no key", std::string("\x01\x00z", 3), {{Key::kCharacter, "z"}}},
      {"a broken UTF-8 character is dropped", "\xC3" "a", {{Key::kCharacter, "a"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
}

TEST(TerminalKeysTest, ASequenceSplitAcrossReadsWaitsForItsEnd) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  // Escape may be a key or the start of a sequence, so the decoder holds it until more bytes or a
  // flush decide.
  decoder.Feed("\x1b", &keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("[", &keys);
  decoder.Feed("6", &keys);
  EXPECT_TRUE(keys.empty());
  // One read ends the Page Down sequence and brings two of the three bytes of the next character;
  // only the finished key may come out.
  decoder.Feed("~\xE2\x82", &keys);
  EXPECT_EQ(keys, (std::vector<Key>{{Key::kPageDown, ""}}));
  decoder.Feed("\xAC", &keys);
  // Feed appends to the vector, so the earlier key is still in front.
  EXPECT_EQ(keys, (std::vector<Key>{{Key::kPageDown, ""}, {Key::kCharacter, "\xE2\x82\xAC"}}));
  EXPECT_FALSE(decoder.Pending());
}

}  // namespace
