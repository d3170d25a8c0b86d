/*
 * Checks the permission bits of files and folders made by the file layer, with the process umask
 * cleared so that the modes seen are those the layer asked for.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Support/TempDir.h"
#include "System/File/File.h"

namespace {

// Keeps the permission, set-id and sticky bits; a path that cannot be read gives 0, which matches
// none of the modes expected below.
mode_t PermissionsOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whatever umask the program inherits, nothing the file layer makes is writable by others.
class FileModeTest : public testing::Test {
 protected:
  // The umask belongs to the whole process, so the old one is kept and put back for later tests.
  void SetUp() override { saved_ = umask(0); }
  void TearDown() override { umask(saved_); }

  TempDir dir_;
  mode_t saved_ = 0;
};

TEST_F(FileModeTest, NewFilesAndFoldersAreNotWritableByOthers) {
  File::File* file = nullptr;
  ASSERT_TRUE(File::Open((dir_ / "new.txt").c_str(), File::kOpenWrite | File::kOpenCreateTruncate, &file));
  ASSERT_TRUE(File::Close(file));
  EXPECT_EQ(PermissionsOf(dir_ / "new.txt"), 0644u);

  ASSERT_TRUE(File::CreateDirectory((dir_ / "a/b").c_str(), true));
  EXPECT_EQ(PermissionsOf(dir_ / "a"), 0755u);
  EXPECT_EQ(PermissionsOf(dir_ / "a/b"), 0755u);
}

TEST_F(FileModeTest, CopyKeepsWhatTheSourceMayDoButNoWriteForOthers) {
  struct Case {
    mode_t source;
    mode_t copy;
  } cases[] = {{0755, 0755}, {0644, 0644}, {0444, 0444}, {0777, 0755}, {0600, 0600}};
  for (const Case& c : cases) {
    const std::string from = dir_ / "source", to = dir_ / "copy";
    ASSERT_TRUE(TestFiles::Write(from, "#!/bin/sh\n"));
    ASSERT_EQ(chmod(from.c_str(), c.source), 0);
    ASSERT_TRUE(File::Copy(from.c_str(), to.c_str(), true)) << std::oct << c.source;
    EXPECT_EQ(PermissionsOf(to), c.copy) << std::oct << c.source;
    chmod(to.c_str(), 0600);
    remove(to.c_str());
    remove(from.c_str());
  }
}

}  // namespace
