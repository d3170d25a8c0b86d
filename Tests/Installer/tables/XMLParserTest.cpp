// The XML reader: chunked loads seen through a recording unit, expat's errors in both
// message forms, handler results merged without stopping the parse, the file, archive
// and install-archive roads, a failing allocator, and entities that must not expand
// without bound or reach outside the document.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Installer/tables/TablesTesting.h"
#include "Support/RecordingIOUnit.h"
#include "Support/TempDir.h"
#include "app/ShellServices.h"
#include "base/InstallerStrings.h"
#include "base/VRKArchive.h"
#include "tables/XMLParser.h"

namespace {

using TablesTesting::MakeArchive;

// Records every event; an element named in results answers with that result.
class RecordingParser : public XMLParser {
 public:
  // Passes the allocator suite straight to the base class. The allocator test is the one that
  // supplies it; elsewhere it stays null.
  explicit RecordingParser(const XML_Memory_Handling_Suite* memory = nullptr) : XMLParser(memory) {}

  // Holds tags and the document's begin and end, but no text: expat may hand over one run of text
  // in several pieces, so a list with text in it would depend on where the chunks fall.
  std::vector<std::string> events;
  std::string text;  // all character data, joined
  // Keyed by element name and looked up at start tags only; an element that is not in the map
  // succeeds.
  std::map<std::string, Result> results;

