/*
 * Prepares text for a terminal: it measures, cuts and wraps by display columns, underlines links,
 * draws the progress bar and turns agreement documents into plain lines. Wrapping and cutting rest
 * on the same character widths, so a line that WrapText accepts is measured just as FitToWidth
 * measures it. Agreements pass through a fixed chain: encoding, byte order mark, HTML, printable
 * characters, then blank lines. The functions keep no state between calls and share only constant
 * tables.
 */
#include "app/TerminalFrontEndText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

#include "app/Links.h"
#include "app/PrintableText.h"

namespace {

constexpr u32 kByteOrderMark = 0xFEFF;
constexpr const char* kBarFilled = "#";
constexpr const char* kBarEmpty = "-";
constexpr u32 kPercentColumns = 5;  // " 100%"
constexpr const char* kUnderlineOn = "\x1b[4m";
constexpr const char* kUnderlineOff = "\x1b[24m";

// Code points from first to last, both ends included.
struct Range {
  u32 first;
  u32 last;
};

// The wide blocks of East Asian scripts and the emoji; what a terminal gives two columns.
constexpr Range kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
                           {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
                           {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
                           {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
// Characters that take no column of their own: combining marks, zero-width characters and
// variation selectors.
constexpr Range kCombining[] = {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
                                {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};

bool InRanges(u32 c, const Range* ranges, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (c >= ranges[i].first && c <= ranges[i].last) return true;
  return false;
}

// Anything in neither table counts as one column, control characters included, so escape sequences
// must not be in text that is measured.
u32 CharacterWidth(u32 c) {
  if (InRanges(c, kCombining, std::size(kCombining))) return 0;
  if (InRanges(c, kWide, std::size(kWide))) return 2;
  return 1;
}

// ---- Encodings ----

// Code page 1252 from 0x80 to 0x9F, where it has typographic characters in place of
// controls; 0 where it defines no character. Elsewhere it is Latin-1.
constexpr u32 kCodePage1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8CodePoint c = DecodeUtf8(text);
    // A genuine U+FFFD in the text is three bytes long; only a length of 1 marks a byte that could
    // not be decoded.
    if (c.value == kReplacementCharacter && c.length == 1) return false;
    text.remove_prefix(c.length);
  }
  return true;
}

std::string FromCodePage1252(std::string_view text) {
  std::string out;
  for (char byte : text) {
    const u8 b = static_cast<u8>(byte);
    if (b >= 0x80 && b <= 0x9F) {
      // Byte 0x93 is entry 19, U+201C, a left quotation mark; 0x81 has no character and is left
      // out.
      if (kCodePage1252High[b - 0x80] != 0) AppendUtf8CodePoint(out, kCodePage1252High[b - 0x80]);
    } else {
      AppendUtf8CodePoint(out, b);
    }
  }
  return out;
}

// ---- HTML ----

struct NamedEntity {
  const char* name;
  u32 value;
};

// Names are compared with their case, since "auml" and "Auml" are different letters. "nbsp"
// becomes an ordinary blank, at which WrapText may break a line.
constexpr NamedEntity kEntities[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", ' '},     {"copy", 0x00A9},  {"reg", 0x00AE},   {"trade", 0x2122}, {"mdash", 0x2014},
    {"ndash", 0x2013}, {"hellip", 0x2026}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"laquo", 0x00AB}, {"raquo", 0x00BB}, {"bull", 0x2022},  {"middot", 0x00B7},
    {"sect", 0x00A7},  {"para", 0x00B6},  {"deg", 0x00B0},   {"euro", 0x20AC},  {"szlig", 0x00DF},
    {"auml", 0x00E4},  {"ouml", 0x00F6},  {"uuml", 0x00FC},  {"Auml", 0x00C4},  {"Ouml", 0x00D6},
    {"Uuml", 0x00DC},  {"eacute", 0x00E9}, {"egrave", 0x00E8}, {"agrave", 0x00E0}, {"ccedil", 0x00E7},
};

// Longest entity name we decode, "&#x10FFFF;" included.
constexpr size_t kLongestEntity = 10;

// Decodes the entity at html[at] ('&'); false when there is none, and the '&' is text.
bool DecodeEntity(std::string_view html, size_t at, std::string& out, size_t* length) {
  const size_t end = html.find(';', at + 1);
  // The last test turns away "&;", so name[0] below exists. The length limit keeps a bare '&' from
  // pairing with a semicolon far along in the text.
  if (end == std::string_view::npos || end - at - 1 > kLongestEntity || end == at + 1) return false;
  const std::string name(html.substr(at + 1, end - at - 1));
  u32 value = 0;
  if (name[0] == '#') {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const std::string digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    for (char digit : digits)
      if (!(hex ? std::isxdigit(static_cast<unsigned char>(digit)) : std::isdigit(static_cast<unsigned char>(digit))))
        return false;
    // The length limit leaves at most nine decimal or eight hexadecimal digits, so the number fits
    // even a 32-bit unsigned long.
    const unsigned long number = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
    // Zero, surrogates and numbers above 0x10FFFF are no characters; the entity is still consumed
    // and shows as the replacement character. "&#8212;" is valid and gives U+2014.
    const bool valid = number <= 0x10FFFF && !(number >= 0xD800 && number <= 0xDFFF) && number != 0;
    value = valid ? static_cast<u32>(number) : kReplacementCharacter;
  } else {
    bool known = false;
    for (const NamedEntity& entity : kEntities)
      if (name == entity.name) {
        value = entity.value;
        known = true;
      }
    if (!known) return false;
  }
  AppendUtf8CodePoint(out, value);
  *length = end - at + 1;
  return true;
}

// Changes bytes one for one and leaves non-ASCII bytes alone, so an offset in the result is the
// same offset in the source. HtmlToText depends on this.
std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* candidate : names)
    if (name == candidate) return true;
  return false;
}

