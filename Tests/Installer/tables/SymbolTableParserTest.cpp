// Table files: the line format, duplicates, comments and indented lines, the element
// check, the conversion check of localisation tables, and writing a table back.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Support/TempDir.h"
#include "app/ProductSymbolTable.h"
#include "base/SymbolTable.h"
#include "base/TextTemplates.h"
#include "base/TextWriter.h"
#include "tables/SymbolTableFiles.h"
#include "tables/SymbolTableParser.h"

namespace {

// Copying into a map makes the comparison independent of the order in which the table visits its
// symbols.
std::map<std::string, std::string> Contents(const SymbolTable& table) {
  std::map<std::string, std::string> contents;
  table.ForEachSymbol([&](const char* name, const std::string& value) { contents[name] = value; });
  return contents;
}

// The defaults fit localisation tables that replace the old contents. With clearFirst false the
// symbols already in the table stay and count when duplicates are looked for.
Result Load(SymbolTable& table, const std::string& document, const char* element = "localization",
            bool clearFirst = true) {
  SymbolTableParser parser(&table, element, clearFirst);
  return parser.LoadXMLFromMemory(document.data(), static_cast<int>(document.size()));
}

// The same text is expected whether the key is repeated within a document or was in the table
// before.
const char kDuplicateA[] = "A symbol table contains multiple entries with the key \"A\". (SymbolTable::ReadTable)";

TEST(SymbolTableFile, LinesCommentsIndentedLinesAndDuplicates) {
  SymbolTable table;
  // A blank or a tab separates name and value. "#C 3" is a comment, " D 4" is passed over because
  // it starts with a blank, and "A 5" is read although no line end follows it. It repeats A, so
  // the first value stays and the result is only a warning.
  const Result loaded = Load(table, "<localization>A 1\r\nB\t2\r\n#C 3\r\n D 4\nA 5</localization>");
  EXPECT_EQ(loaded.severity, Result::WARNING);
  EXPECT_EQ(loaded.message, kDuplicateA);
  EXPECT_EQ(Contents(table), (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));

  // Values verbatim: inner and trailing blanks kept, references decoded; a lone CR ends a
  // line; an empty line and a name without a value.
  ProductSymbolTable product;
  // An XML parser turns CR and CR LF into LF before handing on the text, which is why a lone CR
  // ends a line. The blanks between name and value are dropped, so "Name  Two  words  " gives "Two
  // words  ". Expat may deliver text around references such as "&amp;" in several pieces, so a
  // line has to be put together across calls. The backslash at the end of Path is an ordinary
  // character.
  const Result values = Load(product,
                             "<product_data>\n\n  \nName  Two  words  \rAmp\t&amp;&lt;b&gt;\r\rEmpty\n"
                             "Path\tC:\\Games\\Duskhaven\\\n</product_data>",
                             "product_data");
  EXPECT_EQ(values.severity, Result::SUCCESS) << values.message;
  EXPECT_EQ(Contents(product),
            (std::map<std::string, std::string>{
                {"Name", "Two  words  "}, {"Amp", "&<b>"}, {"Empty", ""}, {"Path", "C:\\Games\\Duskhaven\\"}}));
}

TEST(SymbolTableFile, ClearingFirstOrAddingToWhatIsThere) {
  SymbolTable table;
  table.AddSymbol("A", "earlier");
  table.AddSymbol("Z", "kept");
  // The entry already in the table wins over the one in the document, as an earlier line wins over
  // a later one. B is still added and Z stays.
  const Result added = Load(table, "<localization>A later\nB 2\n</localization>", "localization", false);
  EXPECT_EQ(added.message, kDuplicateA);
  EXPECT_EQ(Contents(table), (std::map<std::string, std::string>{{"A", "earlier"}, {"B", "2"}, {"Z", "kept"}}));

  // Clearing happens before reading, so A is no longer a duplicate and Z is gone.
  EXPECT_EQ(Load(table, "<localization>A later\n</localization>").severity, Result::SUCCESS);
  EXPECT_EQ(Contents(table), (std::map<std::string, std::string>{{"A", "later"}}));
}

TEST(SymbolTableFile, AnUnknownElementIsAnErrorAndTheRestIsStillRead) {
  SymbolTable table;
  // Text inside the unknown element is still taken as table lines because it lies within the
  // expected one, so B is read as well as C after it.
  const Result nested = Load(table, "<localization>A 1\n<extra>B 2</extra>\nC 3\n</localization>");
  EXPECT_EQ(nested.severity, Result::ERROR);
  // The end tag's error is the later one.
  EXPECT_EQ(nested.message, "Unknown element \"extra\"! (SymbolTableParser::EndElement)");
  EXPECT_EQ(Contents(table), (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}, {"C", "3"}}));

  SymbolTable untouched;
  untouched.AddSymbol("Old", "value");
  // Here the root itself is the wrong element, so its text adds nothing, and with clearFirst false
  // the old symbol survives.
  const Result wrongRoot = Load(untouched, "<product_data>A 1\n</product_data>", "localization", false);
  EXPECT_EQ(wrongRoot.severity, Result::ERROR);
  EXPECT_EQ(wrongRoot.message, "Unknown element \"product_data\"! (SymbolTableParser::EndElement)");
  EXPECT_EQ(Contents(untouched), (std::map<std::string, std::string>{{"Old", "value"}}));

  SymbolTable broken;
  // "</localization>" arrives while "<b>" is still open. The parser's own error is the one
  // reported, with the line counted from the LF after "A 1".
  const Result malformed = Load(broken, "<localization>A 1\n<b></localization>");
  EXPECT_EQ(malformed.severity, Result::ERROR);
  EXPECT_EQ(malformed.message, "Expat: mismatched tag at line 2. <ContactTechSupport> (XMLParser::LoadXMLFromMemory)");
}