 protected:
  Result BeginDocument() override {
    events.push_back("begin");
    return Result();
  }
  // expat passes attributes as name and value in turn, ended by a null name, so the loop steps by
  // two. <doc a="1" b="two"> becomes "<doc a=1 b=two", with no closing bracket. The event is
  // stored before the result is looked up, so an element that answers with an error is still
  // listed.
  Result StartElement(const char* name, const char** attributes) override {
    std::string event = std::string("<") + name;
    for (const char** a = attributes; *a != nullptr; a += 2) event += std::string(" ") + a[0] + "=" + a[1];
    events.push_back(event);
    const auto found = results.find(name);
    return found != results.end() ? found->second : Result();
  }
  Result CharacterData(const char* data, int length) override {
    // The data is not null-terminated; length alone says where it ends.
    text.append(data, static_cast<size_t>(length));
    return Result();
  }
  Result EndElement(const char* name) override {
    events.push_back(std::string("/") + name);
    return Result();
  }
  Result EndDocument() override {
    events.push_back("end");
    return Result();
  }
};

std::vector<u8> Bytes(const std::string& text) { return std::vector<u8>(text.begin(), text.end()); }

// A document of exactly size bytes: one element around filler text.
std::string DocumentOfSize(size_t size) {
  // The two tags take 5 + 6 = 11 bytes, so size must be at least 11: the subtraction below is
  // unsigned and would wrap. A size of 131072 gives 131061 filler letters.
  const std::string open = "<doc>", close = "</doc>";
  std::string filler;
  // The letters run in a cycle of 26. A chunk of 131072 bytes is 5041 cycles and 6 letters, so a
  // chunk swapped with other text or read from the wrong offset breaks the pattern and shows up in
  // the text comparison.
  for (size_t i = 0; filler.size() < size - open.size() - close.size(); ++i) filler += static_cast<char>('a' + i % 26);
  return open + filler + close;
}

TEST(XMLParser, FilesAreReadInChunksOf131072Bytes) {
  struct Case {
    size_t size;
    std::vector<std::string> calls;
  };
  // In the calls, "G" is the size query and "R offset count" a read. A document of exactly one
  // chunk must not cause an empty second read. With one byte more, the second read brings only the
  // final '>', so the closing tag is split and the parser has to carry it over. 262145 is two
  // chunks and one byte, hence the third read at 262144.
  const Case cases[] = {
      {131072, {"G", "R 0 131072"}},
      {131073, {"G", "R 0 131072", "R 131072 1"}},
      {262145, {"G", "R 0 131072", "R 131072 131072", "R 262144 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string document = DocumentOfSize(c.size);
    ASSERT_EQ(document.size(), c.size);
    RecordingIOUnit* unit = RecordingIOUnit::Create(Bytes(document));
    RecordingParser parser;
    const Result loaded = parser.InternalLoad(unit, "doc.xml");
    EXPECT_EQ(loaded.severity, Result::SUCCESS) << loaded.message;
    EXPECT_EQ(unit->TakeCalls(), c.calls);
    EXPECT_EQ(parser.events, (std::vector<std::string>{"begin", "<doc", "/doc", "end"}));
    // Skips the 5 bytes of "<doc>" and leaves off the 6 of "</doc>", so what remains is the
    // filler, which must arrive complete and in order across chunk borders.
    EXPECT_EQ(parser.text, document.substr(5, c.size - 11));
    // InternalLoad leaves the caller's reference alone, which is why the calls can be read after
    // the load and the unit has to be released here.
    IOUnit::Release(unit);
  }
}

TEST(XMLParser, ExpatErrorsNameTheLineAndForFilesTheFile) {
  struct Case {
    const char* label;
    std::string document;
    std::string error;
    unsigned line;
  };
  const Case cases[] = {
      {"empty", "", "no element found", 1},
      {"mismatched", "<a>\n<b>\n</a>\n<c/>", "mismatched tag", 3},
      {"two roots", "<a/>\r\n\r\n<b/>", "junk after document element", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string line = std::to_string(c.line);
    RecordingIOUnit* unit = RecordingIOUnit::Create(Bytes(c.document));
    RecordingParser fromUnit;
    // The name goes in with backslashes and comes out with forward slashes in the message.
    const Result unitResult = fromUnit.InternalLoad(unit, "InstallCD\\Unpack\\doc.xml");
    EXPECT_EQ(unitResult.severity, Result::ERROR);
    EXPECT_EQ(unitResult.message,
              "Expat: " + c.error + " at line " + line +
                  " of \"InstallCD/Unpack/doc.xml\". <ContactTechSupport> (XMLParser::InternalLoad)");
    IOUnit::Release(unit);

    // A load from memory has no name to report, so its message stops after the line number and
    // ends with the other method's name.
    RecordingParser fromMemory;
    const Result memoryResult = fromMemory.LoadXMLFromMemory(c.document.data(), static_cast<int>(c.document.size()));
    EXPECT_EQ(memoryResult.message,
              "Expat: " + c.error + " at line " + line + ". <ContactTechSupport> (XMLParser::LoadXMLFromMemory)");
    // Nothing after the error is delivered, and the document does not end.
    for (const RecordingParser* parser : {&fromUnit, &fromMemory}) {
      // BeginDocument runs before any input is parsed, so "begin" is there even for the empty
      // document. "<c" can only come from the mismatched document, where <c/> follows the bad tag.
      EXPECT_EQ(parser->events.front(), "begin");
      EXPECT_NE(parser->events.back(), "end");
      for (const std::string& event : parser->events) EXPECT_NE(event, "<c");
    }
  }
}

TEST(XMLParser, HandlerResultsAreMergedAndTheParseGoesOn) {
  const std::string document = "<root><first/><second/><third/><fourth/></root>";
  struct Case {
    const char* label;
    std::map<std::string, Result> results;
    Result expected;
  };
  // The merge keeps the worse severity: a warning after an error changes nothing. Between two
  // errors the later one replaces the earlier, so "third failed" wins over "first failed".
  const Case cases[] = {
      {"error then warning",
       {{"first", Result(Result::ERROR, "first failed")}, {"second", Result(Result::WARNING, "second warned")}},
       Result(Result::ERROR, "first failed")},
      {"later error wins",
       {{"first", Result(Result::ERROR, "first failed")}, {"third", Result(Result::ERROR, "third failed")}},
       Result(Result::ERROR, "third failed")},
      {"warning only",
       {{"fourth", Result(Result::WARNING, "fourth warned")}},
       Result(Result::WARNING, "fourth warned")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingParser parser;
    parser.results = c.results;
    const Result loaded = parser.LoadXMLFromMemory(document.data(), static_cast<int>(document.size()));
    EXPECT_EQ(loaded.severity, c.expected.severity);
    EXPECT_EQ(loaded.message, c.expected.message);
    // The same twelve events are expected in each case, since a handler's error is remembered but
    // does not stop expat.
    EXPECT_EQ(parser.events, (std::vector<std::string>{"begin", "<root", "<first", "/first", "<second", "/second",
                                                       "<third", "/third", "<fourth", "/fourth", "/root", "end"}));
  }
}

TEST(XMLParser, SizeAndReadFailuresOfTheUnit) {
  RecordingIOUnit* unit = RecordingIOUnit::Create(Bytes(DocumentOfSize(200000)));
  // The size is asked for before anything else, so this failure returns before BeginDocument and
  // the event list stays empty.
  unit->failGetSize = true;
  RecordingParser unsized;
  const Result size = unsized.InternalLoad(unit, "Data\\doc.xml");
  EXPECT_EQ(size.severity, Result::ERROR);
  EXPECT_EQ(size.message, "<Error0GettingSizeOfData/doc.xml> (XMLParser::InternalLoad)");
  EXPECT_TRUE(unsized.events.empty());

  // The same unit is used again with the size query working, so the load now gets as far as the
  // first read.
  unit->failGetSize = false;
  unit->failReads = true;
  RecordingParser unread;
  const Result read = unread.InternalLoad(unit, "Data\\doc.xml");
  EXPECT_EQ(read.severity, Result::ERROR);
  EXPECT_EQ(read.message,
            "<MediaError0ReadingData/doc.xmlonDisk<unknown>> <ContactTechSupport> (XMLParser::InternalLoad)");
  IOUnit::Release(unit);

  // A null unit is reported in the same words as a failed size query and is not dereferenced.
  RecordingParser noUnit;
  EXPECT_EQ(noUnit.InternalLoad(nullptr, "doc.xml").message, "<Error0GettingSizeOfdoc.xml> (XMLParser::InternalLoad)");
}

// expat's allocator, refusing anything as large as a chunk: its input buffer.
void* SmallMalloc(size_t size) { return size >= XMLParser::kChunkSize ? nullptr : std::malloc(size); }
// expat may get its buffer by either call, so both refuse at the same limit. Smaller requests go
// through, otherwise the parser itself could not be created. On refusal the old block stays valid,
// as it does when realloc fails.
void* SmallRealloc(void* block, size_t size) {
  return size >= XMLParser::kChunkSize ? nullptr : std::realloc(block, size);
}

TEST(XMLParser, NoBufferFromExpatIsAnError) {
  // The order is malloc, realloc, free. std::free fits because both functions above take their
  // blocks from the standard heap.
  const XML_Memory_Handling_Suite memory = {SmallMalloc, SmallRealloc, std::free};
  // 200000 bytes is more than one chunk, so the first buffer asked for has the full chunk size and
  // is refused.
  RecordingIOUnit* unit = RecordingIOUnit::Create(Bytes(DocumentOfSize(200000)));
  RecordingParser parser(&memory);
  const Result loaded = parser.InternalLoad(unit, "doc.xml");
  EXPECT_EQ(loaded.severity, Result::ERROR);
  EXPECT_EQ(loaded.message,
            "Expat: out of memory at line 1 of \"doc.xml\". <ContactTechSupport> (XMLParser::InternalLoad)");
  // Nothing was read into a buffer that is not there.
  EXPECT_EQ(unit->TakeCalls(), std::vector<std::string>{"G"});
  IOUnit::Release(unit);
}

TEST(XMLParser, EntitiesExpandWithinBoundsAndNeverFromOutside) {
  // Ten levels of tenfold expansion: 10^10 copies of the text if nothing stopped it.
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol0 \"lollollollollollollol\">\n";
  // Each level names the one below ten times: lol1 is 10 copies of lol0, lol2 is 100, and so on.
  // The document itself stays under a kilobyte, so its expansion is enormous next to its input,
  // and that ratio is what expat limits.
  for (int level = 1; level <= 10; ++level) {
    bomb += "<!ENTITY lol" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) bomb += "&lol" + std::to_string(level - 1) + ";";
    bomb += "\">\n";
  }
  bomb += "]>\n<lolz>&lol10;</lolz>\n";

  // A steady clock is not moved by changes to the system time. The ten seconds cover both loads
  // together.
  const auto started = std::chrono::steady_clock::now();
  RecordingParser fromMemory;
  const Result memoryResult = fromMemory.LoadXMLFromMemory(bomb.data(), static_cast<int>(bomb.size()));
  RecordingIOUnit* unit = RecordingIOUnit::Create(Bytes(bomb));
  RecordingParser fromUnit;
  const Result unitResult = fromUnit.InternalLoad(unit, "bomb.xml");
  IOUnit::Release(unit);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  for (const Result& result : {memoryResult, unitResult}) {
    EXPECT_EQ(result.severity, Result::ERROR);
    // Only the start of the message is compared, because the two loads end theirs differently, one
    // with a file name and one without.
    EXPECT_NE(result.message.find("Expat: limit on input amplification factor"), std::string::npos) << result.message;
  }
  // Text delivered before the limit trips is allowed, but it must stay below 16 MiB.
  EXPECT_LT(fromMemory.text.size(), 16u * 1024 * 1024);

  // A few levels expand as they should.
  const std::string modest = "<!DOCTYPE a [<!ENTITY x \"xy\"><!ENTITY y \"&x;&x;&x;\">]><a>&y;&amp;&#65;</a>";
  // y is three times x, and x is "xy", which gives "xyxyxy"; &amp; adds "&" and &#65; adds "A".
  RecordingParser expanded;
  EXPECT_EQ(expanded.LoadXMLFromMemory(modest.data(), static_cast<int>(modest.size())).severity, Result::SUCCESS);
  EXPECT_EQ(expanded.text, "xyxyxy&A");

  // An external entity is never fetched.
  TempDir dir;
  // The file really exists under the path named in the entity, so its absence from the text cannot
  // be put down to a wrong path.
  ASSERT_TRUE(TestFiles::Write(dir / "secret.txt", "secret"));
  const std::string external = "<!DOCTYPE a [<!ENTITY ext SYSTEM \"file://" + dir / "secret.txt" + "\">]><a>&ext;</a>";
  RecordingParser outside;
  // The result is left unchecked on purpose of scope: the test settles only that the file's
  // content does not appear, not whether such a document loads.
  outside.LoadXMLFromMemory(external.data(), static_cast<int>(external.size()));
  EXPECT_EQ(outside.text.find("secret"), std::string::npos) << outside.text;
}

// gtest builds a new fixture for each test, so each has an empty folder of its own.
class XMLParserLoadTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests can rely on
    // the folder.
    ASSERT_TRUE(dir_.Valid());
    language_ = InstallerGetLanguage();
  }
  TempDir dir_;
  std::string language_;
};

TEST_F(XMLParserLoadTest, FromDisk) {
  const std::string document = "<doc a=\"1\" b=\"two\">text</doc>";
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "Data"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "Data/doc.xml", document));
  RecordingParser parser;
  // This path is first turned into the internal form, while the broken file below is opened by its
  // plain path; the loader takes both.
  const Result loaded = parser.LoadXMLFromFile(ToInternalPath(dir_ / "Data/doc.xml").c_str());
  EXPECT_EQ(loaded.severity, Result::SUCCESS) << loaded.message;
  EXPECT_EQ(parser.events, (std::vector<std::string>{"begin", "<doc a=1 b=two", "/doc", "end"}));
  EXPECT_EQ(parser.text, "text");

