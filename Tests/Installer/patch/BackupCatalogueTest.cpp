// The catalogue of the game's backup archives and the loose files it marks as having a
// copy there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/PatchSupportFixture.h"
#include "patch/BackupCatalogue.h"

namespace {

using Lines = std::vector<std::string>;

// path|locale|size per listed file, in map order, the size only for files in the backup.
Lines Describe(const ListedFileMap& files) {
  Lines lines;
  for (const auto& [path, file] : files) {
    // An empty locale leaves its place empty, so a copy of 4 bytes listed without a locale reads
    // "DkH.exe||4"; an unmarked file ends after the locale.
    lines.push_back(path + "|" + file.locale + (file.inBackup ? "|" + std::to_string(file.size) : ""));
  }
  return lines;
}

// name|size per catalogued file of the locale.
Lines Catalogued(const std::string& locale) {
  Lines lines;
  // Looked up with find, since operator[] would add an empty entry and blur the difference between
  // a locale never catalogued and an archive without files.
  const auto files = gArchiveCatalogue.find(locale);
  if (files == gArchiveCatalogue.end()) return {"no catalogue"};
  for (const auto& [name, record] : files->second) lines.push_back(name + "|" + std::to_string(record.size));
  return lines;
}

// The three arguments that a call can change are members and no call resets them, so marks add up
// within a test, which has to clear found_ itself before expecting false.
class BackupCatalogue : public PatchSupportTest {
 protected:
  Result Catalogue(const char* locale, bool byLocale) {
    Result result;
    CatalogueBackupArchive(result, tree_.InstallPath(), locale, byLocale, found_, hardDiskFiles_, testRealmFiles_);
    return result;
  }

