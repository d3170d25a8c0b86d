// The patch command file: every keyword's effect, the errors that stop the reading, the
// patch index with and without "forceincremental", the locale check and where the file
// is read from.
#include <gtest/gtest.h>

#include <string>

#include "Support/GameTree.h"
#include "Support/ResultExpectations.h"
#include "app/StartupState.h"
#include "app/StartupStateForTesting.h"
#include "base/VRKArchive.h"
#include "patch/GameLocationsTesting.h"
#include "patch/InstalledGame.h"
#include "patch/PatchCommands.h"
#include "patch/PatchCommandsTesting.h"

namespace {

// CFBundleVersion is fixed at 3.3 and only QuorvaneFileVersion takes the argument, so a test that
// gets 3.3.0.11159 back knows that the second key was read and not the first.
std::string InfoPlist(const char* fileVersion) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
             "\t<key>CFBundleVersion</key>\n\t<string>3.3</string>\n"
             "\t<key>QuorvaneFileVersion</key>\n\t<string>") +
         fileVersion + "</string>\n</dict>\n</plist>\n";
}

// Everything a read leaves behind, for comparing in one go.
struct Outcome {
  // Counted from zero, while the keyword counts from one: "DkHPatchIndex 2" leaves 1 here.
  u32 patchIndex = 0;
  bool universal = false;
  // Every member has an initialiser, so that a case names only those it expects changed.
  std::string testRealmFolder = "";
  std::string launcher = "";
  std::string patchVersion = "";
  std::string targetVersion = "";
  std::string fromVersion = "";
  bool testRealm = false;
  bool ignoreBackupVrk = false;
  bool fixFonts = false;
  bool toolsPatch = false;

  // The defaulted comparison covers each member, so a member added to the struct also needs its
  // place in Found() and in the printing below. Otherwise a mismatch would be reported with two
  // texts that look alike.
  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this operator through the argument's type and uses it to print both sides of a
// failed EXPECT_EQ. Without it the failure would show only the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{index " << o.patchIndex << ", universal " << o.universal << ", folder '" << o.testRealmFolder
             << "', launcher '" << o.launcher << "', patch version '" << o.patchVersion << "', target '"
             << o.targetVersion << "', from '" << o.fromVersion << "', test realm " << o.testRealm
             << ", ignore backup " << o.ignoreBackupVrk << ", fix fonts " << o.fixFonts << ", tools "
             << o.toolsPatch << "}";
}

class PatchCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    Forget();
  }
  void TearDown() override { Forget(); }

  // The flags and version strings are globals that outlive a fixture, so they are cleared both
  // before and after each test, and between the cases of a loop. settings_ is left alone here
  // because every read begins by resetting it, which SettingsStartAfreshButFlagsAndVersionsStay
  // checks.
  void Forget() {
    ResetGameAnswersForTesting();
    ResetPatchCommandFlagsForTesting();
    gMfilFilePresent = false;
    gPatchFromVersion.clear();
    gPatchTargetVersion.clear();
  }

  // Each call starts with a new Result, so an error from one read cannot show up in the next,
  // while settings_ and the global flags carry on from call to call. The text goes in as pointer
  // and size, which is why the cases can end without a line break.
  Result Apply(const std::string& text) {
    Result result;
    ApplyPatchCommands(result, text.data(), static_cast<u32>(text.size()), tree_.InstallPath(), settings_);
    return result;
  }

  // The values are matched to Outcome's members by position. Several neighbours share a type, so
  // two swapped strings or flags would still compile and would make the cases compare the wrong
  // things. The first five come from settings_, the rest from globals.
  Outcome Found() const {
    return {settings_.patchIndex,   settings_.universal, settings_.testRealmFolder, settings_.launcher,
            settings_.patchVersion, gPatchTargetVersion, gPatchFromVersion,         gPatchIsTestRealm,
            gIgnoreBackupVrk,       gFixFonts,           gToolsPatch};
  }

  // A single-locale install whose settings file names the locale.
  void InstallSingleLocale(const char* language, const char* country) {
    ASSERT_TRUE(tree_.AddArchive("Data/interface.VRK", {{"DkH.ini", std::string("Language=") + language +
                                                                         "\r\nCountry=" + country + "\r\n"}}));
  }

  GameTree tree_;
  PatchSettings settings_;
};

