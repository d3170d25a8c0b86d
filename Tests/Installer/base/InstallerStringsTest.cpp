/*
 * Checks the installer's text, path and disk-space helpers, mostly by running a table of inputs
 * through one function and comparing whole results. The random numbers are compared with values
 * worked out from the formula, so each of those tests sets the seed before it draws. Folder
 * lookups and disk checks run on real temporary folders, given in the slash form or in the
 * backslash form from ToInternalPath. Messages are expected in angle brackets, or translated while
 * a LocalizedStringsScope holds a table.
 */
#include "base/InstallerStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "Support/LocalizedStringsScope.h"
#include "Support/TempDir.h"
#include "app/ShellServices.h"
#include "base/InstallerStringsTesting.h"

namespace {

// Both units are powers of two, 1048576 and 1073741824 bytes, although sizes are shown as MB and
// GB.
constexpr u64 kMegabyte = u64{1} << 20;
constexpr u64 kGigabyte = u64{1} << 30;

// The text with every run of digits written as one "#": the shape of a message that holds
// a number not known in advance.
std::string DigitsAsHash(const std::string& text) {
  // A point ends a run, so "12.5 MB" becomes "#.# MB". A # already in the text swallows the digits
  // after it.
  std::string shape;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit) shape += c;
    else if (shape.empty() || shape.back() != '#') shape += '#';
  }
  return shape;
}

TEST(Random32, TakesTheHighHalvesOfTwoSteps) {
  // Worked by hand from state = state * 1103515245 + 12345 (mod 2^32):
  //   from 0: 0x00003039, then 0xD3DC167E -> 0x0000D3DC
  //           0xA70427DF, then 0xD6651C2C -> 0xA704D665
  //   from 1: 0x41C67EA6, then 0x967EB0E7 -> 0x41C6967E
  //   from 0xFFFFFFFF: 0xBE39E1CC, then 0x11397C15 -> 0xBE391139
  SeedRandom32ForTesting(0);
  EXPECT_EQ(Random32(), 0x0000D3DCu);
  EXPECT_EQ(Random32(), 0xA704D665u);
  SeedRandom32ForTesting(1);
  EXPECT_EQ(Random32(), 0x41C6967Eu);
  EXPECT_EQ(Random32(), 0x2781C46Bu);
  SeedRandom32ForTesting(0xFFFFFFFFu);
  EXPECT_EQ(Random32(), 0xBE391139u);
}

// The values that threads draw together are the values of one sequence, each drawn once:
// no two calls step from the same state. Two threads seldom overlap closely enough on this
// hardware to show a lost step; four do.
TEST(Random32, ThreadsShareOneSequence) {
  constexpr u32 kSeed = 0x12345678;
  constexpr int kThreads = 4;
  constexpr size_t kPerThread = 100000;
  std::vector<u32> expected;
  u32 state = kSeed;
  // Works out the 400000 draws without calling Random32, two steps for each.
  for (size_t i = 0; i < kThreads * kPerThread; ++i) {
    const u32 first = state * 1103515245u + 12345u;
    state = first * 1103515245u + 12345u;
    expected.push_back((first & 0xFFFF0000u) | (state >> 16));
  }

  SeedRandom32ForTesting(kSeed);
  std::vector<u32> drawn[kThreads];
  // Every thread spins until all are running, so that their calls overlap.
  std::atomic<int> running{0};
  auto draw = [&running](std::vector<u32>* values) {
    // Reserving before the wait keeps allocations out of the loop of draws. Each thread fills a
    // vector of its own, so no lock is needed.
    values->reserve(kPerThread);
    running.fetch_add(1);
    // Ends only once kThreads calls of draw have begun, three in new threads and one in this one.
    // With fewer, the threads would spin forever.
    while (running.load() < kThreads) {
    }
    for (size_t i = 0; i < kPerThread; ++i) values->push_back(Random32());
  };
  std::vector<std::thread> others;
  for (int t = 1; t < kThreads; ++t) others.emplace_back(draw, &drawn[t]);
  draw(&drawn[0]);
  // The threads use the vectors and the counter up to their end, so nothing is read before the
  // joins.
  for (std::thread& other : others) other.join();

  std::vector<u32> all;
  for (const std::vector<u32>& values : drawn) all.insert(all.end(), values.begin(), values.end());
  // Which thread gets which value changes from run to run, so both lists are sorted. Two calls
  // that stepped from the same state would return one value twice, and the lists would differ.
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(all == expected) << "some values were drawn twice and others never";
}