  bool found_ = false;
  ListedFileMap hardDiskFiles_;
  ListedFileMap testRealmFiles_;
};

TEST_F(BackupCatalogue, CopiesMarkTheLocalesFilesElseBasesElseNewOnes) {
  // Four different sizes tell which record a mark came from, and the empty Readme.txt shows that 0
  // bytes still count as a copy.
  ASSERT_TRUE(tree_.AddArchive("Data/enUS/backup-enUS.VRK", {{"Uninstall.exe", std::string(10, 'u')},
                                                             {"DkH.exe", std::string(20, 'd')},
                                                             {"Plugins\\Extra.dll", "abc"},
                                                             {"Readme.txt", ""}}));
  // Differs from the archive's DkH.exe only in case: the listed spelling stays, and the base entry
  // takes the 20 bytes because there is no enUS one.
  hardDiskFiles_.emplace("dkh.EXE", ListedFile("base"));
  hardDiskFiles_.emplace("Uninstall.exe", ListedFile("base"));
  // With both a base and an enUS entry of the name, only the enUS one may get the 10 bytes.
  hardDiskFiles_.emplace("Uninstall.exe", ListedFile("enUS"));
  hardDiskFiles_.emplace("Other.exe", ListedFile("enUS"));
  testRealmFiles_.emplace("readme.TXT", ListedFile("base"));
  testRealmFiles_.emplace("DkH.exe", ListedFile("enUS"));

  EXPECT_EQ(Catalogue("enUS", true).severity, Result::SUCCESS);
  EXPECT_TRUE(found_);
  EXPECT_EQ(Catalogued("enUS"), (Lines{"DkH.exe|20", "Plugins\\Extra.dll|3", "Readme.txt|0", "Uninstall.exe|10"}));
  EXPECT_EQ(Describe(hardDiskFiles_), (Lines{"dkh.EXE|base|20", "Other.exe|enUS", "Plugins\\Extra.dll|enUS|3",
                                             "Readme.txt|enUS|0", "Uninstall.exe|base", "Uninstall.exe|enUS|10"}));
  // The test realm's list is expected to differ: its base readme.TXT stays unmarked beside a new
  // enUS entry, and archive files it never listed, such as Plugins\Extra.dll, are not added.
  EXPECT_EQ(Describe(testRealmFiles_), (Lines{"DkH.exe|enUS|20", "readme.TXT|base", "Readme.txt|enUS|0"}));

  // A locale without backup archive finds nothing and changes nothing.
  found_ = false;
  const Lines before = Describe(hardDiskFiles_);
  EXPECT_EQ(Catalogue("deDE", true).severity, Result::SUCCESS);
  EXPECT_FALSE(found_);
  EXPECT_EQ(Catalogued("deDE"), Lines{"no catalogue"});
  EXPECT_EQ(Describe(hardDiskFiles_), before);
}

TEST_F(BackupCatalogue, SingleLocaleInstallUsesTheFirstFileOfTheName) {
  ASSERT_TRUE(tree_.AddArchive("Data/backup.VRK", {{"DkH.exe", "1234"}}));
  // Neither entry is listed for koKR; the one inserted first takes the 4 bytes and the base one
  // stays unmarked.
  hardDiskFiles_.emplace("DkH.exe", ListedFile(""));
  hardDiskFiles_.emplace("DkH.exe", ListedFile("base"));
  EXPECT_EQ(Catalogue("koKR", false).severity, Result::SUCCESS);
  EXPECT_TRUE(found_);
  EXPECT_EQ(Describe(hardDiskFiles_), (Lines{"DkH.exe||4", "DkH.exe|base"}));

  // The catalogue lives for the run: a name keeps its first record.
  ASSERT_TRUE(tree_.AddArchive("Data/backup.VRK", {{"DkH.exe", "123456"}, {"New.dll", "n"}}));
  EXPECT_EQ(Catalogue("koKR", false).severity, Result::SUCCESS);
  // The second scan met DkH.exe with 6 bytes, yet 4 stays; New.dll was not known before and is
  // added.
  EXPECT_EQ(Catalogued("koKR"), (Lines{"DkH.exe|4", "New.dll|1"}));
}

TEST_F(BackupCatalogue, NamesOfLooseFilesArePathsInsideTheGame) {
  ASSERT_TRUE(tree_.AddArchive("Data/enUS/backup-enUS.VRK", {{"DkH.exe", "d"}, {"..\\Outside.exe", "x"}}));
  hardDiskFiles_.emplace("DkH.exe", ListedFile("enUS"));
  const Result result = Catalogue("enUS", true);
  EXPECT_EQ(result.severity, Result::ERROR);
  EXPECT_EQ(result.message,
            "The patch names \"..\\Outside.exe\", which is not a path inside the game folder. <ContactTechSupport> "
            "(Data\\enUS\\backup-enUS.VRK)");
  // Nothing is marked.
  EXPECT_FALSE(found_);
  // DkH.exe alone would have been marked, so one refused name has to keep the whole archive from
  // marking.
  EXPECT_EQ(Describe(hardDiskFiles_), Lines{"DkH.exe|enUS"});
}

TEST_F(BackupCatalogue, ScanFailures) {
  Result missing;
  // Called directly, the scan takes a missing archive for an error, while CatalogueBackupArchive
  // treats an absent backup archive as success.
  ScanArchiveFiles(missing, tree_.Path("Data/backup.VRK"), "enUS");
  EXPECT_EQ(missing.severity, Result::ERROR);
  // The catalogue is global, so this holds only while no enUS entry is left from another test.
  EXPECT_EQ(Catalogued("enUS"), Lines{"no catalogue"});

  // An empty archive still gets its map.
  ASSERT_TRUE(tree_.AddArchive("Data/backup.VRK", {}));
  Result empty;
  ScanArchiveFiles(empty, tree_.Path("Data/backup.VRK"), "enUS");
  EXPECT_EQ(empty.severity, Result::SUCCESS);
  EXPECT_EQ(Catalogued("enUS"), Lines{});
}

TEST(BackupArchiveNames, ByLayout) {
  EXPECT_EQ(BackupArchiveName("deDE", true), "Data\\deDE\\backup-deDE.VRK");
  EXPECT_EQ(BackupArchiveName("deDE", false), "Data\\backup.VRK");
}

}  // namespace
