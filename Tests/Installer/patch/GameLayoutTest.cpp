// The data layout and the expansions of an installed game, told from the archives of its
// data folder or its parent's, and the check for a broken expansion locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/GameTree.h"
#include "patch/GameLayout.h"
#include "patch/GameLocationsTesting.h"

namespace {

// The install folder of a case: the game itself, or its test realm, which shares the
// game's "Data" folder.
constexpr const char* kGame = "Game";
// The test realm lies inside the game's folder, so a file of the parent is spelled "Game/Data/..."
// in the tables below and a file of its own "Game/DkHTest/Data/...".
constexpr const char* kTestRealm = "Game/DkHTest";

// One row of a table: a tree to lay out and the answer expected for its install folder. Rows stay
// independent because each gets a tree of its own.
struct TreeCase {
  const char* what;
  const char* installFolder;
  // Paths start at the root of the tree, not at installFolder, which lets a test realm's row place
  // archives with its parent.
  std::vector<std::string> files;    // below the tree
  std::vector<std::string> folders;  // below the tree
  // The meaning depends on the test: the layout 1 to 3, the number of expansions, or for the
  // locale check a truth value where nonzero means damaged.
  int expected;
};

// Returns void because gtest's fatal assertions need that. They leave only this helper, so after a
// failure here the calling test still runs on, already marked as failed.
void Build(const GameTree& tree, const TreeCase& c) {
  ASSERT_TRUE(tree.Valid());
  // Made on its own because a test realm's row may list nothing below it, and the install path has
  // to exist all the same.
  ASSERT_TRUE(tree.AddFolder(c.installFolder));
  for (const std::string& file : c.files) ASSERT_TRUE(tree.AddFile(file)) << file;
  for (const std::string& folder : c.folders) ASSERT_TRUE(tree.AddFolder(folder)) << folder;
}

// The answers about the game are kept for the whole process. Dropping them before a test shields
// it from earlier ones, and dropping them afterwards shields whatever runs next.
class GameLayout : public ::testing::Test {
 protected:
  void SetUp() override { ResetGameAnswersForTesting(); }
  void TearDown() override { ResetGameAnswersForTesting(); }
};

// Layout 1 has no common archive, 2 has the first and 3 has both. The second counts only beside
// the first, and each is looked for separately: a realm's own common.VRK with its parent's
// common-2.VRK makes 3.
TEST_F(GameLayout, TellsTheThreeGenerationsApart) {
  const std::vector<TreeCase> cases = {
      {"no common archive", kGame, {"Game/Data/interface.VRK"}, {}, 1},
      {"common archive", kGame, {"Game/Data/common.VRK"}, {}, 2},
      {"both common archives", kGame, {"Game/Data/common.VRK", "Game/Data/common-2.VRK"}, {}, 3},
      {"second common archive alone", kGame, {"Game/Data/common-2.VRK"}, {}, 1},
      {"common archive that is a folder", kGame, {}, {"Game/Data/common.VRK"}, 1},
      {"test realm on its parent's data", kTestRealm, {"Game/Data/common.VRK"}, {}, 2},
      {"test realm on its parent's two", kTestRealm, {"Game/Data/common.VRK", "Game/Data/common-2.VRK"}, {}, 3},
      {"test realm's own and its parent's",
       kTestRealm,
       {"Game/DkHTest/Data/common.VRK", "Game/Data/common-2.VRK"},
       {},
       3},
      {"test realm's own second archive alone", kTestRealm, {"Game/DkHTest/Data/common-2.VRK"}, {}, 1},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this every row would get the answer of the first one, which is 1.
    ResetGameAnswersForTesting();
    GameTree tree;
    Build(tree, c);
    const std::string installPath = tree.InstallPath(c.installFolder);
    EXPECT_EQ(GetDataLayout(installPath.c_str()), c.expected);
    // The two functions have to agree: a common archive is present exactly when the layout is 2 or
    // 3.
    EXPECT_EQ(HasCommonArchive(installPath.c_str()), c.expected != 1);
  }
}

// Counting stops at the first expansion that is absent, so zarthane.VRK alone gives 0, not 1. A
// folder bearing the archive's name counts as absent too.
TEST_F(GameLayout, CountsExpansionsInOrder) {
  const std::vector<TreeCase> cases = {
      {"none", kGame, {"Game/Data/common.VRK"}, {}, 0},
      {"first", kGame, {"Game/Data/expansion.VRK"}, {}, 1},
      {"both", kGame, {"Game/Data/expansion.VRK", "Game/Data/zarthane.VRK"}, {}, 2},
      {"second without the first", kGame, {"Game/Data/zarthane.VRK"}, {}, 0},
      {"first that is a folder", kGame, {"Game/Data/zarthane.VRK"}, {"Game/Data/expansion.VRK"}, 0},
      {"test realm on its parent's", kTestRealm, {"Game/Data/expansion.VRK", "Game/Data/zarthane.VRK"}, {}, 2},
      {"test realm's own first and its parent's second",
       kTestRealm,
       {"Game/DkHTest/Data/expansion.VRK", "Game/Data/zarthane.VRK"},
       {},
       2},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGameAnswersForTesting();
    GameTree tree;
    Build(tree, c);
    EXPECT_EQ(CountInstalledExpansions(tree.InstallPath(c.installFolder).c_str()), c.expected);
  }
}

// The trees are chosen to differ in both answers, 3 and 2 for the full one against 1 and 0 for the
// bare one, so a kept answer cannot be mistaken for a fresh one.
TEST_F(GameLayout, AnswersFromTheFirstInstallPathForTheWholeRun) {
  GameTree full, bare;
  ASSERT_TRUE(full.AddFile("Data/common.VRK"));
  ASSERT_TRUE(full.AddFile("Data/common-2.VRK"));
  ASSERT_TRUE(full.AddFile("Data/expansion.VRK"));
  ASSERT_TRUE(full.AddFile("Data/zarthane.VRK"));
  ASSERT_TRUE(bare.AddFolder("Data"));

  // The full tree has to be asked first, since the first call settles what the later ones return.
  EXPECT_EQ(GetDataLayout(full.InstallPath().c_str()), 3);
  EXPECT_EQ(CountInstalledExpansions(full.InstallPath().c_str()), 2);
  EXPECT_EQ(GetDataLayout(bare.InstallPath().c_str()), 3);
  EXPECT_TRUE(HasCommonArchive(bare.InstallPath().c_str()));
  EXPECT_EQ(CountInstalledExpansions(bare.InstallPath().c_str()), 2);

  // Nor does the first answer change when the game does.
  ASSERT_EQ(remove(full.Path("Data/common.VRK").c_str()), 0);
  // A fresh look would now give 1, because common-2.VRK does not count without common.VRK.
  EXPECT_EQ(GetDataLayout(full.InstallPath().c_str()), 3);

  // Only after the reset is the bare tree itself looked at.
  ResetGameAnswersForTesting();
  EXPECT_EQ(GetDataLayout(bare.InstallPath().c_str()), 1);
  EXPECT_EQ(CountInstalledExpansions(bare.InstallPath().c_str()), 0);
}

// Damage takes three things at once: the expansion archive, the locale's folder, and no file in it
// named for that same locale. Without the folder the locale is simply not installed, which is no
// damage.
TEST_F(GameLayout, ExpansionLocaleIsDamagedWhenItsFolderLacksItsArchive) {
  const std::vector<TreeCase> cases = {
      {"folder without archive", kGame, {"Game/Data/expansion.VRK"}, {"Game/Data/ruRU"}, true},
      {"folder with archive",
       kGame,
       {"Game/Data/expansion.VRK", "Game/Data/ruRU/expansion-locale-ruRU.VRK"},
       {},
       false},
      {"archive that is a folder",
       kGame,
       {"Game/Data/expansion.VRK"},
       {"Game/Data/ruRU/expansion-locale-ruRU.VRK"},
       true},
      {"another locale's archive",
       kGame,
       {"Game/Data/expansion.VRK", "Game/Data/ruRU/expansion-locale-esMX.VRK"},
       {},
       true},
      {"no locale folder", kGame, {"Game/Data/expansion.VRK"}, {"Game/Data/esMX"}, false},
      {"no expansion", kGame, {"Game/Data/common.VRK"}, {"Game/Data/ruRU"}, false},
      // The parent's data is not looked at here.
      {"test realm", kTestRealm, {"Game/Data/expansion.VRK"}, {"Game/Data/ruRU"}, false},
  };
  // There is no reset between rows here. The expected answers change from row to row, so the check
  // has to look at the disk on each call.
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.what);
    GameTree tree;
    Build(tree, c);
    EXPECT_EQ(IsExpansionLocaleDamaged(tree.InstallPath(c.installFolder).c_str(), "ruRU"), c.expected != 0);
  }
}

}  // namespace
