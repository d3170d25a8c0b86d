// The registry's preference files: where values go, what the files hold, and that the
// values already on disk survive bad input and failed write-backs.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/VRegCompat/VRegCompat.h"
#include "Support/FaultLayer.h"
#include "Support/RegistryScratchHome.h"
#include "Support/TempDir.h"
#include "System/File/FileStack.h"

namespace {

// Registration runs during static initialisation, before main starts a test. Code here reaches the
// home through the class's static functions, so the pointer itself is not read.
[[maybe_unused]] RegistryScratchHome* const gHome = RegistryScratchHome::Register();

// Write requests fail for files whose name holds the text.
std::string gFailWritesOf;

// Asks the layers below for the file's name before each write, because a write request carries
// only the file. The match is by substring, so part of a name is enough. The empty check matters:
// strstr finds an empty text in every name, which would fail every write. If the name cannot be
// had, the write goes through as usual.
bool FailingWrite(File::FileLayer* layer, File::FileRequest* request) {
  if (!gFailWritesOf.empty()) {
    File::FileRequest name{};
    name.op = File::kOpGetFileInfo;
    name.file = request->file;
    if (FileStack::SendDown(layer, &name) && name.info != nullptr && name.info->name != nullptr &&
        std::strstr(name.info->name, gFailWritesOf.c_str()) != nullptr) {
      // The refused write looks like a full disk: no bytes written, the ENOSPC error set, and
      // nothing sent further down.
      request->count = 0;
      File::SetLastError(Error::kFileSystemErrorBase + ENOSPC);
      return false;
    }
  }
  return FileStack::SendDown(layer, request);
}

// SetUp calls this before every test, so the static flag keeps a second copy of the layer from
// being pushed. The layer stays in place between tests and passes writes on while gFailWritesOf is
// empty.
void InstallWriteFaults() {
  static bool installed = false;
  if (installed) return;
  File::FileLayer image{};
  // The handler table is indexed by operation code less one.
  image.handlers[File::kOpWrite - 1] = FailingWrite;
  FileStack::PushLayer(image);
  installed = true;
}

const std::string kDuskhavenFile = "data/Quorvane/com.quorvane.Duskhaven.prefs";

class VRegCompatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FaultLayer::Install();
    InstallWriteFaults();
    RegistryScratchHome::Wipe();
  }
  void TearDown() override {
    // Both kinds of fault are switched off before the wipe, so that neither is still active during
    // the clean-up or in the next test.
    FaultLayer::Clear();
    gFailWritesOf.clear();
    RegistryScratchHome::Wipe();  // also leaves the next test an empty cache
  }

  static std::string Home(const std::string& relative) { return RegistryScratchHome::Path(relative); }
  static std::string Read(const std::string& relative) { return TestFiles::Read(Home(relative)); }
  static bool Exists(const std::string& relative) { return TestFiles::Exists(Home(relative)); }
  // Writes a file as if an earlier run had left it, creating its folders first. The ASSERT macros
  // return only from this function, so after a failure here the calling test still carries on.
  static void Put(const std::string& relative, const std::string& content) {
    const std::string path = Home(relative);
    ASSERT_TRUE(TestFiles::MakeDirectories(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(TestFiles::Write(path, content));
  }
  static std::string LoadString(const char* key, const char* value, u32 flags = kVRegRootLocalMachine) {
    char buffer[256];
    if (!VRegLoadString(key, value, flags, buffer, sizeof buffer)) return "<none>";
    return buffer;
  }
  // The string is built from the returned size, not from a terminator, so NUL bytes inside the
  // data are compared too.
  static std::string LoadData(const char* key, const char* value, u32 flags = kVRegRootLocalMachine) {
    char buffer[512];
    u32 size = 0;
    if (!VRegLoadData(key, value, flags, buffer, sizeof buffer, &size)) return "<none>";
    return std::string(buffer, size);
  }
};

// One choice of root flags, with the file it must lead to and the entire text expected in that
// file after a single save.
struct RootCase {
  u32 flags;
  const char* file;
  const char* record;
};

TEST_F(VRegCompatTest, EachRootWritesItsOwnFileInUserOnlyFolders) {
  // Flags of 0 mean the current user, the one root stored under config. The last case sets two
  // root flags at once and shows that Vantorlink wins over the local machine.
  const RootCase cases[] = {
      {kVRegRootLocalMachine, "data/Quorvane/com.quorvane.Duskhaven.prefs",
       "$Local Machine\\Duskhaven\\Settings\\Path\nabc\n"},
      {0, "config/Quorvane/com.quorvane.Duskhaven.prefs", "$Current User\\Duskhaven\\Settings\\Path\nabc\n"},
      {kVRegRootVantorlink, "data/Vantorlink/com.quorvane.Duskhaven.prefs",
       "$Vantorlink\\Duskhaven\\Settings\\Path\nabc\n"},
      {kVRegRootVantorlink | kVRegRootLocalMachine, "data/Vantorlink/com.quorvane.Duskhaven.prefs",
       "$Vantorlink\\Duskhaven\\Settings\\Path\nabc\n"},
  };
  const mode_t oldMask = umask(0);  // a permissive umask must not open the folders up
  for (const RootCase& c : cases) {
    // The last two cases share one file, so without a wipe for each case the check that nothing is
    // on disk yet would find the previous case's output.
    RegistryScratchHome::Wipe();
    ASSERT_TRUE(VRegSaveString("Duskhaven\\Settings", "Path", c.flags, "abc"));
    EXPECT_FALSE(Exists(c.file)) << "nothing reaches the disk before the flush";
    VRegCompatFlush();
    EXPECT_EQ(Read(c.file), c.record) << c.file;
    const std::string file = c.file;
    const std::string folder = file.substr(0, file.rfind('/'));
    // Checks the inner folder and its parent, for example "data/Quorvane" and then "data", since
    // the write-back has to create both.
    for (const std::string& made : {folder, folder.substr(0, folder.find('/'))}) {
      struct stat info{};
      ASSERT_EQ(stat(Home(made).c_str(), &info), 0) << made;
      EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
  }
  umask(oldMask);
}

// Saves integers, strings and binary data, checks their text on disk, then reads them back. The
// byte strings cover all 256 values for data and 1 to 255 for text, so both the plain and the
// escaped forms are exercised.
TEST_F(VRegCompatTest, EveryTypeIsWrittenInItsFormAndReadBack) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
  std::string everyTextByte = everyByte.substr(1);  // a string ends at its NUL

  // Integers go to disk as signed decimals: -5 is passed as 4294967291 and written as "-5", and
  // 0xFFFFFFFF below comes out as "-1".
  ASSERT_TRUE(VRegSaveValue("Duskhaven", "Count", kVRegRootLocalMachine, static_cast<u32>(-5)));
  ASSERT_TRUE(VRegSaveValue("Duskhaven", "Big", kVRegRootLocalMachine, 0xFFFFFFFFu));
  // The length is passed explicitly because the data starts with a NUL. Bytes 00 and 25 form a hex
  // run, and 41 follows it as a plain 'A', which gives "%0025%A".
  ASSERT_TRUE(VRegSaveData("Duskhaven", "Blob", kVRegRootLocalMachine, "\x00\x25\x41", 3));
  ASSERT_TRUE(VRegSaveString("Duskhaven", "Lines", kVRegRootLocalMachine, "one\ntwo"));
  ASSERT_TRUE(VRegSaveData("Duskhaven", "AllBytes", kVRegRootLocalMachine, everyByte.data(), 256));
  ASSERT_TRUE(VRegSaveString("Duskhaven", "AllText", kVRegRootLocalMachine, everyTextByte.c_str()));
  ASSERT_TRUE(VRegSaveString("Duskhaven", "Empty", kVRegRootLocalMachine, ""));
  VRegCompatFlush();

  const std::string text = Read(kDuskhavenFile);
  // Each record is searched for separately, so this loop does not depend on the order of records
  // in the file.
  for (const char* record : {"#Local Machine\\Duskhaven\\Count\n-5\n",
                             "#Local Machine\\Duskhaven\\Big\n-1\n",
                             "@Local Machine\\Duskhaven\\Blob\n%0025%A\n",
                             "$Local Machine\\Duskhaven\\Lines\none%0A%two\n",
                             "$Local Machine\\Duskhaven\\Empty\n\n"}) {
    EXPECT_NE(text.find(record), std::string::npos) << record << " in\n" << text;
  }

  // A new run: the cache is empty, so everything comes from the file.
  EXPECT_EQ(LoadData("Duskhaven", "Blob"), std::string("\x00\x25\x41", 3));
  EXPECT_EQ(LoadString("Duskhaven", "Lines"), "one\ntwo");
  EXPECT_EQ(LoadData("Duskhaven", "AllBytes"), everyByte);
  char buffer[512];
  ASSERT_TRUE(VRegLoadString("Duskhaven", "AllText", kVRegRootLocalMachine, buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), everyTextByte);
  EXPECT_EQ(LoadString("Duskhaven", "Empty"), "");
  // Integers have no load function: reading them and writing them again must keep them.
  VRegCompatFlush();
  EXPECT_EQ(Read(kDuskhavenFile), text);
}

// Nothing is flushed here and the home starts out empty, so every answer comes from values still
// held in memory.
TEST_F(VRegCompatTest, LoadsAnswerOnlyForTheirOwnType) {
  ASSERT_TRUE(VRegSaveValue("Duskhaven", "Number", kVRegRootLocalMachine, 7));
  ASSERT_TRUE(VRegSaveString("Duskhaven", "Text", kVRegRootLocalMachine, "abcdef"));
  ASSERT_TRUE(VRegSaveData("Duskhaven", "Data", kVRegRootLocalMachine, "12345", 5));

  EXPECT_EQ(LoadString("Duskhaven", "Number"), "<none>");
  EXPECT_EQ(LoadData("Duskhaven", "Text"), "<none>");
  EXPECT_EQ(LoadString("Duskhaven", "Data"), "<none>");
  EXPECT_EQ(LoadString("Duskhaven", "Missing"), "<none>");
  EXPECT_EQ(LoadString("Duskhaven", "Text", 0), "<none>") << "another root";

  u32 size = 0;
  // With no buffer the load succeeds and reports the full stored size.
  ASSERT_TRUE(VRegLoadData("Duskhaven", "Data", kVRegRootLocalMachine, nullptr, 0, &size));
  EXPECT_EQ(size, 5u) << "the size, for a caller that asks first";
  char two[2];
  // With a buffer that is too small the load still succeeds, but the size is now the number of
  // bytes copied: 2 of the 5. A caller that needs to know the full size has to ask without a
  // buffer first.
  ASSERT_TRUE(VRegLoadData("Duskhaven", "Data", kVRegRootLocalMachine, two, sizeof two, &size));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(std::string(two, 2), "12");

  char four[4];
  // Strings are cut to leave room for the terminator, so four bytes hold "abc" out of "abcdef".
  ASSERT_TRUE(VRegLoadString("Duskhaven", "Text", kVRegRootLocalMachine, four, sizeof four));
  EXPECT_STREQ(four, "abc");
  EXPECT_EQ(LoadString("duskhaven", "TEXT"), "abcdef") << "names are matched ignoring case";
}

TEST_F(VRegCompatTest, RefusesNamesThatCannotBeStoredSafely) {
  struct NameCase {
    const char* key;
    const char* value;
  };
  // The key's first component becomes part of the file name, so a slash, "." or ".." there must be
  // refused. Records are made of lines, so a line feed or carriage return in either name would
  // break the file's structure. Empty names are refused as well.
  const NameCase cases[] = {
      {"", "Value"},          {"Duskhaven", ""},          {"../Escape", "Value"},   {"Dusk/haven", "Value"},
      {"Duskhaven", "a/b"},   {"Dusk\nhaven", "Value"},   {"Duskhaven", "a\nb"},    {"Duskhaven", "a\rb"},
      {"Dusk\rhaven", "V"},   {"..", "Value"},            {".", "Value"},           {"..\\Inner", "Value"},
      {".\\Inner", "Value"},
  };
  for (const NameCase& c : cases) {
    // The three saves use three different roots, so the folder checks at the end would notice a
    // file written under any of them.
    EXPECT_FALSE(VRegSaveString(c.key, c.value, kVRegRootLocalMachine, "x")) << c.key << " / " << c.value;
    EXPECT_FALSE(VRegSaveValue(c.key, c.value, 0, 1)) << c.key << " / " << c.value;
    EXPECT_FALSE(VRegSaveData(c.key, c.value, kVRegRootVantorlink, "x", 1)) << c.key << " / " << c.value;
    EXPECT_FALSE(VRegDeleteValue(c.key, c.value, 0)) << c.key << " / " << c.value;
    EXPECT_EQ(LoadString(c.key, c.value), "<none>") << c.key << " / " << c.value;
  }
  // A longer key name below the first component is an ordinary one.
  EXPECT_TRUE(VRegSaveString("Duskhaven\\..\\Deep", "Value", kVRegRootLocalMachine, "x"));
  VRegCompatFlush();
  EXPECT_EQ(TestFiles::ListNames(Home("data/Quorvane")), "com.quorvane.Duskhaven.prefs");
  EXPECT_FALSE(Exists("config/Quorvane")) << "nothing refused was written";
  EXPECT_FALSE(Exists("data/Vantorlink"));
}

TEST_F(VRegCompatTest, DeletingValuesRewritesOrRemovesTheirFile) {
  Put(kDuskhavenFile, "$Local Machine\\Duskhaven\\A\nfirst\n$Local Machine\\Duskhaven\\B\nsecond\n");
  // The file has not been loaded yet, so the delete has to bring in its other records; otherwise B
  // would be lost at the flush. Deleting a value that does not exist also counts as success.
  ASSERT_TRUE(VRegDeleteValue("Duskhaven", "A", kVRegRootLocalMachine));
  ASSERT_TRUE(VRegDeleteValue("Duskhaven", "Missing", kVRegRootLocalMachine));
  EXPECT_EQ(LoadString("Duskhaven", "A"), "<none>");
  VRegCompatFlush();
  EXPECT_EQ(Read(kDuskhavenFile), "$Local Machine\\Duskhaven\\B\nsecond\n");

  ASSERT_TRUE(VRegDeleteValue("Duskhaven", "B", kVRegRootLocalMachine));
  VRegCompatFlush();
  EXPECT_FALSE(Exists(kDuskhavenFile)) << "a file left with no records goes";
  EXPECT_EQ(TestFiles::ListNames(Home("data/Quorvane")), "");
}

// Runs one save and flush against a plain file, two kinds of link chain and a link whose target
// does not exist. The new text must land in the file at the end of the chain, with the links and
// the permissions left as they were.
TEST_F(VRegCompatTest, WriteBackKeepsLinksAndModes) {
  // As a dotfile manager leaves it: the preference file is a link into a folder of its own.
  struct LinkCase {
    const char* name;
    std::vector<std::string> links;  // from the preference file on, each naming the next
    bool targetExists;
  };
  const std::string dotfiles = Home("dotfiles");
  const std::string target = dotfiles + "/duskhaven.prefs";
  // A relative link is resolved from the folder that holds it: "../../dotfiles" climbs out of
  // data/Quorvane, while the second link of the chain, "duskhaven.prefs", is looked up beside
  // "current" in dotfiles.
  const LinkCase cases[] = {
      {"no link", {}, true},
      {"relative link", {"../../dotfiles/duskhaven.prefs"}, true},
      {"link to a link", {dotfiles + "/current", "duskhaven.prefs"}, true},
      {"dangling link", {target}, false},
  };
  const std::string old = "$Local Machine\\Duskhaven\\Keep\nkept\n$Local Machine\\Duskhaven\\Path\nold\n";
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryScratchHome::Wipe();
    ASSERT_TRUE(TestFiles::MakeDirectories(dotfiles));
    // Clears what an earlier case may have put here. The results are ignored because there may be
    // nothing to remove.
    unlink(target.c_str());
    unlink((dotfiles + "/current").c_str());
    ASSERT_TRUE(TestFiles::MakeDirectories(Home("data/Quorvane")));
    // The regular file in which the text must end up: the preference file itself, or the end of
    // the link chain.
    const std::string file = c.links.empty() ? Home(kDuskhavenFile) : target;
    if (c.targetExists) {
      ASSERT_TRUE(TestFiles::Write(file, old));
      ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    }
    std::string link = Home(kDuskhavenFile);
    for (const std::string& next : c.links) {
      ASSERT_EQ(symlink(next.c_str(), link.c_str()), 0) << link;
      // Moves on to the path the new link points to, where the next link is created. In the
      // two-link case this goes from the preference file to dotfiles/current and then to
      // dotfiles/duskhaven.prefs.
      link = next[0] == '/' ? next : link.substr(0, link.rfind('/') + 1) + next;
    }

    ASSERT_TRUE(VRegSaveString("Duskhaven", "Path", kVRegRootLocalMachine, "new"));
    VRegCompatFlush();

    EXPECT_EQ(TestFiles::Read(file), c.targetExists ? "$Local Machine\\Duskhaven\\Keep\nkept\n$Local Machine\\Duskhaven\\Path\nnew\n"
                                                    : "$Local Machine\\Duskhaven\\Path\nnew\n");
    struct stat info{};
    // lstat looks at the link itself; stat would follow it and report the target, hiding a link
    // that had been replaced by a regular file.
    ASSERT_EQ(lstat(Home(kDuskhavenFile).c_str(), &info), 0);
    EXPECT_EQ(S_ISLNK(info.st_mode), !c.links.empty()) << "the link stays a link";
    ASSERT_EQ(lstat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The dangling case has no earlier file, so there is no mode to preserve.
    if (c.targetExists) {
      EXPECT_EQ(info.st_mode & 0777, 0600u) << "a private file stays private";
    }
    EXPECT_EQ(TestFiles::ListNames(Home("data/Quorvane")), "com.quorvane.Duskhaven.prefs") << "no working file stays";
    // The target's folder is listed too, since a leftover working file could lie there instead of
    // beside the link. Only the two-link case has "current".
    EXPECT_EQ(TestFiles::ListNames(dotfiles), c.links.size() == 2 ? "current duskhaven.prefs"
                                                     : c.links.empty() ? ""
                                                                       : "duskhaven.prefs");
  }
}

TEST_F(VRegCompatTest, OnlyTouchedFilesAreReadAndWritten) {
  const std::string other = "data/Quorvane/com.quorvane.Other.prefs";
  // Not in the order a write-back would use, so a rewrite would show.
  const std::string otherText = "$Local Machine\\Other\\Z\nlast\n$Local Machine\\Other\\A\nfirst\n";
  Put(other, otherText);
  Put(kDuskhavenFile, "$Local Machine\\Duskhaven\\Keep\nkept\n$Local Machine\\Duskhaven\\Path\nold\n");
  // The inode number is kept because equal text alone would not reveal a file replaced by an
  // identical copy.
  struct stat before{};
  ASSERT_EQ(stat(Home(other).c_str(), &before), 0);

  ASSERT_TRUE(VRegSaveString("Duskhaven", "Path", kVRegRootLocalMachine, "new"));
  VRegCompatFlush();

  EXPECT_EQ(Read(kDuskhavenFile), "$Local Machine\\Duskhaven\\Keep\nkept\n$Local Machine\\Duskhaven\\Path\nnew\n")
      << "the file's other values survive a change";
  struct stat after{};
  ASSERT_EQ(stat(Home(other).c_str(), &after), 0);
  EXPECT_EQ(Read(other), otherText);
  EXPECT_EQ(after.st_ino, before.st_ino) << "an untouched file is not replaced";
  EXPECT_EQ(TestFiles::ListNames(Home("data/Quorvane")), "com.quorvane.Duskhaven.prefs com.quorvane.Other.prefs")
      << "no working file is left behind";
}

// Feeds the reader one file that mixes good and bad records, then checks which values load and
// what the next flush writes back.
TEST_F(VRegCompatTest, MalformedRecordsCostOnlyThemselves) {
  const std::string longKey(20000, 'k');
  // A record is two lines: a type character with the full name, then the value. A rejected record
  // must still use up its value line, or "Injected" and "Injected2" would be read as names of
  // their own. For a repeated name the first record counts, so Good stays "good value".
  // 99999999999 does not fit in 32 bits, and "12abc" is not wholly a number.
  const std::string text =
      "$Local Machine\\Duskhaven\\Good\ngood value\n"
      "?Local Machine\\Duskhaven\\Unknown\n"
      "$Local Machine\\Duskhaven\\Injected\n"  // the value line of the unknown record
      "$Local Machine\\Duskhaven\\Good\n"  // a second record of a key already read
      "$Local Machine\\Duskhaven\\Injected2\n"  // its value line
      "\n"                                        // a stray blank line
      "$Local Machine\\Other\\Foreign\nanother file's value\n"
      "$Local Machine\\Duskhaven\\Slash/Name\nx\n"
      "$Local Machine\\Duskhaven\\Nul\0Name\nx\n"
      "$Local Machine\\Duskhaven\\" + longKey + "\nx\n"
      "#Local Machine\\Duskhaven\\NotANumber\n12abc\n"
      "#Local Machine\\Duskhaven\\TooBig\n99999999999\n"
      "$Local Machine\\Duskhaven\n"  // no value name
      "x\n"
      "#Local Machine\\Duskhaven\\Number\n42\n"
      "@Local Machine\\Duskhaven\\Binary\n%0102%\n"
      "$Local Machine\\Duskhaven\\Cut\nno newline at the end";
  Put(kDuskhavenFile, std::string(text.data(), text.size()));
  Put("data/Quorvane/com.quorvane.Other.prefs", "$Local Machine\\Other\\Own\nown\n");

  EXPECT_EQ(LoadString("Duskhaven", "Good"), "good value");
  EXPECT_EQ(LoadData("Duskhaven", "Binary"), "\x01\x02");
  EXPECT_EQ(LoadString("Duskhaven", "Cut"), "no newline at the end");
  for (const char* absent : {"Unknown", "Injected", "Injected2", "Slash/Name", "NotANumber", "TooBig"})
    EXPECT_EQ(LoadString("Duskhaven", absent), "<none>") << absent;
  EXPECT_EQ(LoadString("Other", "Foreign"), "<none>") << "a record is taken only from its own file";
  EXPECT_EQ(LoadString("Other", "Own"), "own") << "nor does it stop that file being read";

  // Only loads came before this flush, yet the file is written anew: loading is enough to include
  // a file in the write-back. The surviving records come out ordered by name, not by type
  // character, the rejected ones are gone, and Cut gains its final newline.
  VRegCompatFlush();
  EXPECT_EQ(Read(kDuskhavenFile),
            "@Local Machine\\Duskhaven\\Binary\n%0102%\n"
            "$Local Machine\\Duskhaven\\Cut\nno newline at the end\n"
            "$Local Machine\\Duskhaven\\Good\ngood value\n"
            "#Local Machine\\Duskhaven\\Number\n42\n");
  EXPECT_EQ(Read("data/Quorvane/com.quorvane.Other.prefs"), "$Local Machine\\Other\\Own\nown\n");
}

// Had the flush written after a failed read, the file would hold only the newly saved value and
// the rest would be lost. The change is given up instead, although the save and the delete both
// report success.
TEST_F(VRegCompatTest, AFileThatCannotBeReadIsNeverRewritten) {
  const std::string text = "$Local Machine\\Duskhaven\\Path\nold\n$Local Machine\\Duskhaven\\Other\nvalue\n";
  Put(kDuskhavenFile, text);
  FaultLayer::ShortenReadsOf("Duskhaven.prefs", 4);  // the read comes up short
  EXPECT_EQ(LoadString("Duskhaven", "Path"), "<none>");
  ASSERT_TRUE(VRegSaveString("Duskhaven", "Path", kVRegRootLocalMachine, "new"));
  ASSERT_TRUE(VRegDeleteValue("Duskhaven", "Other", kVRegRootLocalMachine));
  // The fault is lifted before the flush, so the file could now be read and written. That it stays
  // unchanged shows that the earlier failed read is remembered.
  FaultLayer::Clear();
  VRegCompatFlush();
  EXPECT_EQ(Read(kDuskhavenFile), text);

  // A folder in the file's place cannot be read either.
  ASSERT_TRUE(TestFiles::MakeDirectories(Home("data/Quorvane/com.quorvane.Folder.prefs/inside")));
  ASSERT_TRUE(VRegSaveString("Folder", "Path", kVRegRootLocalMachine, "new"));
  VRegCompatFlush();
  EXPECT_EQ(TestFiles::ListNames(Home("data/Quorvane/com.quorvane.Folder.prefs")), "inside");
}

TEST_F(VRegCompatTest, AFailedWriteBackLeavesTheOldFileWhole) {
  const std::string text = "$Local Machine\\Duskhaven\\Path\nold\n$Local Machine\\Duskhaven\\Other\nvalue\n";
  Put(kDuskhavenFile, text);
  ASSERT_TRUE(VRegSaveString("Duskhaven", "Path", kVRegRootLocalMachine, "new"));
  // Set only after the save, so the failure strikes during the flush. The old text must survive
  // whole, not emptied or half overwritten.
  gFailWritesOf = "Duskhaven.prefs";
  VRegCompatFlush();
  gFailWritesOf.clear();
  EXPECT_EQ(Read(kDuskhavenFile), text);
  EXPECT_EQ(TestFiles::ListNames(Home("data/Quorvane")), "com.quorvane.Duskhaven.prefs") << "no working file stays";
}

TEST_F(VRegCompatTest, AFullDiskDuringWriteBackLeavesTheOldFileWhole) {
  const std::string text = "$Local Machine\\Duskhaven\\Path\nold\n$Local Machine\\Duskhaven\\Other\nvalue\n";
  Put(kDuskhavenFile, text);
  // The size limit applies to a whole process, and an unprivileged one cannot raise its hard limit
  // again, so a child process takes the limit and does the write-back.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Files may grow to a few bytes more than the old one: the new one does not fit.
    signal(SIGXFSZ, SIG_IGN);
    // The old text is 71 bytes, so files may reach 79, far less than the 4096-character value
    // needs.
    const rlimit limit{text.size() + 8, text.size() + 8};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string big(4096, 'x');
    const bool saved = VRegSaveString("Duskhaven", "Path", kVRegRootLocalMachine, big.c_str());
    VRegCompatFlush();
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // program. The status tells the parent whether the save was accepted.
    _exit(saved ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status has meaning only if the child ended normally, so WIFEXITED is tested first; a
  // child killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read(kDuskhavenFile), text);
  EXPECT_EQ(TestFiles::ListNames(Home("data/Quorvane")), "com.quorvane.Duskhaven.prefs") << "no working file stays";
}

}  // namespace