TEST(InstallerStrings, URLEscapePath) {
  struct Case {
    // A string with its own length, because one case holds a zero byte at which a const char*
    // would end.
    std::string text;
    const char* expected;
  } cases[] = {
      {"a b%", "a%20b%25"},
      {"\t", "%09"},
      {std::string(1, '\x01'), "%01"},
      {std::string("a\0b", 3), "a%00b"},
      {"\xC3\xA9", "%c3%a9"},
      {"<>{}\"", "%3c%3e%7b%7d%22"},
      // The printable range is copied, its ends and the delete byte included.
      {"!~\x7F", "!~\x7F"},
      {"/Users/x/Read Me.html#top?a=1&b='2'", "/Users/x/Read%20Me.html#top?a=1&b='2'"},
      {"", ""},
  };
  // The percent sign is escaped too, so a second pass changes the text again: "a b" gives "a%20b"
  // and then "a%2520b". Bytes above 0x7F are escaped one by one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(URLEscapePath(c.text), c.expected);
  }
}

// The ampersand must not be replaced after the other characters, or the "&lt;" made from "<" would
// turn into "&amp;lt;". An apostrophe is kept, so an attribute value made this way needs double
// quotes around it.
TEST(InstallerStrings, XMLEscape) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a<b\"c>d&e", "a&lt;b&quot;c&gt;d&amp;e"},
      // An entity already in the text is text: its ampersand is escaped once.
      {"&amp;", "&amp;amp;"},
      {"it's", "it's"},
      {"<<>>", "&lt;&lt;&gt;&gt;"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(XMLEscape(c.text), c.expected);
  }
}

TEST(InstallerStrings, HexEncode) {
  // The length is given because the text begins with a zero byte. 0x0F keeps its leading zero, and
  // 0xA5 and 0xFF are negative where char is signed.
  EXPECT_EQ(HexEncode(std::string("\x00\x0F\xA5\xFF", 4)), "000fa5ff");
  EXPECT_EQ(HexEncode(""), "");
}

// Indexes start at 0 and empty fields count, so "a,,b" has three. An index past the end and a null
// text also give "", which callers can't tell from an empty field.
TEST(InstallerStrings, GetField) {
  struct Case {
    const char* text;
    char delimiter;
    unsigned index;
    const char* expected;
  } cases[] = {
      {"a,,b", ',', 0, "a"},   {"a,,b", ',', 1, ""},  {"a,,b", ',', 2, "b"},  {"a,,b", ',', 3, ""},
      {"a,,b", ',', 100, ""},  {",a,", ',', 0, ""},   {",a,", ',', 1, "a"},   {",a,", ',', 2, ""},
      {"Disc:Volume:File", ':', 2, "File"},           {"no delimiter", ',', 0, "no delimiter"},
      {"no delimiter", ',', 1, ""},                   {"", ',', 0, ""},       {nullptr, ',', 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(null)") << " #" << c.index);
    EXPECT_EQ(GetField(c.text, c.delimiter, c.index), c.expected);
  }
}

TEST(InstallerStrings, FormatSizeSwitchesToGigabytesAtOneGibibyte) {
  struct Case {
    u64 bytes;
    bool dashIfZero;
    const char* expected;
  } cases[] = {
      {0, true, "--"},
      {0, false, "0.0 MB"},
      {1, true, "0.0 MB"},
      {kMegabyte + kMegabyte / 2, false, "1.5 MB"},
      {kGigabyte - 1, false, "1024.0 MB"},
      {kGigabyte, false, "1.0 GB"},
      {kGigabyte * 5 / 2, true, "2.5 GB"},
      {std::numeric_limits<u64>::max(), false, "17179869184.0 GB"},
  };
  // The keys are the formats before a number is filled in. The table has to stay in place until
  // the loop is done.
  LocalizedStringsScope table({{"%.1fMB", "%.1f MB"}, {"%.1fGB", "%.1f GB"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FormatSize(c.bytes, c.dashIfZero), c.expected);
  }
}

TEST(InstallerStrings, FormatSizeWithoutTranslations) {
  EXPECT_EQ(FormatSize(0, false), "<0.0MB>");
  EXPECT_EQ(FormatSize(kGigabyte, false), "<1.0GB>");
}

TEST(InstallerStrings, TrailingCharacters) {
  struct Case {
    const char* path;
    const char* stripped;
  } cases[] = {
      {"dir\\/\\", "dir"}, {"/", ""}, {"\\\\", ""}, {"a/b", "a/b"}, {"/a/b/", "/a/b"}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Both functions change their argument and also return the result, so each case works on its
    // own string and checks both. A path of separators alone ends up empty.
    std::string path = c.path;
    EXPECT_EQ(StripTrailingSeparators(path), c.stripped);
    EXPECT_EQ(path, c.stripped);
  }

  struct EnsureCase {
    const char* text;
    const char* expected;
  } ensureCases[] = {{"", "\\"}, {"a", "a\\"}, {"a\\", "a\\"}, {"a/", "a/\\"}};
  // Only the exact character counts, so "a/" still gets a backslash.
  for (const EnsureCase& c : ensureCases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    EXPECT_EQ(EnsureTrailingChar(text, '\\'), c.expected);
    EXPECT_EQ(text, c.expected);
  }
}

// The text is cut after its last separator of either kind, and slashes become backslashes. A bare
// name has no folder part and gives "".
TEST(InstallerPaths, MakeInternalPathKeepsTheFolderPart) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/a/b/c.txt", "\\a\\b\\"}, {"a\\b/", "a\\b\\"}, {"name", ""}, {"/", "\\"}, {"", ""}, {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? c.path : "(null)");
    EXPECT_EQ(MakeInternalPath(c.path), c.expected);
  }
}

