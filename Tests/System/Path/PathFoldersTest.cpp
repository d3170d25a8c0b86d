/*
 * Redirects the environment into a scratch folder and checks which folders Path chooses, creates
 * or refuses. The environment is shared by the whole process, so the fixture saves the variables
 * first and restores them afterwards. The bundle test instead copies the running program into
 * several folder layouts and starts each copy with a filter for the reporting test, which writes
 * the paths it sees to a file for the parent to compare.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "System/Path/Path.h"
#include "System/Time/Random.h"

namespace {

namespace fs = std::filesystem;

// Points the temporary and data folders into a scratch folder for one test.
class PathFolders : public testing::Test {
 protected:
  // saved_ follows the order of this array, and TearDown pairs the two by index.
  static constexpr const char* kVariables[] = {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_DATA_HOME", "HOME"};

  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = getenv(name);
      // The flag tells an unset variable from an empty one. The text is copied because later
      // setenv calls may invalidate the pointer from getenv.
      saved_.emplace_back(value != nullptr, value != nullptr ? value : "");
    }
    // mkdtemp writes the final name over the X characters, so this has to be an array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/path-folders-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    // With this variable unset, the temporary root is made under TMPDIR.
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", scratch_.c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch_ + "/data").c_str(), 1);
    // The effective user ID is part of the name, as in quorvane-1000, so users who share a
    // temporary folder get separate roots.
    root_ = scratch_ + "/quorvane-" + std::to_string(geteuid());
  }
  void TearDown() override {
    fs::remove_all(scratch_);
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].first)
        setenv(kVariables[i], saved_[i].second.c_str(), 1);
      else
        unsetenv(kVariables[i]);
    }
  }

  // An empty string stands for a refusal, so the tests can compare one value.
  std::string TemporaryItems() {
    char buffer[Path::kMaxPath];
    return Path::GetTemporaryItemsFolder(buffer, sizeof buffer) ? buffer : "";
  }

  std::string scratch_, root_;
  std::vector<std::pair<bool, std::string>> saved_;
};

TEST_F(PathFolders, TemporaryRootIsCreatedPrivate) {
  EXPECT_EQ(TemporaryItems(), root_);
  struct stat info;
  // lstat does not follow links, so the mode belongs to the root itself and not to a link's
  // target.
  ASSERT_EQ(lstat(root_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(TemporaryItems(), root_) << "an existing private root is accepted again";

  char small[100];
  // The path has fewer than 50 characters, so the buffer is refused for its size and not because
  // the path would be cut.
  EXPECT_FALSE(Path::GetTemporaryItemsFolder(small, sizeof small));
}

TEST_F(PathFolders, TemporaryRootRefusedWhenNotPrivate) {
  fs::create_directory(scratch_ + "/elsewhere");
  fs::create_directory_symlink(scratch_ + "/elsewhere", root_);
  EXPECT_EQ(TemporaryItems(), "") << "a link";
  // Removes the link and not the folder it points to, which frees the name for a real folder.
  fs::remove(root_);

  fs::create_directory(root_);
  // chmod sets the exact mode, whereas the mode of a new folder depends on the umask.
  chmod(root_.c_str(), 0777);
  EXPECT_EQ(TemporaryItems(), "") << "writable by others";
  chmod(root_.c_str(), 0720);
  EXPECT_EQ(TemporaryItems(), "") << "writable by the group";
  chmod(root_.c_str(), 0700);
  // The same folder is accepted once its mode is private again, so the refusals came from the mode
  // alone and are not remembered.
  EXPECT_EQ(TemporaryItems(), root_);

  if (geteuid() != 0) GTEST_SKIP() << "a folder owned by someone else needs root to make";
  ASSERT_EQ(chown(root_.c_str(), 65534, 65534), 0);
  // The mode is still 0700, so the owner is the only reason left for a refusal.
  EXPECT_EQ(TemporaryItems(), "") << "owned by another user";

  setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  EXPECT_EQ(TemporaryItems(), "") << "the runtime folder is checked the same way";
}

TEST_F(PathFolders, CreateTempDirectoryNeverReusesAName) {
  Random::SetSeed(0);
  char first[Path::kMaxPath];
  ASSERT_TRUE(Path::CreateTempDirectory("Installer", first, sizeof first));
  // 54236 is D3DC in hexadecimal, padded with zeros to eight digits.
  EXPECT_EQ(std::string(first), root_ + "/Quorvane/Installer_0000D3DC") << "54236 is the first draw from seed 0";
  EXPECT_TRUE(fs::is_directory(first));
  EXPECT_TRUE(fs::is_empty(first));

  // The same draw again finds the folder taken and moves on to a new name.
  fs::create_directory(std::string(first) + "/keep");
  Random::SetSeed(0);
  char second[Path::kMaxPath];
  ASSERT_TRUE(Path::CreateTempDirectory(nullptr, second, sizeof second));
  Random::SetSeed(0);
  char third[Path::kMaxPath];
  ASSERT_TRUE(Path::CreateTempDirectory("Installer", third, sizeof third));
  EXPECT_NE(std::string(third), first);
  // The inner folder is still there, so the taken folder was neither emptied nor replaced.
  EXPECT_TRUE(fs::exists(std::string(first) + "/keep"));
  // A null prefix gives "Temp". Searching with rfind from position 0 can match only at the start
  // of the name.
  EXPECT_EQ(fs::path(second).filename().string().rfind("Temp_", 0), 0u);
}

TEST_F(PathFolders, SharedUserDataFolderFollowsXdg) {
  char buffer[Path::kMaxPath];
  ASSERT_TRUE(Path::GetSharedUserDataFolder(buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), scratch_ + "/data");
  // The test never makes this folder, so the call itself has to create it.
  EXPECT_TRUE(fs::is_directory(buffer));

  unsetenv("XDG_DATA_HOME");
  setenv("HOME", scratch_.c_str(), 1);
  ASSERT_TRUE(Path::GetSharedUserDataFolder(buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), scratch_ + "/.local/share");
  // The path would fit here too; 100 bytes are refused as too small a buffer.
  EXPECT_FALSE(Path::GetSharedUserDataFolder(buffer, 100));
}

TEST(PathApplication, ExecutableOutsideABundleIsItsOwnApplication) {
  char path[Path::kMaxPath], directory[Path::kMaxPath];
  ASSERT_TRUE(Path::GetApplicationPath(path, sizeof path));
  EXPECT_EQ(fs::path(path), fs::canonical("/proc/self/exe"));
  ASSERT_TRUE(Path::GetApplicationDirectory(directory, sizeof directory));
  // The directory ends with a slash, so a file name can be appended to it directly.
  EXPECT_EQ(std::string(directory), fs::path(path).parent_path().string() + "/");
  char tiny[4];
  EXPECT_FALSE(Path::GetApplicationPath(tiny, sizeof tiny)) << "a cut path would name something else";
}

}  // namespace

namespace {

// The bundle test sets this for its child, and the reporting test skips when it is missing, as in
// a normal run.
constexpr const char* kReportVariable = "PATH_TEST_REPORT";

// Run by the bundle test below inside a copy of this program: writes what it sees.
TEST(PathApplication, ReportsItself) {
  const char* report = getenv(kReportVariable);
  if (report == nullptr) GTEST_SKIP() << "only runs inside the bundle test";
  char path[Path::kMaxPath], directory[Path::kMaxPath];
  ASSERT_TRUE(Path::GetApplicationPath(path, sizeof path));
  ASSERT_TRUE(Path::GetApplicationDirectory(directory, sizeof directory));
  FILE* out = fopen(report, "w");
  ASSERT_NE(out, nullptr);
  // The path comes first and the directory second, the order in which the bundle test scans them.
  fprintf(out, "%s\n%s\n", path, directory);
  fclose(out);
}

TEST(PathApplication, BundleIsTheApplication) {
  // The process ID keeps test programs that run at the same time out of each other's folders.
  const fs::path scratch = fs::temp_directory_path() / ("path-bundle-" + std::to_string(getpid()));
  // A bundle is a folder ending in .app, in upper or lower case, with the executable in its
  // Contents/MacOS. Of nested bundles the inner one counts. The last two cases lack the ending or
  // the MacOS folder, so there the executable itself is the application.
  struct Case {
    const char* executable;
    const char* application;
  } cases[] = {
      {"Installer.app/Contents/MacOS/Installer", "Installer.app"},
      {"Nested.app/Inner.APP/Contents/MacOS/run", "Nested.app/Inner.APP"},
      {"Plain/Contents/MacOS/run", "Plain/Contents/MacOS/run"},
      {"Other.app/Contents/Resources/run", "Other.app/Contents/Resources/run"},
  };
  for (const Case& c : cases) {
    const fs::path executable = scratch / c.executable;
    fs::create_directories(executable.parent_path());
    // This has to be a real copy, because /proc/self/exe resolves a symbolic link to the program's
    // original place.
    fs::copy_file("/proc/self/exe", executable, fs::copy_options::overwrite_existing);
    const fs::path report = scratch / "report.txt";
    // The assignment in front of the command sets the variable for the child alone. The filter
    // limits the child to the reporting test, so it does not start copies of its own.
    const std::string command = std::string(kReportVariable) + "=" + report.string() + " '" + executable.string() +
                                "' --gtest_filter=PathApplication.ReportsItself >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    FILE* in = fopen(report.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char path[Path::kMaxPath] = {}, directory[Path::kMaxPath] = {};
    // %s stops at white space, so the scratch path must not contain any. The width of 1023 plus
    // the terminator needs kMaxPath to be at least 1024.
    ASSERT_EQ(fscanf(in, "%1023s %1023s", path, directory), 2);
    fclose(in);
    const fs::path application = scratch / c.application;
    EXPECT_EQ(std::string(path), application.string()) << c.executable;
    EXPECT_EQ(std::string(directory), application.parent_path().string() + "/") << c.executable;
  }
  fs::remove_all(scratch);
}

}  // namespace