TEST(SymbolTableFile, LocalizedValuesMustTakeTheArgumentsOfTheirNames) {
  // The conversions in a name state which arguments the caller passes, and the value is checked
  // against them. "Error %2$s, %1$d." may swap the order because its positions still give argument
  // 1 as %d and argument 2 as %s, and "%%" takes no argument. The dropped ones have a wrong type,
  // one conversion too many, an additional %n, or a conversion where the name has none.
  const std::string document =
      "<localization>\n"
      "CouldntOpenFile%s Couldn't open \"%s\".\n"
      "Error%dReading%s Error %2$s, %1$d.\n"
      "Percent 100%% sure\n"
      "WrongType%s Read %d bytes\n"
      "TooMany%s %s and %s\n"
      "Writes%d %d%n\n"
      "Unnamed Stray %s\n"
      "Unnamed Stray fixed\n"
      "</localization>";
  const std::map<std::string, std::string> good = {
      {"CouldntOpenFile%s", "Couldn't open \"%s\"."},
      {"Error%dReading%s", "Error %2$s, %1$d."},
      {"Percent", "100%% sure"},
      // Treated as missing, a later line of the name is taken without a duplicate warning.
      {"Unnamed", "Stray fixed"},
  };

  MessageSymbolTable messages;
  // Dropped values are reported on standard output and not in the result, which stays SUCCESS. The
  // output must be fetched before the next capture starts.
  testing::internal::CaptureStdout();
  const Result loaded = Load(messages, document);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(loaded.severity, Result::SUCCESS) << loaded.message;
  EXPECT_EQ(Contents(messages), good);
  for (const char* dropped : {"WrongType%s", "TooMany%s", "Writes%d", "Unnamed"}) {
    EXPECT_NE(console.find(std::string("The value of the symbol \"") + dropped + "\" does not take the arguments"),
              std::string::npos)
        << dropped << " in:\n"
        << console;
  }
  EXPECT_EQ(console.find("CouldntOpenFile"), std::string::npos) << console;

  // The page texts are formats too; the product table's are not.
  PageSymbolTable pages;
  // The output is captured here only to keep the same reports out of the test log.
  testing::internal::CaptureStdout();
  Load(pages, document);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Contents(pages), good);
  ProductSymbolTable product;
  // The value would be dropped from the other two tables, but here it is kept unchanged.
  Load(product, "<product_data>WrongType%s Read %d bytes\n</product_data>", "product_data");
  EXPECT_EQ(Contents(product), (std::map<std::string, std::string>{{"WrongType%s", "Read %d bytes"}}));
}

TEST(SymbolTableFile, WrittenTablesReadBackTheSame) {
  TempDir dir;
  SymbolTable table;
  // A long value shows that neither writing nor reading cuts it. The "end" added below makes a
  // lost tail visible.
  const std::string longValue(3000, 'v');
  table.AddSymbol("Plain", "value");
  table.AddSymbol("Markup", "<b>\"quoted\" & more</b>");
  table.AddSymbol("Trailing", "blanks kept  ");
  table.AddSymbol("Long", (longValue + "end").c_str());
  // This name has 50 characters, one more than the column is wide. It must be written in full and
  // still be separated from its value.
  table.AddSymbol("ANameLongerThanTheFortyNineColumnsOfTheNameField_X", "still read");

  const std::string path = dir / "Uninstall.xml";
  {
    // WriteTable writes just the symbol lines, so the enclosing element is written around it here.
    // Close is called explicitly so that its result can be checked before the file is read.
    TextWriter writer;
    ASSERT_FALSE(writer.Create(path.c_str()).IsError());
    ASSERT_FALSE(writer.WriteLine("<localization>").IsError());
    const Result written = WriteTable(table, writer);
    ASSERT_EQ(written.severity, Result::SUCCESS) << written.message;
    ASSERT_FALSE(writer.WriteLine("</localization>").IsError());
    ASSERT_FALSE(writer.Close().IsError());
  }
  const std::string file = TestFiles::Read(path);
  // The name is padded to 49 columns and one blank follows: 5 letters and 44 blanks for "Plain", 6
  // and 43 for "Markup".
  EXPECT_NE(file.find("\r\nPlain" + std::string(44, ' ') + " value\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("Markup" + std::string(43, ' ') + " &lt;b&gt;&quot;quoted&quot; &amp; more&lt;/b&gt;\r\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find(longValue + "end\r\n"), std::string::npos);

  SymbolTable readBack;
  SymbolTableParser parser(&readBack, "localization", true);
  const Result loaded = parser.LoadXMLFromFile(path.c_str());
  EXPECT_EQ(loaded.severity, Result::SUCCESS) << loaded.message;
  // Markup characters, trailing blanks and the overlong name all have to survive both directions
  // for the maps to be equal.
  EXPECT_EQ(Contents(readBack), Contents(table));
}

}  // namespace
