// The install log as the player finds it: the HTML file in the install folder, byte for
// byte, after one or more installs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Support/LocalizedStringsScope.h"
#include "Support/TempDir.h"
#include "app/ProductSymbolTable.h"
#include "patch/InstalledGame.h"
#include "phases/InstallLog.h"

namespace {

// A shipped template set of the test's own, unlike the built-in one in every piece.
const char* const kShipped[] = {
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>History</title></head><body>\n<h1>History</h1>\n",
    "<div class=\"entry\"><h2>",
    "</h2><pre>\n",
    "</pre></div>\n",
    "<p class=\"end\">End of log</p></body></html>\n",
};
// Indexes into kShipped, whose order must also be that of InstallLog::kTemplateNames:
// ShipTemplates writes piece i under name i. A page is the header, then start, title, middle,
// lines and end for each entry, then the footer.
enum Piece { kHeader, kStartToTitle, kTitleToContent, kContentToEnd, kFooter };

// The built-in pieces as the log must write them. They end their lines with CRLF where the shipped
// ones use a bare LF, so a page that mixed the two sets would fail the byte comparison.
const char* const kBuiltInEntryStartToTitle = "<h2>";
const char* const kBuiltInEntryTitleToContent = "</h2>\r\n<pre>\r\n";
const char* const kBuiltInEntryContentToEnd = "</pre>\r\n";
const char* const kBuiltInFooter = "</body>\r\n</html>\r\n";

// Takes the title already escaped and inserts it as it is, so the test spells out the escaping it
// expects instead of computing it with the code under test.
std::string BuiltInHeader(const std::string& escapedTitle) {
  return "<html>\r\n<head>\r\n  <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n  <title>" +
         escapedTitle +
         "</title>\r\n  <style type=\"text/css\">\r\n     pre { font-family: serif }\r\n  </style>\r\n"
         "</head>\r\n<body>\r\n";
}

// LocateInTemplateRoot is a plain function with no object to read the folder from, so the folder
// is kept here. SetUp has to fill it before anything asks for a template.
std::string templateRoot;
std::string LocateInTemplateRoot(const char* name) { return templateRoot + "/" + name; }

// The spans are markup and stay unescaped, while both versions are inserted as given: a test with
// special characters must pass them already escaped. The product name has to match the symbol that
// SetUp adds.
std::string Title(const char* from, const char* target) {
  return std::string("Duskhaven (<span class=\"ver\">") + from + "</span> - <span class=\"ver\">" + target +
         "</span>)";
}

// Each log line ends with CRLF whichever template set frames it, so a page with the shipped pieces
// holds both kinds of line end.
std::string Lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\r\n";
  return joined;
}

std::string ShippedEntry(const std::string& title, const std::string& lines) {
  return std::string(kShipped[kStartToTitle]) + title + kShipped[kTitleToContent] + lines + kShipped[kContentToEnd];
}

std::string BuiltInEntry(const std::string& title, const std::string& lines) {
  return std::string(kBuiltInEntryStartToTitle) + title + kBuiltInEntryTitleToContent + lines +
         kBuiltInEntryContentToEnd;
}