// Each case applies one short command text to a clean state and compares everything the read left
// behind, so an effect that a keyword should not have fails the case too.
TEST_F(PatchCommands, KeywordEffects) {
  struct Case {
    const char* text;
    Outcome expected;
  };
  // In the first case nothing takes effect: a keyword counts only at the very start of its line
  // and in its exact case, and an unknown word is no error. Leading digits are enough for a
  // number, so "04th" is 4 and gives index 3. "Universal" sets the index back to 0, so 5 before it
  // is lost while 5 after it gives 4. An unquoted launcher ends at the first blank, and one with
  // an unclosed quote runs to the end of the line.
  const Case cases[] = {
      {"# a comment\r\n\r\nSomeOtherWord 5\n  DkHPatchIndex 3\nuniversal\ndkhpatchindex 4\n", {}},
      {"DkHPatchIndex 2", {.patchIndex = 1}},
      {"DkHPatchIndex 9\r\n", {.patchIndex = 8}},
      {"DkHPatchIndex \t 04th", {.patchIndex = 3}},
      {"DkHPatchIndex 5\nUniversal", {.patchIndex = 0, .universal = true, .fromVersion = "Universal"}},
      {"Universal\nDkHPatchIndex 5", {.patchIndex = 4, .universal = true, .fromVersion = "Universal"}},
      {"DkHTest 1", {.testRealm = true}},
      {"DkHTest 0", {.testRealmFolder = "DkHTest\\"}},
      {"DkHTest", {.testRealmFolder = "DkHTest\\"}},
      {"SetLauncher \"$(InstallPath)\\Duskhaven Launcher.app\" -silent",
       {.launcher = "Duskhaven Launcher.app"}},
      {"SetLauncher $(InstallPath)\\Duskhaven.app -silent", {.launcher = "Duskhaven.app"}},
      {"SetLauncher \"Tools\\Repair Tool.app", {.launcher = "Tools\\Repair Tool.app"}},
      {"SetLauncher Tools\\Repair.app\nSetLauncher", {.launcher = ""}},
      {"TargetVersion 3.3.5 (12340) \r\n", {.targetVersion = "3.3.5 (12340) "}},
      {"PatchVersion Patch 3.3.5\tfinal", {.patchVersion = "Patch 3.3.5\tfinal"}},
      {"ClosedBetaHack", {.toolsPatch = true}},
      {"ToolsPatch\n", {.toolsPatch = true}},
      {"IgnoreBackupVrk", {.ignoreBackupVrk = true}},
      {"FixFonts", {.fixFonts = true}},
      {"Repairlist repair.lst", {}},
  };
  for (const Case& c : cases) {
    // Flags such as gFixFonts stay set from one read to the next, so without this call a case
    // would also find the effects of those before it.
    Forget();
    const Result result = Apply(c.text);
    EXPECT_EQ(result.severity, Result::SUCCESS) << c.text << ": " << result.message;
    EXPECT_EQ(Found(), c.expected) << c.text;
  }
}

