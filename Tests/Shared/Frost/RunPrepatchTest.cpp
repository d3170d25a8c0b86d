/*
 * Builds small signed archives, each with a command list inside, runs Frost::RunPrepatch on them
 * and checks the returned status and detail and the files on disk. A Download object lays out a
 * temporary tree with a "download" folder, which is the base folder for names in the list, and
 * room above it where nothing may be touched. Lines are run in order, and the first failure ends
 * the run. Further tests cover archives that must not be run at all and files that must not be
 * taken from anywhere else.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "Shared/Frost/Frost.h"
#include "Support/ArchiveSigning.h"
#include "Support/ArgumentRecorder.h"
#include "Support/GameTree.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempDir.h"

namespace {

using namespace std::string_literals;

constexpr char kArchive[] = "download/update.vrk";

// The files every case's archive holds beside its list.
const std::vector<GameTree::ArchiveFile> kStored = {
    {"a.txt", "alpha"},
    {"b.txt", "bravo"},
    {"sub\\dir\\c.txt", "charlie"},
    {"d.txt", "delta"},
    // Where a name that climbs out of the base folder would lead, were it not refused.
    {"..\\outside.txt", "escaped"},
};

// A downloaded archive in a folder of its own, beside a file and a folder that lists may
// name.
class Download {
 public:
  // Uses EXPECT and not ASSERT, which returns from the function and so cannot be used in a
  // constructor.
  Download() {
    EXPECT_TRUE(tree_.Valid());
    EXPECT_TRUE(tree_.AddFile("download/keep.txt", "kept"));
    EXPECT_TRUE(tree_.AddFolder("download/notes"));
  }

  // The archive, holding the files and, unless null, the list.
  bool MakeArchive(const std::string* list, bool sign = true,
                   std::vector<GameTree::ArchiveFile> files = kStored) const {
    // The list is an ordinary file in the archive, added before signing and therefore covered by
    // the signature. The files are taken by value, so kStored itself is not extended.
    if (list != nullptr) files.emplace_back(Frost::kCommandListName, *list);
    return tree_.AddArchive(kArchive, files) && (!sign || SignArchiveWithTestKey(ArchivePath()));
  }

  FrostResult Run(u32 flags = 0) const {
    FrostResult result{-1, "", "", "", 0};
    Frost::RunPrepatch(&result, ArchivePath().c_str(), flags);
    return result;
  }

  std::string ArchivePath() const { return tree_.Path(kArchive); }
  std::string Beside(const std::string& name) const { return tree_.Path("download/" + name); }
  // One level above the base folder, where a name starting with "..\" would end up.
  std::string Outside(const std::string& name) const { return tree_.Path(name); }

 private:
  GameTree tree_;
};

TEST(RunPrepatch, LinesRunInOrderUntilOneFails) {
  struct Case {
    const char* name;
    // Has to be a std::string because one list contains a NUL; the s suffix on that literal keeps
    // the text behind it, which a plain literal would lose.
    std::string list;
    u32 flags;
    i32 status;
    // "<archive>" stands for the archive's path, "<beside>" prefixes a path beside it.
    std::string detail;
    std::vector<std::pair<std::string, std::string>> present;
    std::vector<std::string> absent;
  };
  // Only CR LF ends a line. In "extract a.txt\nextract b.txt\r\n" there is thus one command, whose
  // file name is "a.txt\nextract b.txt", and no such file is stored. The detail depends on the
  // failure: a file missing from the archive gives the archive's path, a program that cannot be
  // started gives its full path, and an empty name gives nothing. A command switched off by a flag
  // is passed over without a look at its name, so even missing.bin ends in kDone.
  const Case cases[] = {
      {"execution switched off", "extract a.txt\r\nexecute a.app\r\n", Frost::kSkipExecute, Frost::kDone, "",
       {{"a.txt", "alpha"}}, {}},
      {"deleting what is not there", "delete gone.txt\r\n", 0, Frost::kDone, "", {}, {}},
      {"the first failure ends the list", "extract missing.bin\r\nextract b.txt\r\n", 0, Frost::kNotExtracted,
       "<archive>", {}, {"b.txt"}},
      {"folders are made", "extract sub\\dir\\c.txt\r\n", 0, Frost::kDone, "", {{"sub/dir/c.txt", "charlie"}}, {}},
      {"a last line without CR LF is not run", "extract a.txt\r\nextract d.txt", 0, Frost::kDone, "",
       {{"a.txt", "alpha"}}, {"d.txt"}},
      {"the list ends at its first NUL", "extract a.txt\r\n\0\r\nextract b.txt\r\n"s, 0, Frost::kDone, "",
       {{"a.txt", "alpha"}}, {"b.txt"}},
      {"a line feed alone ends no line", "extract a.txt\nextract b.txt\r\n", 0, Frost::kNotExtracted, "<archive>", {},
       {"a.txt", "b.txt"}},
      {"other lines are ignored; prefixes are case-sensitive", "Extract a.txt\r\n; note\r\n\r\nextract\r\n", 0,
       Frost::kDone, "", {}, {"a.txt"}},
      {"an empty name", "extract \r\n", 0, Frost::kNotExtracted, "", {}, {}},
      {"extraction switched off", "extract missing.bin\r\n", Frost::kSkipExtract, Frost::kDone, "", {}, {}},
      {"deletion switched off", "delete keep.txt\r\n", Frost::kSkipDelete, Frost::kDone, "", {{"keep.txt", "kept"}},
       {}},
      {"deletion", "delete keep.txt\r\n", 0, Frost::kDone, "", {}, {"keep.txt"}},
      {"an empty program name", "execute \r\n", 0, Frost::kNotLaunched, "", {}, {}},
      {"a program that is not there", "execute nothing-here\r\n", 0, Frost::kNotLaunched, "<beside>nothing-here", {},
       {}},
      {"a folder is no program", "execute notes\r\n", 0, Frost::kNotLaunched, "<beside>notes", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so files extracted or deleted by one case cannot influence the
    // next.
    const Download download;
    ASSERT_TRUE(download.MakeArchive(&c.list));
    const FrostResult result = download.Run(c.flags);
    EXPECT_EQ(result.status, c.status);
    std::string detail = c.detail;
    if (detail == "<archive>") detail = download.ArchivePath();
    // "<beside>" is eight characters long; what follows is the name to look for in the base
    // folder.
    if (detail.starts_with("<beside>")) detail = download.Beside(detail.substr(8));
    EXPECT_EQ(result.detail, detail);
    EXPECT_EQ(result.archivePath, download.ArchivePath());
    EXPECT_EQ(result.baseFolder, download.Beside(""));
    EXPECT_EQ(result.flags, c.flags);
    for (const auto& [name, content] : c.present) EXPECT_EQ(TestFiles::Read(download.Beside(name)), content) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(TestFiles::Exists(download.Beside(name))) << name;
  }
}

TEST(RunPrepatch, NamesThatLeaveTheBaseFolderAreRefused) {
  struct Case {
    std::string line;
    i32 status;
    std::string refused;
  };
  // Both kinds of slash count as separators, and a leading one is refused like a climb. The detail
  // is the name as it stands in the list and not the archive's path, which tells a refusal from a
  // file that is merely missing; "..\outside.txt" is in fact stored in the archive.
  const Case cases[] = {
      {"extract ..\\outside.txt", Frost::kNotExtracted, "..\\outside.txt"},
      {"extract sub/../../outside.txt", Frost::kNotExtracted, "sub/../../outside.txt"},
      {"extract \\a.txt", Frost::kNotExtracted, "\\a.txt"},
      {"delete ..\\victim.txt", Frost::kNotDeleted, "..\\victim.txt"},
      {"delete /victim.txt", Frost::kNotDeleted, "/victim.txt"},
      {"execute ..\\victim.txt", Frost::kNotLaunched, "..\\victim.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Download download;
    // Gives the delete and execute lines a real file to reach, so they cannot fail just because
    // nothing is there.
    ASSERT_TRUE(TestFiles::Write(download.Outside("victim.txt"), "mine"));
    // The second line would succeed on its own, so a missing a.txt shows that a refused name ends
    // the list.
    const std::string list = c.line + "\r\nextract a.txt\r\n";
    ASSERT_TRUE(download.MakeArchive(&list));
    const FrostResult result = download.Run();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.detail, c.refused);
    EXPECT_FALSE(TestFiles::Exists(download.Outside("outside.txt")));
    EXPECT_EQ(TestFiles::Read(download.Outside("victim.txt")), "mine");
    EXPECT_FALSE(TestFiles::Exists(download.Beside("a.txt")));
  }
}

// A program from the archive is extracted, started with no arguments and without a shell
// in between, and another file is deleted, all in the one run.
TEST(RunPrepatch, ExtractExecuteAndDelete) {
  const Download download;
  ScopedEnvironment environment;
  const std::string record = download.Outside("record.txt");
  // The started script inherits this variable and learns from it where to write its record.
  environment.Set(kRecordVariable, record);
  ASSERT_TRUE(TestFiles::Write(download.Beside("old.txt"), "old"));
  // The order matters: the script has to be extracted before the next line can start it. Names in
  // the list use backslashes, while the path recorded below has forward ones.
  const std::string list = "extract tools\\record.sh\r\nexecute tools\\record.sh\r\ndelete old.txt\r\n";
  ASSERT_TRUE(download.MakeArchive(&list, true, {{"tools\\record.sh", ArgumentRecorderScript()}}));

  const FrostResult result = download.Run();
  EXPECT_EQ(result.status, Frost::kDone);
  EXPECT_EQ(result.detail, "");
  EXPECT_FALSE(TestFiles::Exists(download.Beside("old.txt")));
  // The record is waited for because the program runs as a process of its own and may not have
  // written it when the run returns. It holds the program's path and nothing after it, so an
  // argument would show.
  EXPECT_EQ(WaitForRecord(record), download.Beside("tools/record.sh") + "\n");
}

TEST(RunPrepatch, OnlyASignedArchiveWithItsOwnListIsRun) {
  const std::string list = "extract a.txt\r\n";
  struct Case {
    const char* name;
    bool sign;
    bool withList;
    bool tamper;
    bool archiveThere;
    i32 status;
  };
  // Each row takes away one condition, and the status names the one that is missing. The detail is
  // the archive's path in all four.
  const Case cases[] = {
      {"not signed", false, true, false, true, Frost::kNotSigned},
      {"changed after signing", true, true, true, true, Frost::kNotSigned},
      {"no list", true, false, false, true, Frost::kNoCommandList},
      {"no archive", true, true, false, false, Frost::kArchiveNotOpened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Download download;
    if (c.archiveThere) {
      ASSERT_TRUE(download.MakeArchive(c.withList ? &list : nullptr, c.sign));
    }
    if (c.tamper) {
      std::string bytes = TestFiles::Read(download.ArchivePath());
      // Flips a single bit in the middle and leaves the size alone, so only a check of the content
      // can notice the change.
      bytes[bytes.size() / 2] ^= 0x01;
      ASSERT_TRUE(TestFiles::Write(download.ArchivePath(), bytes));
    }
    const FrostResult result = download.Run();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.detail, download.ArchivePath());
    EXPECT_FALSE(TestFiles::Exists(download.Beside("a.txt")));
  }
}

// The list and its files come from the downloaded archive alone: neither another open
// archive nor a loose file on disk stands in for them.
TEST(RunPrepatch, NothingIsTakenFromElsewhere) {
  const Download download;
  const std::string elsewhereList = "extract b.txt\r\n";
  GameTree other;
  ASSERT_TRUE(other.AddArchive("other.vrk", {{Frost::kCommandListName, elsewhereList}, {"b.txt", "bravo"}}));
  VFileArchiveHandle opened = nullptr;
  // With this archive open, a lookup across all open archives would find both a list and b.txt.
  ASSERT_TRUE(VFileOpenArchive(other.Path("other.vrk").c_str(), 1000, 0, &opened));
  ASSERT_TRUE(TestFiles::Write(download.Beside(Frost::kCommandListName), elsewhereList));
  ASSERT_TRUE(TestFiles::Write(download.Beside("loose.txt"), "loose"));
  // Makes the download folder the base path for loose files, so the list and loose.txt written
  // there could be found by name alone.
  ASSERT_TRUE(VFileSetBasePath(download.Beside("").c_str()));

  // This archive is signed but has no list, while the open archive and the folder each offer one;
  // the run must still report that there is none.
  ASSERT_TRUE(download.MakeArchive(nullptr));
  EXPECT_EQ(download.Run().status, Frost::kNoCommandList);

  const std::string list = "extract b.txt\r\n";
  // Now the list is the archive's own, but the b.txt it names exists only in the other archive.
  ASSERT_TRUE(download.MakeArchive(&list, true, {{"a.txt", "alpha"}}));
  EXPECT_EQ(download.Run().status, Frost::kNotExtracted);
  EXPECT_FALSE(TestFiles::Exists(download.Beside("b.txt")));

  const std::string looseList = "extract loose.txt\r\n";
  ASSERT_TRUE(download.MakeArchive(&looseList, true, {{"a.txt", "alpha"}}));
  EXPECT_EQ(download.Run().status, Frost::kNotExtracted);

  // The base path and the open archive are not tied to an object that would undo them at the end
  // of the test, so both are put back by hand, and the archive is closed before its tree is
  // destroyed.
  VFileSetBasePath("/");
  VFileCloseArchive(opened);
}

}  // namespace
