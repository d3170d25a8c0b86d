// Shortcuts as symbolic links, replacing whatever file stands at their path in one step.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "Support/TempDir.h"
#include "app/ShellServices.h"
#include "base/InstallerStrings.h"

namespace {

// Returns the text stored in the link itself, so a link whose target does not exist still gives
// its text. readlink writes no terminating zero, which is why the string is built from the
// returned length. A missing path or a plain file makes readlink return -1 and gives "", which
// cannot equal target_.
std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  return length < 0 ? "" : std::string(target, static_cast<size_t>(length));
}

// Each test starts with its own folder that holds the target Duskhaven/Duskhaven.app and an empty
// Desktop. target_ keeps the spelling used when the folder was made, and links are compared with
// it exactly.
class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Valid());
    ASSERT_TRUE(TestFiles::MakeDirectories(folder_ / "Duskhaven/Duskhaven.app"));
    ASSERT_TRUE(TestFiles::MakeDirectories(folder_ / "Desktop"));
    target_ = folder_ / "Duskhaven/Duskhaven.app";
  }

  TempDir folder_;
  std::string target_;
};

TEST_F(ShortcutTest, LinkReplacesThePlaceholderAndAnOlderShortcut) {
  const std::string shortcut = folder_ / "Desktop/Duskhaven";
  ASSERT_TRUE(TestFiles::Write(shortcut, "placeholder"));
  // Both paths go in as internal paths here and as plain POSIX paths in the second call below. The
  // message and the link text are expected in POSIX form either way.
  Result result = InstallerCreateShortcut(ToInternalPath(target_).c_str(), ToInternalPath(shortcut).c_str(), "tip");
  EXPECT_EQ(result.severity, Result::MESSAGE);
  EXPECT_EQ(result.message, "<CreatedShortcut" + shortcut + ">");
  EXPECT_EQ(LinkTarget(shortcut), target_);

  // An older shortcut to a folder is replaced, not followed into.
  ASSERT_TRUE(TestFiles::MakeDirectories(folder_ / "Old"));
  ASSERT_EQ(unlink(shortcut.c_str()), 0);
  ASSERT_EQ(symlink((folder_ / "Old").c_str(), shortcut.c_str()), 0);
  result = InstallerCreateShortcut(target_.c_str(), shortcut.c_str(), "");
  EXPECT_EQ(result.severity, Result::MESSAGE);
  EXPECT_EQ(LinkTarget(shortcut), target_);
  // Had the old link been followed, the new one would have been created inside Old and its name
  // would be listed here.
  EXPECT_EQ(TestFiles::ListNames(folder_ / "Old"), "");
  // No working name is left beside it.
  EXPECT_EQ(TestFiles::ListNames(folder_ / "Desktop"), "Duskhaven");
}

TEST_F(ShortcutTest, ThePathNeverGoesMissingWhileItIsReplaced) {
  const std::string shortcut = folder_ / "Desktop/Duskhaven";
  ASSERT_TRUE(TestFiles::Write(shortcut, "placeholder"));
  std::atomic<bool> done{false};
  std::atomic<int> missing{0};
  std::atomic<int> looks{0};
  std::thread watcher([&] {
    struct stat info;
    while (!done) {
      // lstat looks at the link and not at its target, so only a moment without any entry at the
      // path counts as missing.
      if (lstat(shortcut.c_str(), &info) != 0) ++missing;
      ++looks;
    }
  });
  // The first round replaces a plain file and the other 299 replace a link. Removing the old entry
  // before creating the new one would leave a gap that the watcher can hit.
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(InstallerCreateShortcut(target_.c_str(), shortcut.c_str(), "").severity, Result::MESSAGE);
  }
  done = true;
  watcher.join();
  // Without a single look, a missing count of zero would prove nothing.
  EXPECT_GT(looks.load(), 0);
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(TestFiles::ListNames(folder_ / "Desktop"), "Duskhaven");
}

TEST_F(ShortcutTest, TargetAndFolderTakeTheirSpellingOnDisk) {
  // DESKTOP and the target's spelling differ from the folders made in SetUp only in case. The link
  // is read back through the real spelling, and its text must be target_, not what was passed in.
  const std::string shortcut = folder_ / "DESKTOP/Duskhaven";
  const Result result = InstallerCreateShortcut((folder_ / "duskhaven/DUSKHAVEN.APP").c_str(), shortcut.c_str(), "");
  EXPECT_EQ(result.severity, Result::MESSAGE) << result.message;
  EXPECT_EQ(LinkTarget(folder_ / "Desktop/Duskhaven"), target_);
}

TEST_F(ShortcutTest, FolderAtThePathOrAMissingTargetIsAWarningAndChangesNothing) {
  ASSERT_TRUE(TestFiles::MakeDirectories(folder_ / "Desktop/Duskhaven"));
  ASSERT_TRUE(TestFiles::Write(folder_ / "Desktop/Duskhaven/kept", "x"));
  Result result = InstallerCreateShortcut(target_.c_str(), (folder_ / "Desktop/Duskhaven").c_str(), "");
  EXPECT_EQ(result.severity, Result::WARNING);
  // The first part names the last component of the target, not of the shortcut; the second gives
  // the folder that is in the way.
  EXPECT_EQ(result.message, "<CouldntCreateShortcutDuskhaven.app> <Folder" + (folder_ / "Desktop/Duskhaven") +
                                "AlreadyExists>");
  EXPECT_EQ(TestFiles::ListNames(folder_ / "Desktop/Duskhaven"), "kept");

  const std::string shortcut = folder_ / "Desktop/Launcher";
  ASSERT_TRUE(TestFiles::Write(shortcut, "placeholder"));
  // Launcher.app was never created. The placeholder must keep its content, so a missing target has
  // to be noticed before the path is replaced.
  result = InstallerCreateShortcut((folder_ / "Duskhaven/Launcher.app").c_str(), shortcut.c_str(), "");
  EXPECT_EQ(result.severity, Result::WARNING);
  EXPECT_EQ(result.message, "<CouldntCreateShortcutLauncher.app> (InstallerCreateShortcut)");
  EXPECT_EQ(TestFiles::Read(shortcut), "placeholder");

  // Here the target exists but the folder for the shortcut does not, and the same general warning
  // is expected.
  result = InstallerCreateShortcut(target_.c_str(), (folder_ / "Missing/Duskhaven").c_str(), "");
  EXPECT_EQ(result.severity, Result::WARNING);
  EXPECT_EQ(result.message, "<CouldntCreateShortcutDuskhaven.app> (InstallerCreateShortcut)");
}

}  // namespace
