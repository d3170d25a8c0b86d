// The desktop folder as the XDG user-directory rules place it, and the language that a
// bundle's resources name.
#include <gtest/gtest.h>

#include <string>

#include "Support/ScopedEnvironment.h"
#include "Support/TempDir.h"
#include "app/PlatformFolders.h"
#include "app/ShellServices.h"
#include "base/InstallerStrings.h"
#include "phases/InstallerState.h"

namespace {

// Expected folders are compared in internal form with a closing backslash: "/tmp/x/Desktop" is
// expected as "\tmp\x\Desktop\" here.
std::string Internal(const std::string& folder) { return ToInternalPath(folder) + "\\"; }

class DesktopFolderTest : public ::testing::Test {
 protected:
  // HOME names an empty temporary folder and XDG_CONFIG_HOME starts unset, so the settings of the
  // account that runs the test have no part in the result.
  void SetUp() override {
    ASSERT_TRUE(home_.Valid());
    environment_.Set("HOME", home_.Path());
    environment_.Set("XDG_CONFIG_HOME", nullptr);
  }
  void WriteUserDirs(const std::string& configFolder, const std::string& content) {
    ASSERT_TRUE(TestFiles::MakeDirectories(configFolder));
    ASSERT_TRUE(TestFiles::Write(configFolder + "/user-dirs.dirs", content));
  }

  TempDir home_;
  ScopedEnvironment environment_;
};

TEST_F(DesktopFolderTest, UserDirsLineNamesTheDesktopElseDesktopInTheHomeFolder) {
  ASSERT_TRUE(TestFiles::MakeDirectories(home_ / "Desktop"));
  ASSERT_TRUE(TestFiles::MakeDirectories(home_ / "Schreibtisch"));
  ASSERT_TRUE(TestFiles::MakeDirectories(home_ / "My \"Desk\""));
  // Lies outside the home folder, so its case passes only if an absolute value is taken without
  // putting HOME in front.
  TempDir elsewhere;
  ASSERT_TRUE(TestFiles::MakeDirectories(elsewhere / "Bureau"));
  struct Case {
    const char* label;
    std::string userDirs;  // "" writes no file
    std::string expected;
  };
  // The last case expects an empty string although the home folder has a Desktop: a well-formed
  // line that names a missing folder does not fall back, while an ignored line (a relative value,
  // another key) does. The file in "the last line wins" also ends without a line break.
  const Case cases[] = {
      {"no file", "", Internal(home_ / "Desktop")},
      {"relative to home",
       "# written by the desktop\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
       Internal(home_ / "Schreibtisch")},
      {"absolute, blanks around '='", "  XDG_DESKTOP_DIR = \"" + elsewhere.Path() + "/Bureau\"\n",
       Internal(elsewhere / "Bureau")},
      {"backslash escapes", "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", Internal(home_ / "My \"Desk\"")},
      {"the last line wins", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"",
       Internal(home_ / "Schreibtisch")},
      {"relative values are ignored", "XDG_DESKTOP_DIR=\"Schreibtisch\"\n", Internal(home_ / "Desktop")},
      {"another key that starts alike", "XDG_DESKTOP_DIR2=\"$HOME/Schreibtisch\"\n", Internal(home_ / "Desktop")},
      {"a configured folder that is missing", "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n", ""},
  };
  for (const Case& c : cases) {
    // A new configuration folder for each case keeps the user-dirs.dirs of one case from being
    // read in the next; the first case finds it empty.
    TempDir config;
    environment_.Set("XDG_CONFIG_HOME", config.Path());
    if (!c.userDirs.empty()) WriteUserDirs(config.Path(), c.userDirs);
    EXPECT_EQ(InstallerGetDesktopPath(), c.expected) << c.label;
  }
}

TEST_F(DesktopFolderTest, ConfigurationFolderDefaultsToDotConfigInTheHomeFolder) {
  ASSERT_TRUE(TestFiles::MakeDirectories(home_ / "Escritorio"));
  WriteUserDirs(home_ / ".config", "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n");
  EXPECT_EQ(InstallerGetDesktopPath(), Internal(home_ / "Escritorio"));
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  environment_.Set("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(InstallerGetDesktopPath(), Internal(home_ / "Escritorio"));
}

// Home exists here but holds no Desktop folder, so the default is checked for existence too.
// Without HOME there is nothing to build it from, and both functions answer with an empty string.
TEST_F(DesktopFolderTest, NoDesktopFolderAndNoHomeGiveNoDesktop) {
  EXPECT_EQ(InstallerGetDesktopPath(), "");
  environment_.Set("HOME", nullptr);
  EXPECT_EQ(InstallerGetDesktopPath(), "");
  EXPECT_EQ(UserHomeFolder(), "");
}

TEST(BundleLanguage, FirstLineOfTheResourceFileWhenItCanBeAFolderName) {
  struct Case {
    const char* content;  // null writes no file
    const char* expected;
  };
  // The byte order mark, the carriage return and the blanks around the name are dropped. Only the
  // first line counts, so "\n\nDeutsch\n" has an empty name and gives English. The literals are
  // split after \xBF and \xA7 because the F and the a that follow are hex digits and would be read
  // as part of the escape.
  const Case cases[] = {
      {"Deutsch\n", "Deutsch"},
      {"\xEF\xBB\xBF" "Fran\xC3\xA7" "ais\r\nEnglish\r\n", "Fran\xC3\xA7" "ais"},
      {"  Espa\xC3\xB1ol \t\n", "Espa\xC3\xB1ol"},
      {"Deutsch", "Deutsch"},
      {nullptr, "English"},
      {"", "English"},
      {"\n\nDeutsch\n", "English"},
      {"..\n", "English"},
      {".\n", "English"},
      {"../../etc\n", "English"},
      {"Deutsch/Schweiz\n", "English"},
      {"Deutsch\\Schweiz\n", "English"},
      {"Deu\x01tsch\n", "English"},
  };
  for (const Case& c : cases) {
    TempDir folder;
    const std::string bundle = folder / "Duskhaven Installer.app";
    ASSERT_TRUE(TestFiles::MakeDirectories(bundle + "/Contents/Resources"));
    if (c.content != nullptr) {
      ASSERT_TRUE(TestFiles::Write(bundle + "/Contents/Resources/Language", c.content));
    }
    EXPECT_EQ(ReadBundleLanguage(bundle.c_str()), c.expected) << (c.content != nullptr ? c.content : "(no file)");
    // The engine may hand the bundle in internal form.
    EXPECT_EQ(ReadBundleLanguage(ToInternalPath(bundle).c_str()), c.expected);
  }
  EXPECT_EQ(ReadBundleLanguage(nullptr), "English");
  EXPECT_EQ(ReadBundleLanguage(""), "English");
}

TEST(BundleLanguage, ProgramOutsideABundleHasTheDefaultLanguage) {
  // The test program is a plain executable, not an X.app bundle.
  EXPECT_EQ(InstallerGetLanguage(), "English");
}

}  // namespace

// gInstallerState is shared by the whole process, so it is reset first, to start without an
// install folder, and again at the end, to leave none for tests that run later.
TEST(StartMenuFolders, BothAreTheConfirmedInstallFolder) {
  gInstallerState.Reset();
  EXPECT_EQ(InstallerGetStartMenuPath(), "");
  gInstallerState.installFolder = "\\games\\Duskhaven\\";
  EXPECT_EQ(InstallerGetStartMenuPath(), "\\games\\Duskhaven\\");
  EXPECT_EQ(InstallerGetUserStartMenuPath(), "\\games\\Duskhaven\\");
  gInstallerState.Reset();
}