// Every case puts the failing line between "Universal" and two harmless commands, which shows in
// one read that earlier lines stay applied and later ones are not reached.
TEST_F(PatchCommands, AFailingLineEndsTheReading) {
  const std::string unrecognized = "FileVersionEqualTo Duskhaven.app 3.3";
  struct Case {
    std::string line;
    std::string message;
  };
  // The numbers 1 and 10 lie just outside the range whose ends, 2 and 9, pass in KeywordEffects.
  // The message shows the number as it was read: a word becomes 0 and 99999999999 is held at
  // 2147483647. A launcher path of 256 characters is one over the limit, and the message quotes
  // the argument as written, with its own quotes. "Language en" fails for its form although this
  // install has no locale to read, so the form is checked first.
  const Case cases[] = {
      {"DkHPatchIndex 1", "Invalid DkHPatchIndex \"1\". <ContactTechSupport>"},
      {"DkHPatchIndex 10", "Invalid DkHPatchIndex \"10\". <ContactTechSupport>"},
      {"DkHPatchIndex next", "Invalid DkHPatchIndex \"0\". <ContactTechSupport>"},
      {"DkHPatchIndex 99999999999", "Invalid DkHPatchIndex \"2147483647\". <ContactTechSupport>"},
      {"Language en", "Locale code not recognized: \"en\". <ContactTechSupport> (SetLanguage)"},
      {"Language", "Locale code not recognized: \"\". <ContactTechSupport> (SetLanguage)"},
      {"SetLauncher ..\\..\\bin\\sh",
       "The patch names \"..\\..\\bin\\sh\", which is not a path inside the game folder. <ContactTechSupport> "
       "(SetLauncher)"},
      {"SetLauncher \"/usr/bin/xterm\"",
       "The patch names \"/usr/bin/xterm\", which is not a path inside the game folder. <ContactTechSupport> "
       "(SetLauncher)"},
      {"SetLauncher Tools\\{InternalArchive}.app",
       "The patch names \"Tools\\{InternalArchive}.app\", a path holding a symbol in braces. <ContactTechSupport> "
       "(SetLauncher)"},
      {"SetLauncher " + std::string(256, 'L'),
       "The patch names a path longer than 255 characters: \"" + std::string(256, 'L') +
           "\". <ContactTechSupport> (SetLauncher)"},
      {"SetLauncher \"" + std::string(256, 'Q') + "\"",
       "The patch names a path longer than 255 characters: \"\"" + std::string(256, 'Q') +
           "\"\". <ContactTechSupport> (SetLauncher)"},
      {unrecognized, "Unrecognized version parameters: \"Duskhaven.app 3.3\". <ContactTechSupport>"},
  };
  for (const Case& c : cases) {
    Forget();
    // A universal patch would be recorded after the last line; an error stops that too.
    const Result result = Apply("Universal\n" + c.line + "\nFixFonts\nSetLauncher Other.app\n");
    EXPECT_EQ(result.severity, Result::ERROR) << c.line;
    EXPECT_EQ(result.message, c.message) << c.line;
    // The settings are left half applied after an error: universal is already true, but the from
    // version is still empty. A caller has to look at the result before it uses them.
    EXPECT_EQ(Found(), (Outcome{.universal = true})) << c.line << ": nothing after the line is applied";
  }
}

// With the marker present the argument is not even checked: 1 and 10, which are errors otherwise,
// succeed here just as 5 does, and the index stays 0.
TEST_F(PatchCommands, PatchIndexIsIgnoredBesideTheTrialMarker) {
  gMfilFilePresent = true;
  for (const char* text : {"DkHPatchIndex 1", "DkHPatchIndex 5", "DkHPatchIndex 10"}) {
    const Result result = Apply(text);
    EXPECT_EQ(result.severity, Result::SUCCESS) << text << ": " << result.message;
    EXPECT_EQ(settings_.patchIndex, 0u) << text;
  }
}

// The option sets a lower limit of 2 for the zero-based index. No index line and "DkHPatchIndex 2"
// would give 0 and 1 and are raised to 2, "DkHPatchIndex 3" gives 2 anyway, and "DkHPatchIndex 5"
// keeps its 4.
TEST_F(PatchCommands, ForceIncrementalRaisesTheFirstTwoIndexes) {
  struct Case {
    const char* text;
    u32 index;
  };
  const Case cases[] = {
      {"", 2}, {"Universal", 2}, {"DkHPatchIndex 2", 2}, {"DkHPatchIndex 3", 2}, {"DkHPatchIndex 5", 4},
  };
  {
    // The inner block ends this option's scope before the same option is set to an empty value
    // further down, so the two do not overlap.
    ScopedStartupOption option(StartupOption::kForceIncremental, "1");
    for (const Case& c : cases) {
      EXPECT_EQ(Apply(c.text).severity, Result::SUCCESS) << c.text;
      EXPECT_EQ(settings_.patchIndex, c.index) << c.text;
    }
    // This text is applied again because the last case of the loop had no "Universal" line and so
    // left the setting false.
    Apply("Universal");
    EXPECT_TRUE(settings_.universal) << "still universal";
  }
  ScopedStartupOption emptyValue(StartupOption::kForceIncremental, "");
  Apply("DkHPatchIndex 2");
  EXPECT_EQ(settings_.patchIndex, 1u) << "an empty value is no option";
}

// Beside a common archive a code only has to have the right form. "zzZZ" names no installed locale
// and "deDEx" is a character too long, yet both pass, although the tree holds no locale folder at
// all.
TEST_F(PatchCommands, LanguageIsOnlyCheckedFormallyWithACommonArchive) {
  ASSERT_TRUE(tree_.AddFile("Data/common.VRK"));
  for (const char* text : {"Language enUS", "Language zzZZ", "Language deDEx"}) {
    const Result result = Apply(text);
    EXPECT_EQ(result.severity, Result::SUCCESS) << text << ": " << result.message;
  }
}

