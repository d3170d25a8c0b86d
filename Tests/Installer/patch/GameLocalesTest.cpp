// The installed game's locales: the region code in the settings file inside one of its
// archives, which archive holds it, and the list of installed locales.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Support/GameTree.h"
#include "app/StartupState.h"
#include "patch/GameLocales.h"
#include "patch/GameLocationsTesting.h"

namespace {

// An interface archive whose settings file holds the text.
bool AddSettings(const GameTree& tree, const std::string& archive, const std::string& settings) {
  // A second entry sits beside the settings so that they have to be found by name. Tests write the
  // same archive path again and expect the newest text to be read.
  return tree.AddArchive(archive, {{"DkH.ini", settings}, {"Interface\\Frames.xml", "<frames/>"}});
}

// For "de" and "DE" this gives a file that reads back as the locale "deDE".
std::string RegionLines(const char* language, const char* country) {
  return std::string("[Region]\r\nLanguage=") + language + "\r\nCountry=" + country + "\r\n";
}

// The codes of a list, checking that every slot after the last is zero.
std::vector<std::string> Codes(const char (&list)[kLocaleListSize]) {
  // The list is one flat array of slots, each kLocaleCodeSize bytes wide. It ends at the first
  // slot that begins with a zero byte, or after kMaxLocales slots when it is full.
  std::vector<std::string> codes;
  unsigned slot = 0;
  for (; slot < kMaxLocales && list[slot * kLocaleCodeSize] != '\0'; ++slot) {
    const char* code = list + slot * kLocaleCodeSize;
    // Each code needs its own terminator inside its slot. The bounded length in the next line
    // keeps the helper within the slot even when this check fails.
    EXPECT_EQ(code[kLocaleCodeSize - 1], '\0') << "slot " << slot;
    codes.emplace_back(code, strnlen(code, kLocaleCodeSize));
  }
  // Runs from the slot that ended the list to the last byte of the array. Callers that fill the
  // list with 'x' first thereby learn whether the whole rest was cleared.
  for (unsigned i = slot * kLocaleCodeSize; i < kLocaleListSize; ++i) EXPECT_EQ(list[i], '\0') << "byte " << i;
  return codes;
}

// Holds one tree per test, in which archives pile up or replace each other as the test goes on.
// The tests that need several installs side by side make further trees.
class GameLocales : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    ResetGameAnswersForTesting();
    // This flag is shared by the whole process and decides which archive holds the settings, so it
    // is put back on both sides of a test.
    gMfilFilePresent = false;
  }
  void TearDown() override {
    ResetGameAnswersForTesting();
    gMfilFilePresent = false;
  }

  // The locale that SetLanguage reads for the tree's install, or the failure's message.
  std::string Language(const std::string& installFolder = "") {
    // Filled beforehand so that a read which leaves the buffer alone shows up as "xxxx" instead of
    // passing for an empty or a correct locale.
    char locale[kLocaleCodeSize] = {'x', 'x', 'x', 'x', '\0'};
    Result result;
    SetLanguage(result, tree_.InstallPath(installFolder).c_str(), locale);
    if (result.IsError()) {
      EXPECT_STREQ(locale, "") << "a failed read leaves no locale";
      return result.message;
    }
    return locale;
  }

  // Paths in the tests that name no other tree are below this one, and its root serves as the
  // install folder unless a test asks for "DkHTest".
  GameTree tree_;
};

constexpr const char* kUnparsed = "Could not parse region code of installed version. <ContactTechSupport>";

// A key has to match exactly, case included, and its value has to be two letters. Lines that fail
// this are skipped without spoiling others, and the last good one wins: fr, FR, then de gives
// "deFR". Both parts are needed, in either order, and the section line is not.
TEST_F(GameLocales, RegionCodeFromTheSettingsFile) {
  struct Case {
    const char* what;
    std::string settings;
    const char* expected;  // the locale, or the failure
  };
  // In the last row the length is given because a plain literal would end at the NUL: 10
  // characters, the NUL, a line feed, 10 characters and a line feed make 23.
  const Case cases[] = {
      {"CR LF lines", "[Region]\r\nLanguage=en\r\nCountry=US\r\n", "enUS"},
      {"country first, LF, no last line end", "Country=US\nLanguage=en", "enUS"},
      {"lone CRs, a later line overrides", "Language=fr\rCountry=FR\rLanguage=de", "deFR"},
      {"a value ends at a further '='", "Language=en=glish\nCountry=US=A\n", "enUS"},
      {"other keys and lengths ignored",
       "GameDir=C:\\Games\nLanguage=english\nLanguage=en\nCountry=USA\nCountry=US\nLanguage\n", "enUS"},
      {"three-letter language", "Language=eng\nCountry=US\n", kUnparsed},
      {"no country", "Language=en\n", kUnparsed},
      {"key in other case", "language=en\nCountry=US\n", kUnparsed},
      {"blank before '='", "Language =en\nCountry=US\n", kUnparsed},
      {"one-letter country", "Language=en\nCountry=U\n", kUnparsed},
      {"empty file", "", kUnparsed},
      // The code becomes part of archive and folder names.
      {"not letters", "Language=..\nCountry=/x\n", kUnparsed},
      {"a NUL in the value", std::string("Language=e\0\nCountry=US\n", 23), kUnparsed},
  };
  // Each round replaces the archive at the same path and no answers are reset, which works because
  // the region is read anew on each call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(AddSettings(tree_, "Data/interface.VRK", c.settings));
    EXPECT_EQ(Language(), c.expected);
  }
}

