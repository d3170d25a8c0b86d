// Data authored for a case-insensitive file system: paths whose case differs from the
// disk still reach the one entry they mean, and never one of two.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "System/File/File.h"

namespace {

// GoogleTest builds a new fixture object for each test, so dir_ is not shared between tests. The
// assertion in SetUp keeps a test body from running without a usable folder.
class FileCaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Valid()); }
  // The test folder's own spelling is exact; everything below it uses backslashes.
  std::string Windows(const std::string& relative) const { return dir_.Path() + "\\" + relative; }

  TempDir dir_;
};

// Follows one file through its life while naming it in a case the disk does not use, for the
// folder as well as for the file.
TEST_F(FileCaseTest, OpensStatsMovesAndDeletesUnderAnotherCase) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "Data"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "Data/Common.VRK", "archive"));

  const std::string folded = Windows("data\\common.vrk");
  File::File* file = nullptr;
  ASSERT_TRUE(File::Open(folded.c_str(), 0x1001, &file));
  char buffer[16];
  // Goes in as the room in the buffer and comes back as the bytes read, here 7 of 16.
  u32 count = sizeof buffer;
  EXPECT_TRUE(File::ReadAt(file, buffer, 0, &count));
  EXPECT_EQ(std::string(buffer, count), "archive");
  EXPECT_TRUE(File::Close(file));

  File::FileInfo info{};
  ASSERT_TRUE(File::GetFileInfo(folded.c_str(), &info));
  EXPECT_EQ(info.size, 7u);
  EXPECT_TRUE(File::IsPlainFile(folded.c_str()));
  EXPECT_TRUE(File::IsDirectory(Windows("DATA").c_str()));

  // Both ends are looked up: DATA resolves to the existing Data, while Moved.vrk matches nothing
  // there and is taken as written.
  ASSERT_TRUE(File::Move(folded.c_str(), Windows("DATA\\Moved.vrk").c_str()));
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "Data") << "the move goes into the existing folder";
  EXPECT_EQ(TestFiles::ListNames(dir_ / "Data"), "Moved.vrk") << "a new name keeps its spelling";

  ASSERT_TRUE(File::Delete(Windows("data\\MOVED.VRK").c_str()));
  EXPECT_EQ(TestFiles::ListNames(dir_ / "Data"), "");
}

// Needs a disk that tells case apart, since both files must exist side by side before the lookup
// can be ambiguous.
TEST_F(FileCaseTest, TwoEntriesThatDifferOnlyInCaseAreNeverGuessed) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "Dup"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "Dup/a.txt", "lower"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "Dup/A.TXT", "upper"));

  // a.Txt equals neither name exactly but matches both when case is ignored, so no single entry
  // can be chosen.
  const std::string ambiguous = dir_ / "dup/a.Txt";
  File::File* file = nullptr;
  EXPECT_FALSE(File::Open(ambiguous.c_str(), 0x1001, &file));
  EXPECT_EQ(File::GetLastError(), 4u);
  EXPECT_FALSE(File::Open(ambiguous.c_str(), 0x407, &file)) << "nor is a third file created beside them";
  File::FileInfo info{};
  EXPECT_FALSE(File::GetFileInfo(ambiguous.c_str(), &info));
  EXPECT_FALSE(File::Delete(ambiguous.c_str()));
  // The names come back sorted with capitals first and joined by a space; exactly two of them
  // means that nothing was created or deleted by the refused calls.
  EXPECT_EQ(TestFiles::ListNames(dir_ / "Dup"), "A.TXT a.txt");

  // The exact spelling always wins.
  ASSERT_TRUE(File::Open((dir_ / "dup/A.TXT").c_str(), 0x1001, &file));
  char buffer[8];
  u32 count = sizeof buffer;
  EXPECT_TRUE(File::ReadAt(file, buffer, 0, &count));
  // The folder was again given as dup for Dup, so exactness is judged for each part of the path:
  // the folder is found by ignoring case and the file by its own spelling.
  EXPECT_EQ(std::string(buffer, count), "upper");
  EXPECT_TRUE(File::Close(file));
}

