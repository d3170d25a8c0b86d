/*
 * Tests which file a name leads to when several archives, views, folder archives and the disk
 * could all answer. Archives are built in memory with chosen priorities, and a lookup is mostly
 * checked twice, by the kind of place reported and by the content loaded. A null archive searches
 * across the open ones, while a handle limits the search to that one. Tests therefore close the
 * archives they open, since a leftover could answer a later test's search.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Packages/Vorkel/VrkLookup.h"
#include "Packages/Vorkel/VrkReaderTestUtil.h"
#include "Support/TempDir.h"

namespace {

using VrkTest::BuildImage;
using VrkTest::FileSpec;
using VrkTest::TextBytes;

VFileArchiveHandle OpenWith(const std::vector<FileSpec>& files, i32 priority) {
  return VrkTest::OpenBytes(BuildImage(files).bytes, priority);
}

std::string Content(VFileArchiveHandle archive, const char* name, u32 flags = 0) {
  std::vector<u8> bytes;
  if (!VrkTest::LoadAll(archive, name, &bytes, flags)) return "<none>";
  return std::string(bytes.begin(), bytes.end());
}

// Sets the base path for one test and puts the default back.
struct BasePath {
  explicit BasePath(const std::string& path) { EXPECT_TRUE(VFileSetBasePath(path.c_str())); }
  ~BasePath() { VFileSetBasePath(""); }
};

// Of the priorities 0, 5 and 5, the search takes a 5, and between equals the archive opened last.
// Closing that one brings the other 5 forward.
TEST(VFileLookup, PriorityThenTheLaterArchive) {
  VFileArchiveHandle low = OpenWith({{"a.txt", TextBytes("low")}}, 0);
  VFileArchiveHandle high = OpenWith({{"a.txt", TextBytes("high")}}, 5);
  VFileArchiveHandle later = OpenWith({{"a.txt", TextBytes("later")}, {"b.txt", TextBytes("b")}}, 5);
  VFileArchiveHandle found = nullptr;
  // Asked for in capitals although stored in small letters, so the match must ignore case.
  EXPECT_EQ(VFileFindFile(nullptr, "A.TXT", 0, &found), VFILE_FOUND_IN_ARCHIVE);
  EXPECT_EQ(found, later);
  EXPECT_EQ(Content(nullptr, "a.txt"), "later");
  EXPECT_EQ(Content(low, "a.txt"), "low");
  // The archive called later does hold b.txt, but a search through a handle does not move on to
  // other archives.
  EXPECT_EQ(Content(low, "b.txt"), "<none>");
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(VFileCloseArchive(later));
  EXPECT_EQ(Content(nullptr, "a.txt"), "high");
  EXPECT_TRUE(VFileCloseArchive(high));
  EXPECT_TRUE(VFileCloseArchive(low));
}

// The search runs from priority 1 through 0 to -1. The marker for a.txt is met before the real
// file and ends the search; the one for c.txt lies below the real file and is not reached.
TEST(VFileLookup, DeleteMarkerHidesTheNameBelowIt) {
  VFileArchiveHandle base = OpenWith({{"a.txt", TextBytes("base")}, {"c.txt", TextBytes("c")}}, 0);
  VFileArchiveHandle patch = OpenWith({{"a.txt", {}, VFILE_BLOCK_DELETE_MARKER}}, 1);
  VFileArchiveHandle under = OpenWith({{"c.txt", {}, VFILE_BLOCK_DELETE_MARKER}}, -1);

  // Starts out non-null so that the check below proves a failed lookup clears it.
  VFileArchiveHandle found = patch;
  EXPECT_EQ(VFileFindFile(nullptr, "a.txt", 0, &found), VFILE_FOUND_NONE);
  EXPECT_EQ(found, nullptr);
  // The inner lookup tells a marker apart from a plain miss, a difference the public call reports
  // as nothing found.
  EXPECT_EQ(Vrk::FindFile(nullptr, "a.txt", 0, nullptr, nullptr, nullptr, nullptr, nullptr), VFILE_FOUND_DELETE_MARKER);
  VFileFileHandle file = nullptr;
  EXPECT_EQ(VFileOpenFileEx(nullptr, "a.txt", 0, &file), 0u);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_FILE_NOT_FOUND);
  // Asked directly, the archive below still has it; a marker below hides nothing above.
  EXPECT_EQ(Content(base, "a.txt"), "base");
  EXPECT_EQ(Content(nullptr, "c.txt"), "c");
  for (VFileArchiveHandle h : {base, patch, under}) EXPECT_TRUE(VFileCloseArchive(h));
}

TEST(VFileLookup, ViewPrefixAndItsDiskOverride) {
  TempDir dir;
  ASSERT_TRUE(TestFiles::MakeDirectories(dir / "Sub"));
  ASSERT_TRUE(TestFiles::Write(dir / "Sub/File.txt", "disk"));
  BasePath base(dir.Path());

  VFileArchiveHandle archive =
      OpenWith({{"Sub\\File.txt", TextBytes("in sub")}, {"File.txt", TextBytes("at root")}}, 0);
  VFileArchiveHandle view = nullptr;
  // The view puts "Sub" in front of names, so File.txt asked through it means Sub\File.txt. Its
  // priority of 10 beats the archive's own 0 in a search without a handle.
  ASSERT_TRUE(VFileOpenArchiveView(archive, "Sub", 10, &view));
  VFileArchiveHandle found = nullptr;
  EXPECT_EQ(VFileFindFile(nullptr, "File.txt", 0, &found), VFILE_FOUND_IN_ARCHIVE);
  EXPECT_EQ(found, view);
  EXPECT_EQ(Content(nullptr, "File.txt"), "in sub");
  EXPECT_EQ(Content(archive, "File.txt"), "at root");

  // The prefix applies to the disk path as well: the file found is Sub/File.txt under the base
  // path, ahead of the packed one.
  EXPECT_EQ(VFileFindFile(view, "File.txt", VFILE_FIND_DISK_PATH, &found), VFILE_FOUND_ON_DISK);
  VFileFileHandle file = nullptr;
  EXPECT_EQ(VFileOpenFileEx(view, "File.txt", VFILE_FIND_DISK_PATH, &file), 2u);
  IOUnit::Release(file);
  EXPECT_EQ(Content(view, "File.txt", VFILE_FIND_DISK_PATH), "disk");
  EXPECT_TRUE(VFileCloseArchive(view));
  EXPECT_TRUE(VFileCloseArchive(archive));
}

TEST(VFileLookup, DiskLookupsBeforeArchives) {
  TempDir dir;
  ASSERT_TRUE(TestFiles::Write(dir / "File.txt", "loose"));
  BasePath base(dir.Path());
  // Even priority 99 does not put the archive ahead of the disk once a disk flag is given.
  VFileArchiveHandle archive = OpenWith({{"File.txt", TextBytes("packed")}, {"Deep\\File.txt", TextBytes("deep")}}, 99);

  struct Case {
    const char* name;
    u32 flags;
    u32 result;
    const char* content;
  };
  // For Deep\File.txt the full path does not exist on disk, so VFILE_FIND_DISK_PATH falls through
  // to the archive. VFILE_FIND_DISK_BASENAME drops the folder and finds the loose File.txt.
  // VFILE_FIND_DISK_ONLY by itself names no disk lookup and shuts out the archives, so nothing is
  // left.
  const Case cases[] = {
      {"File.txt", 0, VFILE_FOUND_IN_ARCHIVE, "packed"},
      {"File.txt", VFILE_FIND_DISK_PATH, VFILE_FOUND_ON_DISK, "loose"},
      {"Deep\\File.txt", VFILE_FIND_DISK_PATH, VFILE_FOUND_IN_ARCHIVE, "deep"},
      {"Deep\\File.txt", VFILE_FIND_DISK_BASENAME, VFILE_FOUND_ON_DISK, "loose"},
      {"Deep\\File.txt", VFILE_FIND_DISK_ONLY, VFILE_FOUND_NONE, "<none>"},
      {"Missing.txt", VFILE_FIND_DISK_PATH | VFILE_FIND_DISK_ONLY, VFILE_FOUND_NONE, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
    EXPECT_EQ(VFileFindFile(nullptr, c.name, c.flags, nullptr), c.result);
    EXPECT_EQ(Content(nullptr, c.name, c.flags), c.content);
  }
  EXPECT_TRUE(VFileCloseArchive(archive));
}

TEST(VFileLookup, FolderArchive) {
  TempDir dir;
  ASSERT_TRUE(TestFiles::MakeDirectories(dir / "Data"));
  ASSERT_TRUE(TestFiles::Write(dir / "Data/Inside.txt", "folder file"));
  VFileArchiveHandle folder = nullptr;
  // Given a directory, the open call makes a folder archive, which takes part in the search by
  // priority: 3 here, against 0 for the packed one.
  ASSERT_TRUE(VFileOpenArchive(dir.Path().c_str(), 3, 0, &folder));
  VFileArchiveHandle packed = OpenWith({{"Data\\Inside.txt", TextBytes("packed")}}, 0);

  VFileArchiveHandle found = nullptr;
  EXPECT_EQ(VFileFindFile(nullptr, "Data\\Inside.txt", 0, &found), VFILE_FOUND_IN_FOLDER);
  EXPECT_EQ(found, folder);
  VFileFileHandle file = nullptr;
  // An open result of 2 means a file from the file system, where a packed file gives 1. Forward
  // slashes lead to the same file as backslashes.
  ASSERT_EQ(VFileOpenFileEx(nullptr, "Data/Inside.txt", 0, &file), 2u);
  char text[32] = {};
  u32 got = 0;
  EXPECT_TRUE(VFileReadFile(file, text, sizeof text, &got));
  EXPECT_EQ(std::string(text, got), "folder file");
  IOUnit::Release(file);
  EXPECT_EQ(VFileFindFile(nullptr, "Data\\Other.txt", 0, &found), VFILE_FOUND_NONE);
  EXPECT_TRUE(VFileCloseArchive(folder));
  EXPECT_TRUE(VFileCloseArchive(packed));
}

// A name from a patch must not reach outside the base path or a folder archive, however
// its ".." components are spelt; one that folds back inside is as good as any.
TEST(VFileLookup, NamesThatLeaveTheirFolder) {
  TempDir dir;
  ASSERT_TRUE(TestFiles::MakeDirectories(dir / "base/Data"));
  ASSERT_TRUE(TestFiles::Write(dir / "outside.txt", "secret"));
  ASSERT_TRUE(TestFiles::Write(dir / "base/inside.txt", "inside"));
  BasePath base(dir / "base");
  VFileArchiveHandle folder = nullptr;
  ASSERT_TRUE(VFileOpenArchive((dir / "base").c_str(), 0, VFILE_OPEN_WRITABLE, &folder));

  // Keeps archives out of the search, so that the folder archive over the same directory cannot
  // answer for the base path.
  constexpr u32 kDisk = VFILE_FIND_DISK_PATH | VFILE_FIND_DISK_ONLY;
  // Data/../../outside.txt enters Data, returns to the base and then climbs above it, so it is
  // refused. Data\.\..\inside.txt only returns to the base and is found.
  const struct {
    VFileArchiveHandle archive;
    const char* name;
    u32 flags;
    u32 result;
  } reads[] = {
      {nullptr, "..\\outside.txt", kDisk, VFILE_FOUND_NONE},
      {nullptr, "Data/../../outside.txt", kDisk, VFILE_FOUND_NONE},
      {nullptr, "Data\\.\\..\\inside.txt", kDisk, VFILE_FOUND_ON_DISK},
      {folder, "..\\outside.txt", 0, VFILE_FOUND_NONE},
      {folder, "Data\\..\\..\\base\\..\\outside.txt", 0, VFILE_FOUND_NONE},
      {folder, "Data\\..\\inside.txt", 0, VFILE_FOUND_IN_FOLDER},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VFileFindFile(c.archive, c.name, c.flags, nullptr), c.result);
    VFileFileHandle file = nullptr;
    EXPECT_EQ(VFileOpenFileEx(c.archive, c.name, c.flags, &file) != 0, c.result != VFILE_FOUND_NONE);
    IOUnit::Release(file);
    if (c.result == VFILE_FOUND_NONE) {
      // Tried just for the refused names, so inside.txt stays in place; the content of outside.txt
      // is checked after the loop.
      EXPECT_EQ(VFileDeleteFile(c.archive, c.name, c.flags), 0u);
    }
  }
  EXPECT_EQ(TestFiles::Read(dir / "outside.txt"), "secret");

  const struct {
    VFileArchiveHandle archive;
    const char* name;
    u32 flags;
    const char* lands;  // where the file is made, or null when it is refused
  } writes[] = {
      {folder, "..\\made1.txt", 0, nullptr},
      {folder, "Data/../../made2.txt", 0, nullptr},
      {nullptr, "..\\made3.txt", VFILE_CREATE_ON_DISK, nullptr},
      {folder, "Data\\..\\made.txt", 0, "base/made.txt"},
      {nullptr, "Data\\..\\Data\\made.txt", VFILE_CREATE_ON_DISK, "base/Data/made.txt"},
  };
  for (const auto& c : writes) {
    SCOPED_TRACE(c.name);
    VFileFileHandle file = nullptr;
    // The size of 1 announced here matches the single byte appended below.
    EXPECT_EQ(VFileCreateFile(c.archive, c.name, 1, c.flags, &file), c.lands != nullptr);
    if (file != nullptr) {
      EXPECT_TRUE(IOUnit::Append(file, "x", 1));
      EXPECT_TRUE(IOUnit::Release(file));
    }
    if (c.lands != nullptr) {
      EXPECT_EQ(TestFiles::Read(dir / c.lands), "x");
    }
  }
  // Had a refused name been followed, its file would have landed beside base and shown up in this
  // listing.
  EXPECT_EQ(TestFiles::ListNames(dir.Path()), "base outside.txt");

  VFileArchiveHandle view = nullptr;
  // A view's prefix obeys the same rule: this one ends above the folder, while Data\..\Data folds
  // back to Data and finds the made.txt written there by the last case.
  EXPECT_FALSE(VFileOpenArchiveView(folder, "Data\\..\\..", 0, &view));
  EXPECT_EQ(view, nullptr);
  ASSERT_TRUE(VFileOpenArchiveView(folder, "Data\\..\\Data", 0, &view));
  EXPECT_EQ(VFileFindFile(view, "made.txt", 0, nullptr), VFILE_FOUND_IN_FOLDER);
  EXPECT_TRUE(VFileCloseArchive(view));
  EXPECT_TRUE(VFileCloseArchive(folder));
}

TEST(VFileLookup, EntriesThatNameNothing) {
  // A hash entry pointing past the block table is not a file.
  FileSpec stray{"stray.txt", TextBytes("x")};
  // Block index 0x1000 is 4096, far beyond the few blocks this image has.
  stray.blockIndexGiven = true;
  stray.blockIndex = 0x1000;
  const std::string longName(VFILE_MAX_PATH - 1, 'n');
  // "Sub\" adds four characters and substr(4) removes four, so both stored names have the full
  // length of VFILE_MAX_PATH - 1.
  VFileArchiveHandle archive = OpenWith({stray, {longName, TextBytes("259")}, {"Sub\\" + longName.substr(4), TextBytes("cut")}}, 0);
  EXPECT_EQ(VFileFindFile(archive, "stray.txt", 0, nullptr), VFILE_FOUND_NONE);

  // Names past the limit are refused rather than cut to the name that is stored.
  EXPECT_EQ(Content(archive, longName.c_str()), "259");
  // Cut at the limit, this name would turn into longName, which exists, so only a refusal gives
  // nothing found.
  EXPECT_EQ(VFileFindFile(archive, (longName + "tail").c_str(), 0, nullptr), VFILE_FOUND_NONE);
  VFileArchiveHandle view = nullptr;
  ASSERT_TRUE(VFileOpenArchiveView(archive, "Sub", 0, &view));
  EXPECT_EQ(Content(view, longName.substr(4).c_str()), "cut");
  // One character more than the name above: with the prefix it reaches VFILE_MAX_PATH, and cutting
  // it would hit the stored name.
  EXPECT_EQ(VFileFindFile(view, longName.substr(3).c_str(), 0, nullptr), VFILE_FOUND_NONE);
  EXPECT_TRUE(VFileCloseArchive(view));
  EXPECT_TRUE(VFileCloseArchive(archive));
}

TEST(VFileLookup, ArchiveWithoutHandlesIsSearchedOnlyWhenAsked) {
  VFileArchiveHandle archive = OpenWith({{"kept.txt", TextBytes("kept")}}, 0);
  VFileFileHandle file = nullptr;
  ASSERT_EQ(VFileOpenFileEx(archive, "kept.txt", 0, &file), 1u);
  // The open file keeps the archive alive after its handle is closed. An ordinary search passes
  // over it, while VFILE_FIND_INTERNAL still reaches it.
  EXPECT_TRUE(VFileCloseArchive(archive));
  EXPECT_EQ(VFileFindFile(nullptr, "kept.txt", 0, nullptr), VFILE_FOUND_NONE);
  EXPECT_EQ(VFileFindFile(nullptr, "kept.txt", VFILE_FIND_INTERNAL, nullptr), VFILE_FOUND_IN_ARCHIVE);
  IOUnit::Release(file);
  // Checked after the file is released, which was the last thing holding the archive.
  EXPECT_EQ(VFileGetNextArchive(nullptr), nullptr);
}

}  // namespace
