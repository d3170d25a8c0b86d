// Where an install may go: the check of the chosen folder, the writability probe and the
// folder proposed for a new install.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Support/ScopedEnvironment.h"
#include "Support/TempDir.h"
#include "app/InstallTarget.h"
#include "app/ProductSymbolTable.h"
#include "app/ShellServices.h"
#include "base/InstallerStrings.h"

namespace {

// Compared in full, so a path refused for some other reason does not pass as a system folder.
constexpr const char* kSystemFolderMessage = "<CannotInstallInSystemDirectory>";

// The form in which the install location is answered: internal separators and a closing backslash.
std::string Internal(const std::string& folder) { return ToInternalPath(folder) + "\\"; }

TEST(CanInstallToPath, SystemFoldersAreAnErrorWhetherNamedOrReachedThroughALink) {
  TempDir folder;
  ASSERT_TRUE(folder.Valid());
  // Nothing named Duskhaven is needed below the link: the check has to resolve the part of the
  // path that exists and judge where that leads.
  ASSERT_EQ(symlink("/etc", (folder / "settings").c_str()), 0);
  ASSERT_TRUE(TestFiles::MakeDirectories(folder / "Games"));
  struct Case {
    std::string path;
    bool refused;
  };
  // Names are compared whole: "/usrlocal" merely begins like "/usr" and is allowed, and
  // "/usr/local" is an exception inside a refused folder. In the "New/.." case the first ".."
  // cancels the missing folder and the other seven climb to the root, where surplus ones have no
  // effect, so the path ends in /usr.
  const Case cases[] = {
      {"\\System\\Library\\Duskhaven\\", true},
      {"/usr/share/games/Duskhaven/", true},
      {"\\USR\\lib\\Duskhaven\\", true},  // the file layer would find /usr in any case
      {"/etc", true},
      {"/", true},
      {folder / "settings/Duskhaven/", true},
      {Internal(folder / "Settings\\Duskhaven"), true},
      {folder / "New/../../../../../../../../usr/Duskhaven/", true},
      {"/usr/local/games/Duskhaven/", false},
      {"/usrlocal/Duskhaven/", false},
      {"/Duskhaven/", false},
      {folder / "Games/Duskhaven/", false},
      {Internal(folder / "GAMES/New Folder/Duskhaven"), false},
  };
  for (const Case& c : cases) {
    const Result result = InstallerCanInstallToPath(c.path.c_str());
    if (c.refused) {
      EXPECT_EQ(result.severity, Result::ERROR) << c.path;
      EXPECT_EQ(result.message, kSystemFolderMessage) << c.path;
    } else {
      EXPECT_EQ(result.severity, Result::SUCCESS) << c.path << ": " << result.message;
    }
  }
  // Without a path there is nothing to refuse, so empty and null both count as success.
  EXPECT_EQ(InstallerCanInstallToPath("").severity, Result::SUCCESS);
  EXPECT_EQ(InstallerCanInstallToPath(nullptr).severity, Result::SUCCESS);
}

TEST(CanInstallToPath, FolderThatCannotBeLookedAtIsReportedWithItsReason) {
  // A relative path has no existing folder to look at.
  const Result result = InstallerCanInstallToPath("Games/Duskhaven/");
  EXPECT_EQ(result.severity, Result::ERROR);
  // The severity is the same as for a system folder, so the text tells the two apart; the
  // parentheses name the function and the step that failed.
  EXPECT_EQ(result.message, "<Error2Opening> <ContactTechSupport> (InstallerCanInstallToPath/realpath)");
}

TEST(CanCreateFolderIn, ProbeFolderIsMadeAndRemovedAgain) {
  TempDir folder;
  ASSERT_TRUE(folder.Valid());
  EXPECT_TRUE(InstallerCanCreateFolderIn(folder.Path()));
  EXPECT_TRUE(InstallerCanCreateFolderIn(Internal(folder.Path())));
  // Still empty after two successful probes, in either path form, so each probe took its folder
  // away again.
  EXPECT_EQ(TestFiles::ListNames(folder.Path()), "");
  // The probe does not create a missing parent; the final listing confirms that no "missing"
  // folder appeared.
  EXPECT_FALSE(InstallerCanCreateFolderIn(folder / "missing/"));
  ASSERT_TRUE(TestFiles::Write(folder / "file", "x"));
  EXPECT_FALSE(InstallerCanCreateFolderIn(folder / "file/"));
  EXPECT_FALSE(InstallerCanCreateFolderIn(""));
  EXPECT_EQ(TestFiles::ListNames(folder.Path()), "file");
}

// HOME points to a temporary folder, so the fallback has a known, writable answer. The symbol
// table is global and is cleared after each test, or a location set here would leak into the next.
class BaseInstallLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.Valid());
    environment_.Set("HOME", home_.Path());
  }
  void TearDown() override { gProductSymbols.Clear(); }

  TempDir home_;
  ScopedEnvironment environment_;
};

TEST_F(BaseInstallLocationTest, ProductFolderWhenWritableElseTheHomeFolderNeverTheRoot) {
  TempDir games;
  gProductSymbols.AddSymbol("MacOS_BaseInstallLocation", games.Path().c_str());
  EXPECT_EQ(ChooseBaseInstallLocation(), Internal(games.Path()));
  gProductSymbols.AddSymbol("MacOS_BaseInstallLocation", Internal(games.Path()).c_str());
  EXPECT_EQ(ChooseBaseInstallLocation(), Internal(games.Path()));

  struct stat info;
  // Only the fallback checks below depend on this, since /Applications would be chosen ahead of
  // the home folder; the two checks above have already run.
  if (stat("/Applications", &info) == 0) GTEST_SKIP() << "this machine has /Applications, which comes first";
  gProductSymbols.AddSymbol("MacOS_BaseInstallLocation", (games / "missing").c_str());
  EXPECT_EQ(ChooseBaseInstallLocation(), Internal(home_.Path()));
  gProductSymbols.AddSymbol("MacOS_BaseInstallLocation", "");
  EXPECT_EQ(ChooseBaseInstallLocation(), Internal(home_.Path()));
  // A missing folder, an empty value and no symbol at all must end in the same fallback.
  gProductSymbols.Clear();
  EXPECT_EQ(ChooseBaseInstallLocation(), Internal(home_.Path()));
}

// The first call in the process settles the answer, so a test that called this hook earlier in the
// same run would make the first check here fail.
TEST_F(BaseInstallLocationTest, HookKeepsItsFirstAnswer) {
  TempDir games;
  gProductSymbols.AddSymbol("MacOS_BaseInstallLocation", games.Path().c_str());
  const std::string first = InstallerGetBaseInstallLocation();
  EXPECT_EQ(first, Internal(games.Path()));
  // With the symbol gone a fresh choice would give another folder, so an equal answer can only be
  // the remembered one.
  gProductSymbols.Clear();
  EXPECT_EQ(InstallerGetBaseInstallLocation(), first);
}

}  // namespace
