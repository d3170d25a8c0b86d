// Finding the installed game: beside the installer, or through the paths the game
// recorded in the registry emulation, whose preference folders point into a scratch home.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "Shared/VRegCompat/VRegCompat.h"
#include "Support/GameTree.h"
#include "Support/TempDir.h"
#include "app/ProductSymbolTable.h"
#include "app/StartupState.h"
#include "patch/InstalledGame.h"

namespace {

// The registry finds its folders once per process, so one scratch home serves the run.
class ScratchHome : public ::testing::Environment {
 public:
  // Environments are set up before the first test runs, so the variables are in place before a
  // test makes the registry look for its folders. The last argument replaces values that are
  // already set, which keeps the tests out of the user's own preferences.
  void SetUp() override {
    ASSERT_TRUE(home_.Valid());
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
  }

 private:
  // A member of the environment, not of a test, so that the folder outlasts every test that uses
  // the registry.
  TempDir home_;
};
// Registered during static initialization, since gtest wants environments before the run starts.
// It takes ownership of the object, and the pointer serves only to make the call happen.
[[maybe_unused]] ::testing::Environment* const gHome = ::testing::AddGlobalTestEnvironment(new ScratchHome);

// The root is chosen through the flags argument: with no flag set, a value belongs to the user.
constexpr u32 kCurrentUser = 0;
constexpr u32 kLocalMachine = kVRegRootLocalMachine;

// Changes the separators alone and adds none at the end: "/a/b" becomes "\a\b".
std::string Internal(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Runs the process in another folder for the lifetime of the object.
class WorkingFolder {
 public:
  // Uses the nonfatal checks because gtest's fatal ones return from the function, which a
  // constructor does not allow.
  explicit WorkingFolder(const std::string& path) {
    EXPECT_NE(getcwd(previous_, sizeof previous_), nullptr);
    EXPECT_EQ(chdir(path.c_str()), 0) << path;
  }
  // The working folder belongs to the whole process, so it has to be restored even when a fatal
  // assertion leaves the test early.
  ~WorkingFolder() { EXPECT_EQ(chdir(previous_), 0); }
  // A copy would change the folder a second time when it is destroyed.
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  char previous_[4096] = {};
};

// Begins each test with an installer folder that has no game beside it, and with no symbols or
// destination left from another test. The registry outlives a test, so what was recorded there is
// removed at the end.
class InstalledGame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    // This is the folder in which a game beside the installer is looked for.
    gBootstrapPath = tree_.InstallPath("Installer");
    ASSERT_TRUE(tree_.AddFolder("Installer"));
    gMfilFilePresent = false;
    gInstallDestination.clear();
    gProductSymbols.Clear();
  }
  void TearDown() override {
    // A name that a test recorded twice is listed twice, and its second deletion is expected to
    // report success as well.
    for (const auto& [key, name, flags] : saved_) EXPECT_TRUE(VRegDeleteValue(key.c_str(), name.c_str(), flags));
    gBootstrapPath.clear();
    gMfilFilePresent = false;
    gInstallDestination.clear();
    gProductSymbols.Clear();
  }

  // Values go through here so that TearDown can delete them. The entry is added only after the
  // save succeeded.
  void Record(const std::string& key, const std::string& name, u32 flags, const std::string& text) {
    ASSERT_TRUE(VRegSaveString(key.c_str(), name.c_str(), flags, text.c_str())) << key << "/" << name;
    saved_.emplace_back(key, name, flags);
  }

  GameTree tree_;
  // Key, value name and flags. The flags are needed because they choose the root, and a deletion
  // has to go to the same one.
  std::vector<std::tuple<std::string, std::string, u32>> saved_;
};