TEST_F(PatchCommands, LanguageMustBeTheInstalledLocaleWithoutACommonArchive) {
  // The two values are joined to the installed locale "deDE", against which the patch's code is
  // compared.
  InstallSingleLocale("de", "DE");
  struct Case {
    const char* text;
    const char* message;  // null for success
  };
  // The comparison waits until all lines are read and uses the last code, so enUS followed by deDE
  // passes and the reverse order fails. Only the first four characters count, which lets "deDEAT"
  // through, and their case matters, which stops "dede".
  const Case cases[] = {
      {"Language deDE", nullptr},
      {"Language deDEAT", nullptr},
      {"Language enUS\nLanguage deDE", nullptr},
      {"Language deDE\nLanguage enUS",
       "The software to patch uses locale \"deDE\", but this patch is for the \"enUS\" locale."},
      {"Language dede", "The software to patch uses locale \"deDE\", but this patch is for the \"dede\" locale."},
      // The message carries the code as it stands: it is not expanded as a symbol.
      {"Language {Ab}", "The software to patch uses locale \"deDE\", but this patch is for the \"{Ab}\" locale."},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(IsOutcome(Apply(c.text), c.message)) << c.text;
  }
}

TEST_F(PatchCommands, AnUnreadableInstalledLocaleFailsTheLanguageCheck) {
  const Result result = Apply("Language enUS");
  EXPECT_EQ(result.severity, Result::ERROR);
  // The archive is looked for through "/../Data" from the install path, and that path appears in
  // the message unshortened.
  EXPECT_EQ(result.message, "<CouldntOpenFile" + tree_.Path() + "/../Data/interface.VRK> <ContactTechSupport>");
  EXPECT_EQ(Apply("FixFonts").severity, Result::SUCCESS) << "without a Language line nothing is read";
}

TEST_F(PatchCommands, VersionKeywordsTestTheInstalledBundle) {
  ASSERT_TRUE(tree_.AddFile("Duskhaven.app/Contents/Info.plist", InfoPlist("3.3.0.11159")));
  // Four values with all 32 bits set, one for each part of a version. The leading blank lets the
  // text be appended directly to the expected version.
  const std::string keepAll = " 0xFFFFFFFF.0xFFFFFFFF.0xFFFFFFFF.0xFFFFFFFF";
  struct Case {
    const char* keyword;
    const char* expected;
    const char* message;  // null for success
  };
  // "LessThan" is strict: 3.3.0.11160 passes, but the installed 3.3.0.11159 itself does not. A
  // failed "EqualTo" says whether the install is older or newer than expected. The file and
  // product keywords are held against the same installed version, since 3.3.0.11159 satisfies
  // both.
  const Case cases[] = {
      {"FileVersionLessThan", "3.3.0.11160", nullptr},
      {"FileVersionLessThan", "3.3.0.11159", "<Duskhaven.appExpectedVersion3.3.0.11159OrOlderButYouHave3.3.0.11159>"},
      {"FileVersionEqualTo", "3.3.0.11159", nullptr},
      {"FileVersionEqualTo", "3.3.1.0", "<Duskhaven.appExpectedVersion3.3.1.0ExactlyButYouHaveOlder3.3.0.11159>"},
      {"FileVersionNotEqualTo", "3.3.0.0", nullptr},
      {"FileVersionNotEqualTo", "3.3.0.11159", "<Duskhaven.appNotExpectingVersion3.3.0.11159>"},
      {"ProductVersionLessThan", "4.0.0.0", nullptr},
      {"ProductVersionLessThan", "3.2.0.0", "<Duskhaven.appExpectedVersion3.2.0.0OrOlderButYouHave3.3.0.11159>"},
      {"ProductVersionEqualTo", "3.3.0.11159", nullptr},
      {"ProductVersionEqualTo", "3.2.0.0", "<Duskhaven.appExpectedVersion3.2.0.0ExactlyButYouHaveNewer3.3.0.11159>"},
      {"ProductVersionNotEqualTo", "1.0.0.0", nullptr},
      {"ProductVersionNotEqualTo", "3.3.0.11159", "<Duskhaven.appNotExpectingVersion3.3.0.11159>"},
  };
  for (const Case& c : cases) {
    // Cleared before each line, so that the check after it proves this very line has stored the
    // version and not an earlier one.
    gPatchFromVersion.clear();
    const std::string line = std::string(c.keyword) + " $(InstallPath)\\Duskhaven.app " + c.expected + keepAll;
    EXPECT_TRUE(IsOutcome(Apply(line), c.message)) << line;
    // The installed version is stored even when the comparison fails, so a filled from version
    // does not mean that the check has passed.
    EXPECT_EQ(gPatchFromVersion, "3.3.0.11159") << line;
  }

  const Result missing = Apply("FileVersionEqualTo Missing.app 1.0.0.0" + keepAll);
  EXPECT_EQ(missing.message, "<ErrorReading" + tree_.Path() + "/Missing.app> <ContactTechSupport> (CompareVersion)");
  // The checks run in order: the second, failing one ends the reading.
  const Result second = Apply("FileVersionEqualTo Duskhaven.app 3.3.0.11159" + keepAll +
                              "\nFileVersionLessThan Duskhaven.app 3.0.0.0" + keepAll + "\nFixFonts");
  EXPECT_EQ(second.severity, Result::ERROR);
  EXPECT_FALSE(gFixFonts);
}

