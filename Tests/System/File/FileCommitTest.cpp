// The commit calls: a folder that must be new, and the durability barriers.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "System/File/FileCommit.h"

namespace {

TEST(FileCommit, ANewFolderIsMadeOnlyWhereNothingIsNotEvenALink) {
  TempDir dir;
  ASSERT_TRUE(dir.Valid());
  ASSERT_TRUE(TestFiles::MakeDirectories(dir / "existing"));
  ASSERT_TRUE(TestFiles::Write(dir / "file", "x"));
  ASSERT_EQ(symlink((dir / "existing").c_str(), (dir / "link").c_str()), 0);
  // Checks that follow links report this name as missing, although the name itself is taken.
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  EXPECT_TRUE(File::CreateNewDirectory((dir / "new").c_str()));
  struct stat st;
  // lstat does not follow links, so only a real folder passes.
  ASSERT_EQ(lstat((dir / "new").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The list includes the folder made just above: unlike CreateDirectory, a second call for the
  // same path fails.
  for (const char* taken : {"existing", "file", "link", "dangling", "new"}) {
    EXPECT_FALSE(File::CreateNewDirectory((dir / taken).c_str())) << taken;
  }
  // Creating through the dangling link would have made its target.
  EXPECT_FALSE(TestFiles::Exists(dir / "nowhere"));
  // Missing parents are not created either.
  EXPECT_FALSE(File::CreateNewDirectory((dir / "missing/parent").c_str()));
}

TEST(FileCommit, SyncsReachFoldersAndFileSystemsButNeverThroughALink) {
  TempDir dir;
  ASSERT_TRUE(dir.Valid());
  ASSERT_TRUE(TestFiles::MakeDirectories(dir / "Folder"));
  ASSERT_EQ(symlink((dir / "Folder").c_str(), (dir / "link").c_str()), 0);
  EXPECT_TRUE(File::SyncDirectory((dir / "Folder").c_str()));
  // The case-insensitive lookup of the file layer finds the folder.
  EXPECT_TRUE(File::SyncDirectory((dir / "FOLDER").c_str()));
  // Refused although the link leads to the folder that was synced above.
  EXPECT_FALSE(File::SyncDirectory((dir / "link").c_str()));
  EXPECT_FALSE(File::SyncDirectory((dir / "missing").c_str()));

  const std::string folder = dir / "Folder";
  const char* same[] = {dir.Path().c_str(), folder.c_str(), "/"};
  // Paths on the same file system may be repeated in one call.
  EXPECT_TRUE(File::SyncFileSystems(same, 3));
  EXPECT_TRUE(File::SyncFileSystems(nullptr, 0));
  const std::string missing = dir / "missing";
  const char* withMissing[] = {missing.c_str(), folder.c_str()};
  // One missing path fails the whole call, even with a valid one after it.
  EXPECT_FALSE(File::SyncFileSystems(withMissing, 2));
}

}  // namespace