// The answer has slashes and ends with one, even for a path in backslash form. Under Volumes the
// volume's name belongs to it.
TEST(InstallerPaths, GetPathVolumePrefix) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"\\Users\\x\\Game", "/"},
      {"/Users/x", "/"},
      {"\\Volumes\\Disc 1\\Installer", "/Volumes/Disc 1/"},
      {"relative\\path", "<unknown>"},
      {"", "<unknown>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetPathVolumePrefix(c.path), c.expected);
  }
}

// Letter case is ignored, but the match must end at a separator, so "\Systems\x" is not in
// "\System". The folder with its closing separator counts as inside itself unless strictlyInside
// is set. An empty or null folder holds nothing.
TEST(InstallerPaths, PathHasPrefix) {
  struct Case {
    const char* path;
    const char* folder;
    bool strictlyInside;
    bool expected;
  } cases[] = {
      {"\\System\\Library", "\\system", false, true},
      {"\\System\\Library", "\\system\\", false, true},
      {"\\System\\Library", "\\system", true, true},
      {"\\System\\", "\\System", false, true},
      {"\\System\\", "\\System", true, false},
      {"\\System", "\\System", false, false},
      {"\\Systems\\x", "\\System", false, false},
      // Internal form only: a slash is another character.
      {"/System/Library", "/System", false, false},
      {"\\System\\Library", "", false, false},
      {"\\System\\Library", nullptr, false, false},
      {nullptr, "\\System", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.path ? c.path : "(null)") << " in " << (c.folder ? c.folder : "(null)")
                                    << (c.strictlyInside ? " strictly" : ""));
    EXPECT_EQ(PathHasPrefix(c.path, c.folder, c.strictlyInside), c.expected);
  }
}

TEST(InstallerPaths, IsInSystemFolder) {
  const std::string system = InstallerGetSystemFolder();
  ASSERT_FALSE(system.empty());
  EXPECT_TRUE(IsInSystemFolder((system + "Library\\x").c_str()));
  EXPECT_TRUE(IsInSystemFolder(ToUpper(system + "Library").c_str()));
  // Without its separator the folder's name runs on into "Extra", which gives a sibling that
  // shares the leading text but lies outside.
  std::string outside = system;
  StripTrailingSeparators(outside);
  EXPECT_FALSE(IsInSystemFolder((outside + "Extra\\x").c_str()));
}

// The answer is the leading part of the path exactly as it was written: a doubled slash and
// backslashes stay. It ends after a separator when something was cut off, and it is empty when no
// part exists.
TEST(InstallerPaths, GetDeepestExistingFolder) {
  TempDir dir;
  ASSERT_TRUE(dir.Valid());
  ASSERT_TRUE(TestFiles::MakeDirectories(dir / "a/b"));
  ASSERT_TRUE(TestFiles::Write(dir / "a/b/c.txt", "file"));
  const std::string root = dir.Path();
  const std::string internal = ToInternalPath(root);
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {root + "/a/b", root + "/a/b"},
      {root + "/a/b/", root + "/a/b/"},
      // A file is not a folder: its folder is the answer.
      {root + "/a/b/c.txt", root + "/a/b/"},
      {root + "/a/missing/x/y.txt", root + "/a/"},
      {root + "/a//missing", root + "/a//"},
      {internal + "\\a\\b\\missing", internal + "\\a\\b\\"},
      {"/no-such-folder-here/x", "/"},
      {"/", "/"},
      {"no-such-relative-folder/x", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetDeepestExistingFolder(c.path.c_str()), c.expected);
  }
  // Stands apart from the table because a std::string can't be made from null.
  EXPECT_EQ(GetDeepestExistingFolder(nullptr), "");
}