TEST_F(GameLocales, RegionReadFailures) {
  // Starts as a valid code, so the empty string expected below proves that the failed read cleared
  // it.
  char locale[kLocaleCodeSize] = "enUS";
  Result missing;
  // Named in slash form, whatever form it was asked for in.
  const std::string archive = tree_.Path("Data") + "\\interface.VRK";
  ReadInstalledRegion(missing, archive.c_str(), locale);
  EXPECT_EQ(missing.severity, Result::ERROR);
  EXPECT_EQ(missing.message, "<CouldntOpenFile" + tree_.Path("Data/interface.VRK") + "> <ContactTechSupport>");
  EXPECT_STREQ(locale, "");

  // The archive can now be opened but lacks the settings file, which is a different failure with a
  // message that names both the file and the archive.
  ASSERT_TRUE(tree_.AddArchive("Data/interface.VRK", {{"Interface\\Frames.xml", "<frames/>"}}));
  // Starts with a lesser severity and a text of its own, to show that an error replaces both.
  Result noSettings(Result::WARNING, "kept until something worse");
  ReadInstalledRegion(noSettings, archive.c_str(), locale);
  EXPECT_EQ(noSettings.severity, Result::ERROR);
  EXPECT_EQ(noSettings.message, "<Error2OpeningDkH.iniInArchive" + tree_.Path("Data/interface.VRK") +
                                    "> <ContactTechSupport> (VRKFile::OpenFromArchive)");
}

// The steps build on one another: each changes the files or the flag left by the step before, so
// their order matters.
TEST_F(GameLocales, SettingsArchiveOfEachKindOfInstall) {
  ASSERT_TRUE(AddSettings(tree_, "Data/interface.VRK", RegionLines("de", "DE")));
  // This archive is there from the start, yet "koKR" must not appear until the flag is set further
  // down.
  ASSERT_TRUE(AddSettings(tree_, "DkHTest/Data/Start.VRK", RegionLines("ko", "KR")));
  EXPECT_EQ(Language(), "deDE");
  // A test realm without its own interface archive reads its parent's.
  ASSERT_TRUE(tree_.AddFolder("DkHTest/Data"));
  // The realm's folder already holds Start.VRK, but without the flag only interface archives
  // count, so the parent's "deDE" is the answer.
  EXPECT_EQ(Language("DkHTest"), "deDE");
  ASSERT_TRUE(AddSettings(tree_, "DkHTest/Data/interface.VRK", RegionLines("fr", "FR")));
  EXPECT_EQ(Language("DkHTest"), "frFR");

  // Beside the marker file the start archives hold it, never the parent's.
  gMfilFilePresent = true;
  EXPECT_EQ(Language("DkHTest"), "koKR");
  // With no Start.VRK in this Data folder, StartLocale.VRK is the one that is read. Once Start.VRK
  // is added below, it takes precedence and "enGB" replaces "zhTW".
  ASSERT_TRUE(AddSettings(tree_, "Data/StartLocale.VRK", RegionLines("zh", "TW")));
  EXPECT_EQ(Language(), "zhTW");
  ASSERT_TRUE(AddSettings(tree_, "Data/Start.VRK", RegionLines("en", "GB")));
  EXPECT_EQ(Language(), "enGB");
  EXPECT_EQ(remove(tree_.Path("Data/Start.VRK").c_str()), 0);
  ASSERT_EQ(remove(tree_.Path("Data/StartLocale.VRK").c_str()), 0);
  // The message names StartLocale.VRK, the second choice. The interface archive is still there
  // with "deDE", but it is no substitute while the flag is set.
  EXPECT_EQ(Language(), "<CouldntOpenFile" + tree_.Path("Data/StartLocale.VRK") + "> <ContactTechSupport>");

  // Each call reads the file again.
  gMfilFilePresent = false;
  ASSERT_TRUE(AddSettings(tree_, "Data/interface.VRK", RegionLines("es", "MX")));
  EXPECT_EQ(Language(), "esMX");
}