// Under exactly "InstallPath" a last part ending in ".app", in any case, stands for the folder
// that holds it. Other names keep the bundle. Answers end in a separator, except that
// "UninstallPath" gives the path without one. A path that does not exist gives the empty string.
TEST_F(InstalledGame, RecordedPaths) {
  ASSERT_TRUE(tree_.AddFolder("Games/Duskhaven.app/Contents"));
  ASSERT_TRUE(tree_.AddFolder("Games/Old Duskhaven.APP"));
  ASSERT_TRUE(tree_.AddFile("Games/Uninstall/remove.sh"));
  ASSERT_TRUE(tree_.AddFolder("Games/Game %s%n%x"));
  ASSERT_TRUE(tree_.AddFolder("Games/app"));
  const std::string games = tree_.InstallPath("Games");
  struct Case {
    const char* name;
    std::string recorded;
    std::string expected;
  };
  // In the second row the trailing slashes go first, then "Old Duskhaven.APP", which leaves the
  // Games folder. A folder named plain "app" has no dot and is kept.
  const std::vector<Case> cases = {
      {"InstallPath", tree_.Path("Games/Duskhaven.app"), games},
      {"InstallPath", tree_.Path("Games/Old Duskhaven.APP") + "//", games},
      {"InstallPath", tree_.Path("Games"), games},
      {"InstallPath", tree_.Path("Games/app"), games + "app\\"},
      {"InstallPath", tree_.Path("Games/Uninstall/remove.sh"), games + "Uninstall\\remove.sh\\"},
      {"GamePath", tree_.Path("Games/Duskhaven.app"), games + "Duskhaven.app\\"},
      {"installpath", tree_.Path("Games/Duskhaven.app"), games + "Duskhaven.app\\"},
      {"UninstallPath", tree_.Path("Games/Uninstall/remove.sh"), games + "Uninstall\\remove.sh"},
      {"Conversions", tree_.Path("Games/Game %s%n%x"), games + "Game %s%n%x\\"},
      {"Missing", tree_.Path("Games/Elsewhere.app"), ""},
      // Where the updater happens to run from says nothing about where the game is.
      {"InstallPath", "Games/Duskhaven.app", ""},
      {"Empty", "", ""},
  };
  // From here the relative path in the table does lead to an existing bundle, so its empty answer
  // comes from being relative and not from being absent.
  const WorkingFolder inTree(tree_.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + c.recorded);
    Record("Duskhaven", c.name, kLocalMachine, c.recorded);
    EXPECT_EQ(FindInstallPathFromRegistry("Duskhaven", c.name, kLocalMachine), c.expected);
    // Nothing is recorded for the user, and the lookup must not turn to the machine's value
    // instead.
    EXPECT_EQ(FindInstallPathFromRegistry("Duskhaven", c.name, kCurrentUser), "") << "another root";
  }
}

TEST_F(InstalledGame, RecordedPathsAreTakenWholeOrNotAtAll) {
  // A folder whose path is as long as a recorded path may be, and one below it.
  std::string longest = tree_.Path();
  while (longest.size() + 201 < 1023) longest += "/" + std::string(200, 'a');
  // Fills up to exactly 1023 characters. From a tree path of 30 the loop adds 201 four times,
  // giving 834, and this line adds a slash and 188 letters. Parts of at most 200 letters stay
  // within the usual limit for a file name.
  longest += "/" + std::string(1023 - longest.size() - 1, 'b');
  ASSERT_EQ(longest.size(), 1023u);
  // Creates both folders, so the refusal of the deeper one below is due to its length of 1025 and
  // not to a missing folder.
  ASSERT_TRUE(TestFiles::MakeDirectories(longest + "/c"));

  Record("Duskhaven", "InstallPath", kLocalMachine, longest);
  // The limit applies to the recorded text: with its separator the answer is one character longer.
  EXPECT_EQ(FindInstallPathFromRegistry("Duskhaven", "InstallPath", kLocalMachine), Internal(longest) + "\\");
  // Cut to fit, it would name the folder above it.
  Record("Duskhaven", "InstallPath", kLocalMachine, longest + "/c");
  EXPECT_EQ(FindInstallPathFromRegistry("Duskhaven", "InstallPath", kLocalMachine), "");
}

TEST_F(InstalledGame, BinaryValueNamesNoPath) {
  ASSERT_TRUE(tree_.AddFolder("Games"));
  const std::string path = tree_.Path("Games");
  // The bytes are those of a valid path, terminator included, so the type of the value is the only
  // reason left to refuse it.
  ASSERT_TRUE(VRegSaveData("Duskhaven", "InstallPath", kLocalMachine, path.c_str(), path.size() + 1));
  // Noted by hand, since Record saves strings only.
  saved_.emplace_back("Duskhaven", "InstallPath", kLocalMachine);
  EXPECT_EQ(FindInstallPathFromRegistry("Duskhaven", "InstallPath", kLocalMachine), "");

  // The string value of the name, once there is one instead, is used.
  Record("Duskhaven", "InstallPath", kLocalMachine, path);
  EXPECT_EQ(FindInstallPathFromRegistry("Duskhaven", "InstallPath", kLocalMachine), tree_.InstallPath("Games"));
}