// The log, the product symbols and the two versions are globals shared by all tests of the
// program, so each test sets them up afresh and leaves them empty.
class InstallLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    templateRoot = dir_.Path();
    ShipTemplates();
    gInstallLog.Clear();
    gProductSymbols.AddSymbol("ProductName", "Duskhaven");
    gPatchFromVersion = "1.2.0";
    gPatchTargetVersion = "1.3.0";
  }
  void TearDown() override {
    // The locator reads templateRoot, and that folder belongs to dir_, which is destroyed after
    // TearDown. Detaching it keeps a later test from looking there.
    gInstallLog.SetTemplateLocator(nullptr);
    gInstallLog.Clear();
    gProductSymbols.Clear();
    gPatchFromVersion.clear();
    gPatchTargetVersion.clear();
  }

  // One install as the engine runs it: the page is prepared once the install is
  // confirmed, lines come during the install, and the log is flushed at its end.
  void Install(const std::vector<std::string>& lines, const char* from, const char* target) {
    gPatchFromVersion = from;
    gPatchTargetVersion = target;
    // Lines added outside an install would otherwise end up in this entry.
    gInstallLog.Clear();
    // Succeeds as well when there is no log yet or the earlier one is rejected; neither case is an
    // error for the install.
    EXPECT_EQ(gInstallLog.LoadPage(logPath_).severity, Result::SUCCESS);
    for (const std::string& line : lines) gInstallLog.AddLine(line);
    const Result written = gInstallLog.WriteFile(logPath_);
    EXPECT_EQ(written.severity, Result::SUCCESS) << written.message;
    gInstallLog.Clear();
  }

  // The full shipped set, read afresh by the next LoadPage.
  void ShipTemplates() {
    // The template names are relative to the root, and the folder has to exist before the pieces
    // can be written into it.
    ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "InstallLogTemplate"));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(TestFiles::Write(dir_ / InstallLog::kTemplateNames[i], kShipped[i]));
    // Set last and on each call, though the function stays the same: setting it is what makes the
    // log read the pieces again, so it has to follow the writes.
    gInstallLog.SetTemplateLocator(LocateInTemplateRoot);
  }

  TempDir dir_;
  // Must stay below dir_, as members are initialized in order of declaration and this path is
  // built from the folder.
  const std::string logPath_ = dir_ / "Duskhaven Install Log.html";
};

TEST_F(InstallLogTest, TwoInstallsPutTheNewerEntryFirst) {
  Install({"Installed Data\\patch-1.VRK", "Deleted Data\\old.VRK"}, "1.2.0", "1.3.0");
  Install({"Installed Data\\patch-2.VRK"}, "1.3.0", "1.4.0");
  EXPECT_EQ(TestFiles::Read(logPath_),
            kShipped[kHeader] + ShippedEntry(Title("1.3.0", "1.4.0"), Lines({"Installed Data\\patch-2.VRK"})) +
                ShippedEntry(Title("1.2.0", "1.3.0"), Lines({"Installed Data\\patch-1.VRK", "Deleted Data\\old.VRK"})) +
                kShipped[kFooter]);
}

// The next run of the installer lacks one template: the page changes its look as a whole,
// and the earlier log, framed by the shipped pieces, is replaced.
TEST_F(InstallLogTest, OneMissingTemplateSwitchesAllFiveToTheBuiltInOnes) {
  // The page title is the last part of this name without its folder, "Tom & <Jerry>", and has to
  // be escaped. The file itself is still written to logPath_, which is passed in directly.
  gProductSymbols.AddSymbol("LogFileName", "Logs\\Tom & <Jerry>");
  // Holds no entry for 1.2.0 to 1.3.0: the earlier page starts with the shipped header, which does
  // not match the built-in one, so nothing of it is taken over.
  const std::string newest = BuiltInHeader("Tom &amp; &lt;Jerry&gt;") +
                             BuiltInEntry(Title("1.3.0", "1.4.0"), Lines({"Installed Data\\patch-2.VRK"})) +
                             kBuiltInFooter;
  // Each template takes its turn as the missing one. Shipping the full set first puts back the one
  // removed in the round before, so one piece is absent at a time.
  for (const char* missing : InstallLog::kTemplateNames) {
    SCOPED_TRACE(missing);
    ShipTemplates();
    Install({"Installed Data\\patch-1.VRK"}, "1.2.0", "1.3.0");
    ASSERT_EQ(std::remove((dir_ / missing).c_str()), 0);
    gInstallLog.SetTemplateLocator(LocateInTemplateRoot);  // read again, as a new run would
    Install({"Installed Data\\patch-2.VRK"}, "1.3.0", "1.4.0");
    EXPECT_EQ(TestFiles::Read(logPath_), newest);
  }
}