TEST_F(FileCaseTest, NewFilesGoIntoTheFolderThatExists) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "DATA"));
  File::File* file = nullptr;
  // Data resolves to DATA, and only the last part, which matches nothing, is created.
  ASSERT_TRUE(File::Open((dir_ / "Data/new.txt").c_str(), 0x402, &file));
  EXPECT_TRUE(File::WriteBytes(file, "n", 1));
  EXPECT_TRUE(File::Close(file));
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "DATA");
  EXPECT_EQ(TestFiles::Read(dir_ / "DATA/new.txt"), "n");

  // The recursive form must look up data before making it; otherwise a second folder would appear
  // beside DATA and the listing below would show two names.
  ASSERT_TRUE(File::CreateDirectory(Windows("data\\Sub\\Deep").c_str(), true));
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "DATA");
  EXPECT_TRUE(TestFiles::Exists(dir_ / "DATA/Sub/Deep"));

  // Creating a file that exists under another case reuses it.
  ASSERT_TRUE(File::Open((dir_ / "data/NEW.TXT").c_str(), 0x407, &file));
  EXPECT_TRUE(File::Close(file));
  // A new entry would have added NEW.TXT as a third name.
  EXPECT_EQ(TestFiles::ListNames(dir_ / "DATA"), "Sub new.txt");
}

TEST_F(FileCaseTest, ListsAFolderGivenUnderAnotherCase) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "Interface"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "Interface/x", ""));
  std::string names;
  // The lambda captures nothing; the string to fill travels as the context pointer given to
  // ProcessDirFast and comes back in each entry.
  auto collect = [](const File::ListEntry* entry) {
    *static_cast<std::string*>(entry->context) += entry->name;
    return true;
  };
  EXPECT_TRUE(File::ProcessDirFast((dir_ / "INTERFACE").c_str(), &names, collect, false));
  // An exact match also shows that the entries for the folder itself and its parent are not
  // reported.
  EXPECT_EQ(names, "x");
}

// A resource fork lives in a hidden sidecar beside its file and goes where the file goes.
TEST_F(FileCaseTest, ResourceForkSidecarFollowsItsFile) {
  const std::string data = dir_ / "song.aif";
  ASSERT_TRUE(TestFiles::Write(data, "data"));
  File::File* file = nullptr;
  // The suffix selects the fork: song.aif/..namedfork/rsrc is stored in the same folder as
  // .song.aif.rsrc.
  ASSERT_TRUE(File::Open((data + "/..namedfork/rsrc").c_str(), 0x402, &file));
  EXPECT_TRUE(File::WriteBytes(file, "fork", 4));
  EXPECT_TRUE(File::Close(file));
  EXPECT_EQ(TestFiles::Read(dir_ / ".song.aif.rsrc"), "fork");

  std::string names;
  // The separator after each name makes an extra entry visible, even one with an empty name.
  auto collect = [](const File::ListEntry* entry) {
    *static_cast<std::string*>(entry->context) += std::string(entry->name) + ";";
    return true;
  };
  EXPECT_TRUE(File::ProcessDirFast(dir_.Path().c_str(), &names, collect, false));
  EXPECT_EQ(names, "song.aif;") << "listings do not show sidecars";

  ASSERT_TRUE(File::Move(data.c_str(), (dir_ / "moved.aif").c_str()));
  // ListNames does show sidecars, unlike the listing above, so it can prove that the fork was
  // renamed along with the file.
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), ".moved.aif.rsrc moved.aif");
  EXPECT_EQ(TestFiles::Read(dir_ / ".moved.aif.rsrc"), "fork");

  ASSERT_TRUE(File::Delete((dir_ / "moved.aif").c_str()));
  // One Delete of the data file has to take both files away.
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "");
}

// A sidecar is hidden only while its file stands beside it. If .gone.rsrc, which has no file named
// gone, stayed hidden as well, the tree removal would not see it and the folder could not be
// removed for not being empty.
TEST_F(FileCaseTest, OrphanSidecarIsListedAndRemovable) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "tree"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "tree/.gone.rsrc", "fork"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "tree/kept", "data"));
  // The paired case in the same folder: this sidecar is not listed and has to go together with
  // kept.
  ASSERT_TRUE(TestFiles::Write(dir_ / "tree/.kept.rsrc", "fork"));
  EXPECT_TRUE(File::RemoveDirectoryTree((dir_ / "tree").c_str(), 0));
  EXPECT_FALSE(TestFiles::Exists(dir_ / "tree"));
}

}  // namespace