// With a common archive the settings file plays no part. "base" always leads, and another code
// from the table follows when Data/<code>/locale-<code>.VRK exists in the install or its parent.
TEST_F(GameLocales, InstalledLocalesOfCommonLayoutsInTableOrder) {
  struct Case {
    const char* what;
    const char* installFolder;
    std::vector<std::string> files;
    std::vector<std::string> expected;
  };
  std::vector<std::string> everyLocale = {"Data/common.VRK"};
  std::vector<std::string> everyCode;
  // Builds the fullest install from the table itself, so a code added there is covered too. The
  // first code gets no archive, as it is listed without one.
  for (const char* code : gLocaleTable) {
    everyCode.push_back(code);
    if (everyCode.size() > 1) everyLocale.push_back("Data/" + std::string(code) + "/locale-" + code + ".VRK");
  }
  // In the first row deDE is created before enUS but listed after it. xxXX is not in the table,
  // frFR holds only an archive named for another locale, and an archive for base does not list it
  // twice.
  const std::vector<Case> cases = {
      {"two of them",
       "",
       {"Data/common.VRK", "Data/deDE/locale-deDE.VRK", "Data/enUS/locale-enUS.VRK", "Data/xxXX/locale-xxXX.VRK",
        "Data/frFR/locale-deDE.VRK", "Data/base/locale-base.VRK"},
       {"base", "enUS", "deDE"}},
      {"none", "", {"Data/common.VRK", "Data/common-2.VRK"}, {"base"}},
      {"test realm, its own and its parent's",
       "DkHTest",
       {"Data/common.VRK", "Data/esMX/locale-esMX.VRK", "DkHTest/Data/enUS/locale-enUS.VRK"},
       {"base", "enUS", "esMX"}},
      {"every one", "", everyLocale, everyCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list is kept after the first call, so without this each later row would see the first
    // row's locales.
    ResetGameAnswersForTesting();
    GameTree tree;
    ASSERT_TRUE(tree.AddFolder(c.installFolder));
    for (const std::string& file : c.files) ASSERT_TRUE(tree.AddFile(file)) << file;
    char list[kLocaleListSize];
    // Dirty bytes let Codes tell a slot that was cleared from one that was never written.
    std::memset(list, 'x', sizeof list);
    Result result;
    GetInstalledLocales(result, tree.InstallPath(c.installFolder).c_str(), list);
    EXPECT_EQ(result.severity, Result::SUCCESS);
    EXPECT_EQ(Codes(list), c.expected);
  }
}

// Without a common archive the one locale comes from the settings file. The broken install names
// no country and would fail if it were read, so it can show whether the second call reads
// anything.
TEST_F(GameLocales, InstalledLocaleOfASingleLocaleInstallIsKeptWithItsResult) {
  GameTree broken;
  ASSERT_TRUE(AddSettings(broken, "Data/interface.VRK", "Language=en\n"));
  ASSERT_TRUE(AddSettings(tree_, "Data/interface.VRK", RegionLines("ru", "RU")));

  char list[kLocaleListSize];
  Result result;
  GetInstalledLocales(result, tree_.InstallPath().c_str(), list);
  EXPECT_EQ(result.severity, Result::SUCCESS);
  EXPECT_EQ(Codes(list), std::vector<std::string>{"ruRU"});
  // A fresh result, so the success it reports belongs to this call.
  Result again;
  GetInstalledLocales(again, broken.InstallPath().c_str(), list);
  EXPECT_EQ(again.severity, Result::SUCCESS);
  EXPECT_EQ(Codes(list), std::vector<std::string>{"ruRU"});

  // A failure is kept as well, and no partial code reaches the list.
  ResetGameAnswersForTesting();
  // The first call fails on the broken install. The second asks about the good one, which would
  // give "ruRU" if read, and still gets the kept failure.
  for (int call = 0; call < 2; ++call) {
    std::memset(list, 'x', sizeof list);
    Result failed;
    GetInstalledLocales(failed, (call == 0 ? broken : tree_).InstallPath().c_str(), list);
    EXPECT_EQ(failed.severity, Result::ERROR) << "call " << call;
    EXPECT_EQ(failed.message, kUnparsed);
    // An empty list here also means that each of its bytes was zeroed, as Codes checks the array
    // to its end.
    EXPECT_TRUE(Codes(list).empty());
  }
}

}  // namespace