// An earlier page is kept if it is larger than the five templates together, smaller than
// kMaxPageSize, and starts and ends with exactly the current header and footer. Otherwise the log
// starts anew.
TEST_F(InstallLogTest, LoadPageKeepsAnEarlierPageOnlyInsideItsBounds) {
  const std::string header = kShipped[kHeader];
  const std::string footer = kShipped[kFooter];
  // The three pieces of an entry with no title and no lines, so that header + inner + footer is
  // exactly the size of all five templates.
  const std::string inner = std::string(kShipped[kStartToTitle]) + kShipped[kTitleToContent] + kShipped[kContentToEnd];
  const std::string oldEntry = ShippedEntry(Title("1.1.0", "1.2.0"), Lines({"Installed Data\\patch-0.VRK"}));
  // Pads with 'x' until the whole page has the wanted size. That size must not be below header
  // plus footer, or the unsigned subtraction wraps around.
  const auto framedToSize = [&](size_t size) {
    return header + std::string(size - header.size() - footer.size(), 'x') + footer;
  };
  struct Case {
    const char* name;
    bool exists;
    std::string earlier;
    bool kept;
  };
  // The two rows with another frame keep the page's length, so only a comparison of the text can
  // reject them: 15 characters of doctype are swapped for 15 in lower case, and the footer's last
  // two bytes are replaced by two others.
  const Case cases[] = {
      {"no earlier log", false, "", false},
      {"framed", true, header + oldEntry + footer, true},
      {"exactly the templates' size", true, header + inner + footer, false},
      {"a byte more than the templates", true, header + inner + "x" + footer, true},
      {"a byte under the limit", true, framedToSize(InstallLog::kMaxPageSize - 1), true},
      {"at the limit", true, framedToSize(InstallLog::kMaxPageSize), false},
      {"another header", true, "<!doctype html>" + header.substr(15) + oldEntry + footer, false},
      {"another footer", true, header + oldEntry + footer.substr(0, footer.size() - 2) + "\r\n", false},
      {"empty", true, "", false},
  };
  const std::string newEntry = ShippedEntry(Title("1.2.0", "1.3.0"), Lines({"Installed Data\\patch.VRK"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is ignored because the file may not exist. Without this, the page written for the
    // case before would count as the earlier log.
    std::remove(logPath_.c_str());
    if (c.exists) {
      ASSERT_TRUE(TestFiles::Write(logPath_, c.earlier));
    }
    Install({"Installed Data\\patch.VRK"}, "1.2.0", "1.3.0");
    // A kept page is cut after its header and brings its own footer: header + old + footer becomes
    // header + new + old + footer. A rejected page leaves header + new + footer.
    const std::string expected = header + newEntry + (c.kept ? c.earlier.substr(header.size()) : footer);
    const std::string written = TestFiles::Read(logPath_);
    // Compared without printing: some pages are 256 KiB.
    EXPECT_TRUE(written == expected) << "wrote " << written.size() << " bytes, expected " << expected.size();
  }
}

TEST_F(InstallLogTest, TextsAreEscapedAndResultsCarryTheirLabel) {
  // Labels that differ from the English words show that they come from the localized strings.
  LocalizedStringsScope strings({{"Warning", "Warnung"}, {"Error", "Fehler"}});
  gPatchTargetVersion = "1.3.0</h2><b>&";  // as the game's files give it
  gInstallLog.Clear();
  ASSERT_EQ(gInstallLog.LoadPage(logPath_).severity, Result::SUCCESS);
  // A result without text adds no line, not even a bare label, so the log still counts as empty
  // after both calls.
  gInstallLog.AddResult(Result(Result::SUCCESS));
  gInstallLog.AddResult(Result(Result::WARNING, ""));
  EXPECT_TRUE(gInstallLog.IsEmpty());

  // The text already contains "&amp;", which must come out as "&amp;amp;": the log escapes what it
  // is given and never assumes that it was escaped before.
  gInstallLog.AddLine("Installed Data\\<b>&amp;</pre><script>alert(1)</script>.VRK");
  gInstallLog.AddResult(Result(Result::WARNING, "Disk <almost> full"));
  gInstallLog.AddResult(Result(Result::ERROR, "Couldn't open \"Data\\a&b.VRK\""));
  gInstallLog.AddResult(Result(Result::MESSAGE, "Retrying the move of Data\\x.VRK"));
  gInstallLog.AddResult(Result(Result::CANCEL, "Install canceled"));
  // A labelled line is formatted into the message buffer, and cut with it.
  gInstallLog.AddResult(Result(Result::WARNING, std::string(2000, 'w')));
  EXPECT_FALSE(gInstallLog.IsEmpty());
  ASSERT_EQ(gInstallLog.WriteFile(logPath_).severity, Result::SUCCESS);

  // Only warnings and errors carry a label; messages and cancels stand bare. In the last line
  // "Warnung: " takes 9 of the 1023 characters that fit, so 1014 of the 2000 w's remain.
  const std::string lines = Lines({
      "Installed Data\\&lt;b&gt;&amp;amp;&lt;/pre&gt;&lt;script&gt;alert(1)&lt;/script&gt;.VRK",
      "Warnung: Disk &lt;almost&gt; full",
      "Fehler: Couldn't open &quot;Data\\a&amp;b.VRK&quot;",
      "Retrying the move of Data\\x.VRK",
      "Install canceled",
      "Warnung: " + std::string(1023 - 9, 'w'),
  });
  // The spans around the versions remain markup while the version inside them is escaped, so a
  // version cannot close the heading.
  EXPECT_EQ(TestFiles::Read(logPath_),
            kShipped[kHeader] + ShippedEntry(Title("1.2.0", "1.3.0&lt;/h2&gt;&lt;b&gt;&amp;"), lines) +
                kShipped[kFooter]);

  gInstallLog.Clear();
  EXPECT_TRUE(gInstallLog.IsEmpty());
}

// Lines can come before the page is prepared (an install that fails before it is
// confirmed); its flush must still keep the earlier entries.
TEST_F(InstallLogTest, FlushWithoutAPreparedPageKeepsTheEarlierEntries) {
  Install({"Installed Data\\patch-1.VRK"}, "1.2.0", "1.3.0");
  // No LoadPage follows this Clear, so WriteFile itself has to take in the page on disk. Both
  // entries carry the same title because the versions have not changed.
  gInstallLog.Clear();
  gInstallLog.AddLine("Error: the disc was not found");
  ASSERT_EQ(gInstallLog.WriteFile(logPath_).severity, Result::SUCCESS);
  EXPECT_EQ(TestFiles::Read(logPath_),
            kShipped[kHeader] + ShippedEntry(Title("1.2.0", "1.3.0"), Lines({"Error: the disc was not found"})) +
                ShippedEntry(Title("1.2.0", "1.3.0"), Lines({"Installed Data\\patch-1.VRK"})) + kShipped[kFooter]);
}

TEST_F(InstallLogTest, WriteFileReportsAFileThatCannotBeCreated) {
  // The parent folder does not exist, and WriteFile must report that instead of creating it.
  const std::string path = dir_ / "missing folder/log.html";
  gInstallLog.AddLine("Installed Data\\patch.VRK");
  const Result written = gInstallLog.WriteFile(path);
  EXPECT_EQ(written.severity, Result::ERROR);
  EXPECT_EQ(written.message, "<CouldntCreateFile" + path + "> <ContactTechSupport> (InstallerFile::Create)");
  EXPECT_FALSE(TestFiles::Exists(path));
}

// The name is appended to the folder with ".html". An absolute name, or one with a ".." part
// between separators of either kind, gives an empty string; "..x" passes because it is an ordinary
// name that begins with dots.
TEST(GetLogFileName, NamesAFileInTheInstallFolderOrNothing) {
  struct Case {
    const char* logFileName;  // null: the product table has none
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, ""},
      {"Duskhaven Install Log", "\\Games\\Duskhaven\\Duskhaven Install Log.html"},
      {"Logs\\Install", "\\Games\\Duskhaven\\Logs\\Install.html"},
      {"Logs/..x", "\\Games\\Duskhaven\\Logs/..x.html"},
      {"..\\Install", ""},
      {"Logs\\..\\..\\Install", ""},
      {"Logs/../Install", ""},
      {"\\etc\\Install", ""},
      {"/tmp/Install", ""},
  };
  for (const Case& c : cases) {
    // Symbols persist between cases, and the null case depends on there being none.
    gProductSymbols.Clear();
    if (c.logFileName != nullptr) gProductSymbols.AddSymbol("LogFileName", c.logFileName);
    EXPECT_EQ(GetLogFileName("\\Games\\Duskhaven\\"), c.expected) << (c.logFileName ? c.logFileName : "(none)");
  }
  // This test has no fixture to clean up the global table after it.
  gProductSymbols.Clear();
}

}  // namespace