// The text is split at slashes: the first part is the key, the second the value name, and anything
// further is ignored. A backslash stays within the key. If either part is empty or absent, nothing
// is found.
TEST_F(InstalledGame, KeyAndValueNameFromOneText) {
  ASSERT_TRUE(tree_.AddFolder("Games/Duskhaven.app"));
  ASSERT_TRUE(tree_.AddFolder("Games/Uninstall"));
  Record("Duskhaven", "InstallPath", kLocalMachine, tree_.Path("Games/Duskhaven.app"));
  Record("Duskhaven\\Support", "Uninstall", kLocalMachine, tree_.Path("Games/Uninstall"));
  struct Case {
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {"Duskhaven/InstallPath", tree_.InstallPath("Games")},
      {"Duskhaven/InstallPath/ignored", tree_.InstallPath("Games")},
      {"Duskhaven\\Support/Uninstall", tree_.InstallPath("Games/Uninstall")},
      {"Duskhaven", ""},
      {"/InstallPath", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindInstallPath(c.text, kLocalMachine), c.expected) << c.text;
}

// A game beside the installer wins over the recorded ones. Otherwise the flag decides between the
// trial's key under the user and the game's key under the machine.
TEST_F(InstalledGame, BesideTheInstallerOrRecordedForTheGameOrTheTrial) {
  ASSERT_TRUE(tree_.AddFolder("Game/Duskhaven.app"));
  ASSERT_TRUE(tree_.AddFolder("Trial/Duskhaven.app"));
  ASSERT_TRUE(tree_.AddFile("Game/Uninstall/remove.sh"));
  // These symbols carry key and value name in one text, to be split at the slash.
  gProductSymbols.AddSymbol("BaseInstallRegistryKey", "Duskhaven/InstallPath");
  gProductSymbols.AddSymbol("BaseUninstallRegistryKey", "Duskhaven/Uninstaller");
  Record("Duskhaven", "InstallPath", kLocalMachine, tree_.Path("Game/Duskhaven.app"));
  Record("Duskhaven", "Uninstaller", kLocalMachine, tree_.Path("Game/Uninstall/remove.sh"));
  // The trial is recorded for the user, the game for the machine.
  Record("Duskhaven Trial", "InstallPath", kCurrentUser, tree_.Path("Trial/Duskhaven.app"));
  // A decoy: the game's own key under the user's root leads to the trial. If the game were looked
  // up there, the first row would give "Trial" instead of "Game".
  Record("Duskhaven", "InstallPath", kCurrentUser, tree_.Path("Trial/Duskhaven.app"));

  struct Case {
    bool beside;  // the game's bundle lies beside the installer, as a file even
    bool mfil;
    bool testRealm;
    std::string expected;
  };
  // The realm's folder is not created anywhere in this tree, so "DkHTest\" is appended without
  // regard to whether it exists.
  const Case cases[] = {
      {false, false, false, tree_.InstallPath("Game")},
      {false, false, true, tree_.InstallPath("Game") + "DkHTest\\"},
      {false, true, false, tree_.InstallPath("Trial")},
      {false, true, true, tree_.InstallPath("Trial") + "DkHTest\\"},
      {true, false, false, tree_.InstallPath("Installer")},
      {true, true, true, tree_.InstallPath("Installer") + "DkHTest\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "beside " << c.beside << ", mfil " << c.mfil << ", test realm "
                                      << c.testRealm);
    // Once there, it stays for the cases after it.
    if (c.beside) {
      ASSERT_TRUE(tree_.AddFile("Installer/Duskhaven.app"));
    }
    gMfilFilePresent = c.mfil;
    Result result;
    std::string installPath, uninstallFolder;
    // The path has to come back both through the argument and as the install destination that
    // other code asks for.
    FindInstalledGame(result, installPath, uninstallFolder, c.testRealm);
    EXPECT_EQ(result.severity, Result::SUCCESS);
    EXPECT_EQ(installPath, c.expected);
    EXPECT_EQ(GetInstallDestination(), c.expected);
    // The recorded path is the script remove.sh, and the answer is the folder holding it. It stays
    // the same in each row, as neither the trial nor a game beside the installer changes where it
    // is looked up.
    EXPECT_EQ(uninstallFolder, tree_.InstallPath("Game/Uninstall"));
  }
}

// The uninstaller is recorded and its folder exists, yet without a game the call fails as a whole:
// both arguments and the destination keep their earlier values.
TEST_F(InstalledGame, NoInstallFound) {
  ASSERT_TRUE(tree_.AddFolder("Game/Uninstall"));
  gProductSymbols.AddSymbol("BaseUninstallRegistryKey", "Duskhaven/Uninstaller");
  Record("Duskhaven", "Uninstaller", kLocalMachine, tree_.Path("Game/Uninstall"));
  gInstallDestination = "before\\";
  // Both settings of the flag end in the same message, since neither root has an install path
  // recorded.
  for (const bool mfil : {false, true}) {
    gMfilFilePresent = mfil;
    // The earlier warning has to give way to the error.
    Result result(Result::WARNING, "earlier");
    std::string installPath = "install", uninstallFolder = "uninstall";
    FindInstalledGame(result, installPath, uninstallFolder, false);
    EXPECT_EQ(result.severity, Result::ERROR);
    EXPECT_EQ(result.message, "<FileDuskhaven.appNotFound> <ContactTechSupport>");
    EXPECT_EQ(installPath, "install");
    EXPECT_EQ(uninstallFolder, "uninstall");
    EXPECT_EQ(GetInstallDestination(), "before\\");
  }
}

}  // namespace