TEST_F(PatchCommands, SettingsStartAfreshButFlagsAndVersionsStay) {
  // Both forms of DkHTest are used because they touch different things: "0" sets a folder in the
  // settings, which the next read drops, and "1" sets a global flag, which stays.
  ASSERT_EQ(Apply("DkHPatchIndex 4\nDkHTest 0\nDkHTest 1\nSetLauncher a.app\nPatchVersion 1\nTargetVersion 2\n"
                  "FixFonts\nToolsPatch\nIgnoreBackupVrk\nUniversal")
                .severity,
            Result::SUCCESS);
  EXPECT_EQ(Apply("# second read").severity, Result::SUCCESS);
  // There is no Forget() between the reads. The universal setting is false again, yet the from
  // version still says "Universal", because one lives in the settings and the other in a global.
  EXPECT_EQ(Found(), (Outcome{.targetVersion = "2",
                              .fromVersion = "Universal",
                              .testRealm = true,
                              .ignoreBackupVrk = true,
                              .fixFonts = true,
                              .toolsPatch = true}));
}

// Goes through ReadPatchCommands, which has to find the command text itself, where the base
// fixture hands the text over directly.
class PatchCommandSource : public PatchCommands {
 protected:
  Result Read() {
    Result result;
    ReadPatchCommands(result, tree_.InstallPath(), settings_);
    return result;
  }
};

TEST_F(PatchCommandSource, FromTheOpenArchivesUnlessAnExternalFileIsNamed) {
  ASSERT_TRUE(tree_.AddArchive("Installer/Installer.VRK", {{"patch.cmd", "DkHPatchIndex 3\r\nFixFonts\r\n"}}));
  ASSERT_TRUE(tree_.AddFile("external.cmd", "DkHPatchIndex 6\n"));
  VRKArchive internal;
  // The archive is not passed to Read(). Having it open is what makes its "patch.cmd" available,
  // so it must stay open for the first read.
  ASSERT_FALSE(internal.Open(tree_.Path("Installer/Installer.VRK").c_str(), 2000).IsError());

  EXPECT_EQ(Read().severity, Result::SUCCESS);
  EXPECT_EQ(settings_.patchIndex, 2u);
  EXPECT_TRUE(gFixFonts);

  // The archive is still open at this point, so index 5, from the 6 in the external file, shows
  // that the named file wins over the archive's 3.
  ScopedStartupOption external(StartupOption::kExternalPatchCmd, tree_.Path("external.cmd").c_str());
  EXPECT_EQ(Read().severity, Result::SUCCESS);
  EXPECT_EQ(settings_.patchIndex, 5u);
}

TEST_F(PatchCommandSource, AMissingCommandFileFailsAndLeavesNoSettings) {
  // Stale values are put in first, to show that the settings are reset even when the command file
  // cannot be opened and no line is ever applied.
  settings_.patchIndex = 7;
  settings_.launcher = "left.app";
  const Result fromArchives = Read();
  EXPECT_EQ(fromArchives.severity, Result::ERROR);
  EXPECT_NE(fromArchives.message.find("patch.cmd"), std::string::npos) << fromArchives.message;
  EXPECT_EQ(settings_.patchIndex, 0u);
  EXPECT_EQ(settings_.launcher, "");

  ScopedStartupOption external(StartupOption::kExternalPatchCmd, tree_.Path("missing.cmd").c_str());
  const Result fromDisk = Read();
  EXPECT_EQ(fromDisk.severity, Result::ERROR);
  EXPECT_NE(fromDisk.message.find("missing.cmd"), std::string::npos) << fromDisk.message;
}

}  // namespace
