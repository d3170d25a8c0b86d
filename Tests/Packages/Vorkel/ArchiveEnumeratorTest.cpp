/*
 * Lists archives through the public enumerator calls and compares each whole listing with the
 * expected one. Enumerate opens an enumerator, reads until an end result, and turns each result
 * into a short string such as "D A" or "F x.txt", with names relative to the listed folder. The
 * first group of tests works on in-memory images that carry a list of names, the last on a real
 * folder on disk. Both check flags, sub paths and the buffer limit, and the tests between them
 * cover refused calls and the enumerator's hold on its archive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Packages/Vorkel/ArchiveEnumerator.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkRawArchive.h"
#include "Support/RecordingIOUnit.h"
#include "Support/TempDir.h"
#include "System/Error/Error.h"

namespace {

using Listing = std::vector<std::string>;

// The archive takes its own reference to the unit, so the one from Create can be released as soon
// as the open returns; closing the handle then lets go of the unit.
VFileArchiveHandle OpenImage(std::vector<u8> image) {
  RecordingIOUnit* unit = RecordingIOUnit::Create(std::move(image));
  VFileArchiveHandle handle = nullptr;
  EXPECT_TRUE(VFileOpenArchiveIOUnit(unit, "listing.vrk", 0, 0, &handle));
  IOUnit::Release(unit);
  return handle;
}

// A name is added for files, folders and delete markers alone, because the buffer is of no
// interest for the other results. An unexpected code shows up as "? " and its number.
std::string Describe(u32 result, const char* name) {
  switch (result) {
    case VFILE_ENTRY_END: return "END";
    case VFILE_ENTRY_END_INCOMPLETE: return "END_INCOMPLETE";
    case VFILE_ENTRY_FILE: return std::string("F ") + name;
    case VFILE_ENTRY_DIRECTORY: return std::string("D ") + name;
    case VFILE_ENTRY_DELETE_MARKER: return std::string("M ") + name;
    case VFILE_ENTRY_NAME_TOO_LONG: return "NAME_TOO_LONG";
    default: return "? " + std::to_string(result);
  }
}

// Every result up to and including the first end result, and one call after it.
Listing Enumerate(VFileArchiveHandle archive, const char* subPath, u32 flags, u32 bufferSize = 260) {
  VFileEnumerator enumerator = nullptr;
  // A failed open becomes a listing of its own, so a test can expect it like any other result.
  if (!VFileOpenArchiveEnumerator(archive, subPath, flags, &enumerator)) return {"OPEN FAILED"};
  Listing listing;
  // One byte more than the enumerator is told about; if the '#' in it changes, a name or its
  // terminator ran over the end.
  std::vector<char> buffer(bufferSize + 1, '#');
  // The limit of 100 results keeps an enumerator that does not end from hanging the test.
  for (int guard = 0; guard < 100; ++guard) {
    const u32 result = VFileReadArchiveEnumerator(enumerator, buffer.data(), bufferSize);
    listing.push_back(Describe(result, buffer.data()));
    EXPECT_EQ(buffer[bufferSize], '#') << "written past the buffer";
    if (result == VFILE_ENTRY_END || result == VFILE_ENTRY_END_INCOMPLETE || result == VFILE_ENTRY_NAME_TOO_LONG) {
      // Records what a call after the end gives. Both end results repeat themselves, while
      // NAME_TOO_LONG is followed by END.
      listing.push_back("then " + Describe(VFileReadArchiveEnumerator(enumerator, buffer.data(), bufferSize), ""));
      break;
    }
  }
  EXPECT_TRUE(VFileCloseArchiveEnumerator(enumerator));
  return listing;
}

// Delete markers are not part of this set; a test that wants them adds their flag.
constexpr u32 kAll = VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES | VFILE_ENUM_DIRECTORIES;
constexpr u32 kFlat = VFILE_ENUM_FILES | VFILE_ENUM_DIRECTORIES;

// The image stores two files and lists both names. No folder is stored, so "A" and "A\B" in the
// listings come from the paths of the files.
std::vector<u8> TwoFolderImage() {
  return VrkTest::RawArchive({{"A\\x.txt", "x"}, {"A\\B\\y.txt", "yy"}}, {"A\\x.txt", "A\\B\\y.txt"});
}

TEST(ListfileEnumerator, ListsNamesAndFolders) {
  VFileArchiveHandle archive = OpenImage(TwoFolderImage());
  struct Case {
    const char* subPath;
    u32 flags;
    Listing expected;
  };
  // In each expected listing a folder comes before its contents, and subfolders come before the
  // files beside them: "A\B\y.txt" precedes "A\x.txt" although it is stored second. Null and an
  // empty sub path both mean the root, and a slash at the end is accepted. The unknown folder "C"
  // opens and gives an empty listing, unlike a missing folder on disk.
  const Case cases[] = {
      {nullptr, kAll, {"D A", "D A\\B", "F A\\B\\y.txt", "F A\\x.txt", "END", "then END"}},
      {nullptr, kFlat, {"D A", "END", "then END"}},
      {"A", kFlat, {"D B", "F x.txt", "END", "then END"}},
      {"A/", kAll, {"D B", "F B\\y.txt", "F x.txt", "END", "then END"}},
      {"A\\B", kAll, {"F y.txt", "END", "then END"}},
      {"", VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES, {"F A\\B\\y.txt", "F A\\x.txt", "END", "then END"}},
      {"", VFILE_ENUM_RECURSIVE | VFILE_ENUM_DIRECTORIES, {"D A", "D A\\B", "END", "then END"}},
      {"A", VFILE_ENUM_FILES, {"F x.txt", "END", "then END"}},
      {"C", kAll, {"END", "then END"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.subPath ? c.subPath : "null") << " flags " << c.flags);
    EXPECT_EQ(Enumerate(archive, c.subPath, c.flags), c.expected);
  }
  EXPECT_TRUE(VFileCloseArchive(archive));
}

TEST(ListfileEnumerator, ViewListsBelowItsPrefix) {
  VFileArchiveHandle archive = OpenImage(TwoFolderImage());
  VFileArchiveHandle view = nullptr;
  ASSERT_TRUE(VFileOpenArchiveView(archive, "A", 0, &view));
  EXPECT_EQ(Enumerate(view, nullptr, kAll), (Listing{"D B", "F B\\y.txt", "F x.txt", "END", "then END"}));
  // The sub path is joined to the view's prefix, so "B" in a view of "A" lists "A\B".
  EXPECT_EQ(Enumerate(view, "B", kAll), (Listing{"F y.txt", "END", "then END"}));
  EXPECT_TRUE(VFileCloseArchive(view));
  EXPECT_TRUE(VFileCloseArchive(archive));
}

TEST(ListfileEnumerator, NameAsLongAsTheBufferEndsTheListing) {
  // "A\B\y.txt" is 9 characters beyond the root, "B\y.txt" 7 beyond "A", the folder "A\B" 3.
  VFileArchiveHandle archive = OpenImage(TwoFolderImage());
  // The terminating zero needs room too: 9 characters fit in 10 bytes but not in 9.
  EXPECT_EQ(Enumerate(archive, nullptr, VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES, 10),
            (Listing{"F A\\B\\y.txt", "F A\\x.txt", "END", "then END"}));
  EXPECT_EQ(Enumerate(archive, nullptr, VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES, 9),
            (Listing{"NAME_TOO_LONG", "then END"}));
  // The limit applies to the name relative to the sub path, so 8 bytes are enough for the 7
  // characters of "B\y.txt".
  EXPECT_EQ(Enumerate(archive, "A", VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES, 8),
            (Listing{"F B\\y.txt", "F x.txt", "END", "then END"}));
  EXPECT_EQ(Enumerate(archive, "A", VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES, 7), (Listing{"NAME_TOO_LONG", "then END"}));
  EXPECT_EQ(Enumerate(archive, nullptr, VFILE_ENUM_RECURSIVE | VFILE_ENUM_DIRECTORIES, 4),
            (Listing{"D A", "D A\\B", "END", "then END"}));
  // "A" fits and is reported first; the 3 characters of "A\B" then need 4 bytes, which ends the
  // listing there.
  EXPECT_EQ(Enumerate(archive, nullptr, VFILE_ENUM_RECURSIVE | VFILE_ENUM_DIRECTORIES, 3),
            (Listing{"D A", "NAME_TOO_LONG", "then END"}));
  EXPECT_TRUE(VFileCloseArchive(archive));
}

TEST(ListfileEnumerator, IncompleteListfileAndDeleteMarkers) {
  // "hidden.txt" is stored but not listed; "gone.txt" is a listed delete marker.
  VFileArchiveHandle archive = OpenImage(VrkTest::RawArchive(
      {{"a.txt", "a"}, {"hidden.txt", "h"}, {"gone.txt", "", VFILE_BLOCK_EXISTS | VFILE_BLOCK_DELETE_MARKER}},
      {"a.txt", "gone.txt"}));
  // An end result of END_INCOMPLETE tells the caller that the archive holds a file its list does
  // not name. The delete marker stays out of this listing because kAll does not ask for markers.
  EXPECT_EQ(Enumerate(archive, nullptr, kAll), (Listing{"F a.txt", "END_INCOMPLETE", "then END_INCOMPLETE"}));
  EXPECT_EQ(Enumerate(archive, nullptr, kAll | VFILE_ENUM_DELETE_MARKERS),
            (Listing{"F a.txt", "M gone.txt", "END_INCOMPLETE", "then END_INCOMPLETE"}));
  EXPECT_TRUE(VFileCloseArchive(archive));

  VFileArchiveHandle complete = OpenImage(VrkTest::RawArchive({{"a.txt", "a"}}, {"a.txt"}));
  EXPECT_EQ(Enumerate(complete, nullptr, kAll), (Listing{"F a.txt", "END", "then END"}));
  EXPECT_TRUE(VFileCloseArchive(complete));
}

TEST(ArchiveEnumerator, RefusesWhatCannotBeListed) {
  VFileArchiveHandle archive = OpenImage(TwoFolderImage());
  // Both sets of flags ask for neither files nor folders, and an enumerator without either is
  // refused.
  for (u32 flags : {0u, VFILE_ENUM_RECURSIVE | VFILE_ENUM_DELETE_MARKERS}) {
    // Starts as a non-null value, so the null afterwards shows that a failed open clears it.
    VFileEnumerator enumerator = reinterpret_cast<VFileEnumerator>(1);
    EXPECT_FALSE(VFileOpenArchiveEnumerator(archive, nullptr, flags, &enumerator));
    EXPECT_EQ(enumerator, nullptr);
    EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_INVALID_PARAMETER);
    ASSERT_NE(Error::GetStack(), nullptr);
    EXPECT_STREQ(Error::GetStack()->text, "VFileOpenArchiveEnumerator- VFILE_ERROR_INVALID_PARAMETER");
  }
  VFileEnumerator enumerator = nullptr;
  int notAnArchive = 0;
  EXPECT_FALSE(VFileOpenArchiveEnumerator(reinterpret_cast<VFileArchiveHandle>(&notAnArchive), nullptr, kAll,
                                          &enumerator));
  // Closing a null enumerator counts as success.
  EXPECT_TRUE(VFileCloseArchiveEnumerator(nullptr));
  EXPECT_TRUE(VFileCloseArchive(archive));
}

TEST(ArchiveEnumerator, KeepsItsArchiveAlive) {
  VFileArchiveHandle archive = OpenImage(TwoFolderImage());
  VFileEnumerator enumerator = nullptr;
  ASSERT_TRUE(VFileOpenArchiveEnumerator(archive, nullptr, kAll, &enumerator));
  // The enumerator holds the archive, so reading goes on after the last handle is closed. The
  // archive goes when the enumerator is closed.
  EXPECT_TRUE(VFileCloseArchive(archive));
  char name[64];
  EXPECT_EQ(VFileReadArchiveEnumerator(enumerator, name, sizeof name), VFILE_ENTRY_DIRECTORY);
  EXPECT_STREQ(name, "A");
  EXPECT_TRUE(VFileCloseArchiveEnumerator(enumerator));
}

// Builds a small tree with a nested folder and an empty one, then opens the top folder itself as
// an archive. TearDown runs before the members are destroyed, so the archive is closed while dir_
// still exists.
class DirectoryEnumeratorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestFiles::Write(dir_ / "a.txt", "a"));
    ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "sub/deep"));
    ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "empty"));
    ASSERT_TRUE(TestFiles::Write(dir_ / "sub/b.txt", "b"));
    ASSERT_TRUE(TestFiles::Write(dir_ / "sub/deep/c.txt", "c"));
    ASSERT_TRUE(VFileOpenArchive(dir_.Path().c_str(), 0, 0, &archive_));
  }
  void TearDown() override { EXPECT_TRUE(VFileCloseArchive(archive_)); }

  TempDir dir_;
  VFileArchiveHandle archive_ = nullptr;
};

// The disk gives the top folder's entries in no set order; a folder still comes before
// everything below it.
void ExpectFoldersFirst(const Listing& listing) {
  for (size_t i = 0; i < listing.size(); ++i) {
    if (listing[i].rfind("D ", 0) != 0) continue;
    // For "D sub" this is "sub\", and no entry before it may contain that text; "F sub\b.txt"
    // ahead of "D sub" would fail.
    const std::string below = listing[i].substr(2) + "\\";
    for (size_t j = 0; j < i; ++j) EXPECT_EQ(listing[j].find(below), std::string::npos) << listing[j];
  }
}

// Removes the order of the disk from a comparison; ExpectFoldersFirst checks the part of the order
// that matters on the unsorted listing.
Listing Sorted(Listing listing) {
  std::sort(listing.begin(), listing.end());
  return listing;
}

TEST_F(DirectoryEnumeratorTest, ListsTheTree) {
  const Listing all = Enumerate(archive_, nullptr, kAll);
  ExpectFoldersFirst(all);
  EXPECT_EQ(Sorted(all), Sorted({"F a.txt", "D empty", "D sub", "F sub\\b.txt", "D sub\\deep", "F sub\\deep\\c.txt",
                                 "END", "then END"}));
  EXPECT_EQ(Sorted(Enumerate(archive_, nullptr, kFlat)), Sorted({"F a.txt", "D empty", "D sub", "END", "then END"}));
  EXPECT_EQ(Sorted(Enumerate(archive_, "sub", kAll)),
            Sorted({"F b.txt", "D deep", "F deep\\c.txt", "END", "then END"}));
  // With a single entry there is no order to remove, so this also checks that the end results come
  // last.
  EXPECT_EQ(Enumerate(archive_, "sub/deep", kAll), (Listing{"F c.txt", "END", "then END"}));
  EXPECT_EQ(Sorted(Enumerate(archive_, nullptr, VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES)),
            Sorted({"F a.txt", "F sub\\b.txt", "F sub\\deep\\c.txt", "END", "then END"}));
  EXPECT_EQ(Enumerate(archive_, "empty", kAll), (Listing{"END", "then END"}));
}

TEST_F(DirectoryEnumeratorTest, NameAsLongAsTheBufferEndsTheListing) {
  // "c.txt" has 5 characters and needs 6 bytes with its zero, the same rule as for a list of
  // names.
  EXPECT_EQ(Enumerate(archive_, "sub/deep", kAll, 6), (Listing{"F c.txt", "END", "then END"}));
  EXPECT_EQ(Enumerate(archive_, "sub/deep", kAll, 5), (Listing{"NAME_TOO_LONG", "then END"}));
}

// A folder archive looks the sub path up on disk when it opens, so a file or a missing folder
// fails the open instead of giving an empty listing.
TEST_F(DirectoryEnumeratorTest, SubPathMustBeAFolder) {
  EXPECT_EQ(Enumerate(archive_, "a.txt", kAll), (Listing{"OPEN FAILED"}));
  EXPECT_EQ(Enumerate(archive_, "missing", kAll), (Listing{"OPEN FAILED"}));
}

}  // namespace