TEST(InstallerPaths, CheckDiskSpaceNeedingNothingSucceeds) {
  TempDir dir;
  ASSERT_TRUE(dir.Valid());
  // With 0 bytes needed, even an empty path or one that leads to no folder succeeds.
  for (const std::string& path :
       {dir.Path(), ToInternalPath(dir / "missing/deeper"), std::string("no-such-relative-folder"), std::string()}) {
    SCOPED_TRACE(path);
    const Result result = CheckDiskSpace(path.c_str(), "Game", "{DiskIsTooFullFor%s}", 0);
    EXPECT_EQ(result.severity, Result::SUCCESS);
    EXPECT_EQ(result.message, "");
  }
}

TEST(InstallerPaths, CheckDiskSpaceFindsTheVolumeOfAFolderStillToCreate) {
  TempDir dir;
  ASSERT_TRUE(dir.Valid());
  const Result result = CheckDiskSpace(ToInternalPath(dir / "missing/deeper").c_str(), "Game", "{DiskIsTooFullFor%s}", 1);
  EXPECT_EQ(result.severity, Result::SUCCESS);
}

TEST(InstallerPaths, CheckDiskSpaceNamesTheProductTheFreeAndTheNeededSpace) {
  TempDir dir;
  ASSERT_TRUE(dir.Valid());
  // No disk has this much free, so the check has to fail.
  constexpr u64 kImpossible = std::numeric_limits<u64>::max();
  // The arguments come as product, free space, needed space, whatever the words around them
  // suggest.
  const char* const format = "{DiskHas%sButNeeds%sToInstall%s}";
  // The free space is whatever the disk has now: only its shape is known.

  // With the empty message table every text shows as "<name>" with its arguments.
  const Result result = CheckDiskSpace(ToInternalPath(dir.Path()).c_str(), "Game", format, kImpossible);
  EXPECT_EQ(result.severity, Result::ERROR);
  // The size is a message of its own, so its closing bracket comes right before the outer one.
  EXPECT_TRUE(result.message.ends_with("ToInstall<17179869184.0GB>>")) << result.message;
  const std::string shape = DigitsAsHash(result.message);
  // Free space below 1 GiB is shown in MB, so either unit is right.
  EXPECT_TRUE(shape == "<DiskHasGameButNeeds<#.#MB>ToInstall<#.#GB>>" ||
              shape == "<DiskHasGameButNeeds<#.#GB>ToInstall<#.#GB>>")
      << result.message;

  // Set only now, since the checks above need the empty table. The key leaves out the braces, and
  // the numbered arguments let a translation change their order.
  LocalizedStringsScope table({{"DiskHas%sButNeeds%sToInstall%s", "%1$s needs %3$s; the disk has %2$s."},
                               {"%.1fMB", "%.1f MB"},
                               {"%.1fGB", "%.1f GB"}});
  const Result translated = CheckDiskSpace(dir.Path().c_str(), "Game", format, kImpossible);
  EXPECT_EQ(translated.severity, Result::ERROR);
  EXPECT_TRUE(translated.message.starts_with("Game needs 17179869184.0 GB; the disk has ")) << translated.message;
  const std::string translatedShape = DigitsAsHash(translated.message);
  EXPECT_TRUE(translatedShape == "Game needs #.# GB; the disk has #.# MB." ||
              translatedShape == "Game needs #.# GB; the disk has #.# GB.")
      << translated.message;
}

TEST(InstallerStrings, GetArchiveDisplayName) {
  EXPECT_EQ(GetArchiveDisplayName(nullptr), "<any>");
  const std::string path = QUORVANE_FIXTURES "/vrk/basic.vrk";
  VFileArchiveHandle archive = nullptr;
  ASSERT_TRUE(VFileOpenArchive(path.c_str(), 0, 0, &archive));
  EXPECT_EQ(GetArchiveDisplayName(archive), path);
  ASSERT_TRUE(VFileCloseArchive(archive));
  // A handle that no longer names an archive.
  EXPECT_EQ(GetArchiveDisplayName(archive), "<unknown>");
}

}  // namespace