void EndLineBlanks(std::string& out) {
  while (!out.empty() && out.back() == ' ') out.pop_back();
}

// Makes the text end in at least count newlines, adding only those that are short: "</p><p>" asks
// for two twice and still gives one blank line. Empty output stays empty, so the text never starts
// with a break.
void BreakLines(std::string& out, size_t count) {
  EndLineBlanks(out);
  size_t have = 0;
  while (have < out.size() && out[out.size() - 1 - have] == '\n') ++have;
  if (out.empty()) return;
  for (; have < count; ++have) out += '\n';
}

// The end of the tag that starts at html[at] ('<'), past its '>', quotes honoured.
size_t TagEnd(std::string_view html, size_t at) {
  // The quote character that is open, or 0. A '>' inside a quoted attribute value does not end the
  // tag; a tag that is never closed runs to the end of the text.
  char quote = 0;
  for (size_t i = at + 1; i < html.size(); ++i) {
    if (quote != 0) {
      if (html[i] == quote) quote = 0;
    } else if (html[i] == '"' || html[i] == '\'') {
      quote = html[i];
    } else if (html[i] == '>') {
      return i + 1;
    }
  }
  return html.size();
}

// Walks the source once, finding tags in the lowercase copy and taking text from the original.
// Block tags become line breaks through BreakLines, other tags vanish, and whitespace collapses
// outside "pre".
std::string HtmlToText(std::string_view html) {
  const std::string lower = LowerAscii(html);
  std::string out;
  bool preformatted = false;
  size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      if (lower.compare(i, 4, "<!--") == 0) {
        const size_t close = lower.find("-->", i + 4);
        i = close == std::string::npos ? html.size() : close + 3;
        continue;
      }
      const size_t end = TagEnd(html, i);
      size_t nameStart = i + 1;
      const bool closing = nameStart < end && html[nameStart] == '/';
      if (closing) ++nameStart;
      size_t nameEnd = nameStart;
      while (nameEnd < end && std::isalnum(static_cast<unsigned char>(lower[nameEnd]))) ++nameEnd;
      const std::string name = lower.substr(nameStart, nameEnd - nameStart);
      i = end;
      if (!closing && IsOneOf(name, {"script", "style", "title"})) {
        // Nothing inside these is text for the reader.
        const size_t close = lower.find("</" + name, i);
        i = close == std::string::npos ? html.size() : TagEnd(html, close);
      } else if (name == "br") {
        EndLineBlanks(out);
        // Added without counting the newlines already there, so two "br" in a row leave a blank
        // line, which BreakLines would not.
        out += '\n';
      } else if (name == "li" && !closing) {
        BreakLines(out, 1);
        out += "- ";
      } else if (IsOneOf(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "table", "blockquote", "hr",
                                "pre", "dl"})) {
        BreakLines(out, 2);
        // The opening tag turns this on and the closing tag turns it off; in between, blanks and
        // newlines are copied as they are.
        if (name == "pre") preformatted = !closing;
      } else if (IsOneOf(name, {"div", "tr", "li", "dt", "dd", "section", "article", "header", "footer",
                                "center", "address"})) {
        BreakLines(out, 1);
      } else if ((name == "td" || name == "th") && !out.empty() && out.back() != ' ' && out.back() != '\n') {
        // Cells of a row stay on one line, parted by a single blank.
        out += ' ';
      }
      continue;
    }
    if (c == '&') {
      size_t length = 0;
      // When this fails nothing has been appended, and the '&' goes on below as ordinary text.
      if (DecodeEntity(html, i, out, &length)) {
        i += length;
        continue;
      }
    }
    if (!preformatted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      // A run of whitespace leaves one blank, and none at the start of the text or of a line, so
      // the source's own indentation does not show.
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

// Blanks at the ends of lines go, and so do blank lines at the ends of the text and every
// blank line but one in a row.
std::string TidyLines(const std::string& text) {
  std::string out;
  size_t blankLines = 0;
  size_t start = 0;
  // The "<=" lets the piece after a final newline be handled as a line too; start then passes the
  // size and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    EndLineBlanks(line);
    if (line.empty()) {
      ++blankLines;
    } else {
      // Blank lines are only counted until a line with text follows, which is why those at either
      // end vanish. "a\n\n\nb\n" becomes "a\n\nb".
      if (!out.empty()) out.append(blankLines > 0 ? "\n\n" : "\n");
      out += line;
      blankLines = 0;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

u32 DisplayWidth(std::string_view text) {
  u32 width = 0;
  while (!text.empty()) {
    const Utf8CodePoint c = DecodeUtf8(text);
    width += CharacterWidth(c.value);
    text.remove_prefix(c.length);
  }
  return width;
}

// Cuts between whole code points, so the result may be narrower than width: three double-width
// characters in 3 columns leave one. Marks of width 0 after the last character that fits are kept
// with it. The result is empty when the first character is already too wide.
std::string FitToWidth(std::string_view text, u32 width) {
  size_t taken = 0;
  u32 used = 0;
  while (taken < text.size()) {
    const Utf8CodePoint c = DecodeUtf8(text.substr(taken));
    const u32 characterWidth = CharacterWidth(c.value);
    if (used + characterWidth > width) break;
    used += characterWidth;
    taken += c.length;
  }
  return std::string(text.substr(0, taken));
}

// Each '\n' starts a new paragraph, and an empty paragraph gives an empty line, so "a\n" gives "a"
// and "". Empty text gives no lines at all.
std::vector<std::string> WrapText(std::string_view text, u32 width) {
  if (width == 0) width = 1;
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view paragraph = text.substr(start, end - start);
    // The paragraph's own indent stays; blanks between words become one.
    std::string line;
    u32 used = 0;
    // Stops one column short of the width, so that an indent leaves room for text.
    while (!paragraph.empty() && paragraph[0] == ' ' && used + 1 < width) {
      line += ' ';
      ++used;
      paragraph.remove_prefix(1);
    }
    bool lineHasWord = false;
    while (!paragraph.empty()) {
      const size_t blank = paragraph.find(' ');
      std::string_view word = paragraph.substr(0, blank);
      paragraph.remove_prefix(blank == std::string_view::npos ? paragraph.size() : blank + 1);
      if (word.empty()) continue;
      const u32 wordWidth = DisplayWidth(word);
      const u32 gap = lineHasWord ? 1 : 0;
      if (used + gap + wordWidth <= width) {
        if (lineHasWord) line += ' ';
        line += word;
        used += gap + wordWidth;
        lineHasWord = true;
        continue;
      }
      // Later lines of a paragraph start at the first column; the indent is not repeated. A line
      // that holds only the indent is kept, and the long word is cut into it.
      if (lineHasWord) {
        lines.push_back(line);
        line.clear();
        used = 0;
      }
      // A word wider than a line is cut wherever the line is full.
      while (used + DisplayWidth(word) > width) {
        std::string piece = FitToWidth(word, width - used);
        // After an indent, the next character may be too wide for the columns left. The indent
        // goes out as its own line and the cut is tried again on an empty one.
        if (piece.empty() && used > 0) {
          lines.push_back(line);
          line.clear();
          used = 0;
          continue;
        }
        // A double-width character never fits a width of 1; taking it anyway is what lets the loop
        // end.
        if (piece.empty()) piece = std::string(word.substr(0, DecodeUtf8(word).length));
        line += piece;
        word.remove_prefix(piece.size());
        lines.push_back(line);
        line.clear();
        used = 0;
      }
      // The rest of a cut word opens a line that later words may join: at width 4, "abcdefghij"
      // gives "abcd" and "efgh", and "ij" stays here.
      line += word;
      used += DisplayWidth(word);
      // When the cutting used up the whole word, the next one must not get a blank before it.
      lineHasWord = !word.empty();
    }
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

// Expects the links in order and without overlap, as each copy starts where the last link ended.
// Call it on lines that are already wrapped: the escape sequences it adds would be counted as
// columns.
std::string UnderlineLinks(const std::string& line) {
  std::string out;
  size_t copied = 0;
  for (const Link& link : DetectURLs(line)) {
    out.append(line, copied, link.offset - copied);
    out += kUnderlineOn;
    out.append(line, link.offset, link.length);
    out += kUnderlineOff;
    copied = link.offset + link.length;
  }
  out.append(line, copied, std::string::npos);
  return out;
}

std::string ProgressBarLine(float fraction, u32 width) {
  if (!(fraction > 0.0f)) fraction = 0.0f;  // NaN included
  if (fraction > 1.0f) fraction = 1.0f;
  // Two brackets and the percentage take 7 columns, so width 72 leaves 65 cells. Up to a width of
  // 8 there is a single cell and the line is 8 columns wide regardless.
  const u32 inner = width > kPercentColumns + 3 ? width - kPercentColumns - 2 : 1;
  // Rounding down keeps the bar from looking done too early: with 65 cells, 0.5 fills 32, and
  // 0.999 fills 64 and shows 99%.
  const u32 filled = static_cast<u32>(std::floor(fraction * static_cast<float>(inner)));
  const int percent = static_cast<int>(std::floor(fraction * 100.0f));
  std::string line = "[";
  for (u32 i = 0; i < inner; ++i) line += i < filled ? kBarFilled : kBarEmpty;
  line += "]";
  char figure[16];
  std::snprintf(figure, sizeof figure, " %3d%%", percent);
  return line + figure;
}

std::string AgreementText(std::string_view content, bool isHtml) {
  std::string text = IsUtf8(content) ? std::string(content) : FromCodePage1252(content);
  // Looked for after the conversion to UTF-8 and before the HTML step, while the mark is still the
  // first character.
  if (!text.empty() && DecodeUtf8(text).value == kByteOrderMark) text.erase(0, DecodeUtf8(text).length);
  if (isHtml) text = HtmlToText(text);
  // PrintableText comes after the HTML step, so that characters written as entities pass through
  // it as well.
  return TidyLines(PrintableText(text, LineBreaks::kKeep));
}
