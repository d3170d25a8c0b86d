// The install-folder window's path view as text: the folder chain from the volume's root
// down to the folders the install will create.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/ShellCommand.h"
#include "Support/TempDir.h"
#include "app/PathView.h"

namespace {

struct Item {
  std::string name;
  bool exists;
  bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Item& item) {
  return out << (item.exists ? "" : "new:") << item.name;
}

std::vector<Item> Items(const std::string& path, const char* newFolder) {
  std::vector<Item> items;
  for (const PathViewItem& item : MakePathViewItems(path.c_str(), newFolder)) items.push_back({item.name, item.exists});
  return items;
}

// Where the folder's file system is mounted, as the system's own tool tells it.
std::string MountPointOf(const std::string& path) {
  int status = -1;
  std::string output = RunShellCommand("stat -c %m '" + path + "'", &status);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return status == 0 ? output : "";
}

// The existing chain of a folder, deepest first: its names below the mount point, then
// the mount point.
std::vector<Item> ChainOf(const std::string& folder) {
  const std::string mountPoint = MountPointOf(folder);
  std::vector<Item> chain;
  if (mountPoint.empty()) return chain;
  std::string below = folder.substr(mountPoint == "/" ? 1 : mountPoint.size() + 1);
  std::vector<Item> names;
  size_t start = 0;
  while (start < below.size()) {
    const size_t end = below.find('/', start);
    names.insert(names.begin(), {below.substr(start, end == std::string::npos ? end : end - start), true});
    start = end == std::string::npos ? below.size() : end + 1;
  }
  chain = names;
  chain.push_back({mountPoint, true});
  return chain;
}

std::vector<Item> Concat(std::vector<Item> first, const std::vector<Item>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(PathViewTest, AFolderThreeLevelsBelowTheVolumeRootWithANewFolder) {
  if (MountPointOf("/dev/shm") != "/dev/shm") GTEST_SKIP() << "/dev/shm is not a file system of its own here";
  TempDir root("/dev/shm");
  ASSERT_TRUE(root.Valid());
  ASSERT_TRUE(TestFiles::MakeDirectories(root / "Games/Duskhaven Games"));
  const std::string tempName = root.Path().substr(root.Path().rfind('/') + 1);

  const std::vector<Item> expected = {
      {"Duskhaven", false}, {"Duskhaven Games", true}, {"Games", true}, {tempName, true}, {"/dev/shm", true}};
  EXPECT_EQ(expected, Items(root / "Games/Duskhaven Games", "Duskhaven"));
}

TEST(PathViewTest, ChainsOfExistingAndNewFolders) {
  TempDir root;
  ASSERT_TRUE(root.Valid());
  ASSERT_TRUE(TestFiles::MakeDirectories(root / "Games/Old"));
  ASSERT_TRUE(TestFiles::MakeDirectories(root / "bad\x1b[31mname"));
  const std::vector<Item> rootChain = ChainOf(root.Path());
  ASSERT_FALSE(rootChain.empty());

  struct Case {
    std::string path;
    const char* newFolder;
    std::vector<Item> deepest;  // the items below the test's folder, deepest first
  };
  const Case cases[] = {
      {root / "Games", "Duskhaven", {{"Duskhaven", false}, {"Games", true}}},
      {root / "Games/Old", "", {{"Old", true}, {"Games", true}}},
      // Doubled, trailing and backslash separators make no empty names.
      {root / "Games//Old/", "Dusk\\Haven/", {{"Haven", false}, {"Dusk", false}, {"Old", true}, {"Games", true}}},
      // Every missing level is a folder to create.
      {root / "Missing/Deeper", "Duskhaven", {{"Duskhaven", false}, {"Deeper", false}, {"Missing", false}}},
      // The file layer finds names in any case; the view spells them as on disk.
      {root / "GAMES/old", "Duskhaven", {{"Duskhaven", false}, {"Old", true}, {"Games", true}}},
      // Names are printed without their control characters.
      {root / "bad\x1b[31mname", "new\nfolder", {{"new folder", false}, {"bad[31mname", true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Concat(c.deepest, rootChain), Items(c.path, c.newFolder)) << c.path;
}

TEST(PathViewTest, PathsWithoutAnExistingFolderBelowTheirStart) {
  // Nothing below the root exists: the root of its volume is the only existing item.
  const std::string mountOfRoot = MountPointOf("/");
  EXPECT_EQ((std::vector<Item>{{"Duskhaven", false}, {"no-such-folder-q7", false}, {mountOfRoot, true}}),
            Items("/no-such-folder-q7", "Duskhaven"));
  // A relative path has no existing folder to start from.
  EXPECT_EQ((std::vector<Item>{{"Duskhaven", false}, {"nowhere", false}, {"relative-q7", false}}),
            Items("relative-q7/nowhere", "Duskhaven"));
  EXPECT_EQ(std::vector<Item>{}, Items("", nullptr));
}

TEST(PathViewTest, LinesRunFromTheVolumeRootDown) {
  const std::vector<PathViewItem> items = {
      {"Duskhaven", false}, {"Haven", false}, {"Games", true}, {"home", true}, {"/", true}};
  EXPECT_EQ((std::vector<std::string>{"/", "  home", "    Games", "      + Haven", "        + Duskhaven"}),
            PathViewLines(items));
  EXPECT_EQ(std::vector<std::string>{}, PathViewLines({}));
}

}  // namespace