  ASSERT_TRUE(TestFiles::Write(dir_ / "Data/broken.xml", "<doc>\n<open>\n"));
  RecordingParser broken;
  EXPECT_EQ(broken.LoadXMLFromFile((dir_ / "Data/broken.xml").c_str()).message,
            "Expat: no element found at line 3 of \"" + dir_ / "Data/broken.xml" +
                "\". <ContactTechSupport> (XMLParser::InternalLoad)");

  RecordingParser missing;
  // The error of InstallerFile::Open comes back unchanged, and since no parse was begun there is
  // no "begin" event.
  const Result notThere = missing.LoadXMLFromFile((dir_ / "missing.xml").c_str());
  EXPECT_EQ(notThere.severity, Result::ERROR);
  EXPECT_EQ(notThere.message,
            "<CouldntOpenFile" + dir_ / "missing.xml" + "> <ContactTechSupport> (InstallerFile::Open)");
  EXPECT_TRUE(missing.events.empty());
}

TEST_F(XMLParserLoadTest, FromAnArchiveAndFromTheInstallArchive) {
  // Localization.xml is stored both in the language's folder and above it, with different text, so
  // the text shows which copy was taken. ProductData.xml exists only above, and
  // PageLocalization.xml in neither place.
  const std::string path =
      MakeArchive(dir_, "internal.vrk",
                  {
                      {"Data\\doc.xml", "<doc>archive</doc>"},
                      {"InstallCD\\Unpack\\" + language_ + "\\Localization.xml", "<doc>localized</doc>"},
                      {"InstallCD\\Unpack\\Localization.xml", "<doc>neutral</doc>"},
                      {"InstallCD\\Unpack\\ProductData.xml", "<doc>product</doc>"},
                  });
  VRKArchive archive;
  ASSERT_FALSE(archive.Open(path.c_str(), 0).IsError());

  RecordingParser fromArchive;
  EXPECT_EQ(fromArchive.LoadXMLFromArchive(archive.GetHandle(), "Data\\doc.xml").severity, Result::SUCCESS);
  EXPECT_EQ(fromArchive.text, "archive");
  RecordingParser missingInArchive;
  const Result notThere = missingInArchive.LoadXMLFromArchive(archive.GetHandle(), "Data\\missing.xml");
  EXPECT_EQ(notThere.severity, Result::ERROR);
  // The error must come from opening the entry, not from the parser.
  EXPECT_NE(notThere.message.find("(VRKFile::OpenFromArchive)"), std::string::npos) << notThere.message;

  struct Case {
    const char* name;
    bool optional;
    int severity;
    std::string text;
  };
  // In order: the language's copy is preferred; without one the neutral copy serves; a missing
  // optional file is a success; the same file, when required, is an error.
  const Case cases[] = {
      {"Localization.xml", false, Result::SUCCESS, "localized"},
      {"ProductData.xml", false, Result::SUCCESS, "product"},
      {"PageLocalization.xml", true, Result::SUCCESS, ""},
      {"PageLocalization.xml", false, Result::ERROR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.optional ? " optional" : ""));
    RecordingParser parser;
    const Result loaded = parser.LoadXMLFromInstallArchive(archive.GetHandle(), c.name, c.optional);
    EXPECT_EQ(loaded.severity, c.severity) << loaded.message;
    EXPECT_EQ(parser.text, c.text);
    // The one optional case is the missing file, and for it not even BeginDocument may run.
    if (c.optional) {
      EXPECT_TRUE(parser.events.empty());
    }
    if (c.severity == Result::ERROR) {
      // The message names the neutral path. The path in the language folder has another folder
      // before the file name and would not match.
      EXPECT_NE(loaded.message.find("InstallCD/Unpack/PageLocalization.xml"), std::string::npos) << loaded.message;
    }
  }
}

}  // namespace
