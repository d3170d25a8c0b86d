// Generated patch scripts compared byte for byte with reviewed scripts in
// Tests/Fixtures/patch-script/, one small scenario each: the common layout, a found
// backup archive, a revert loose file from the base archive, the test realm (the retry
// for its folder, and the copy into it), a universal patch, the delete list, the
// left-over files, and the layout without common archive or "DkH.mfil". Each script
// loads in the engine's reader and passes validation without a message, and runs
// through installtool: non-destructively it leaves the game as it was, and then it
// patches the game into what the scenario expects.
//
// QUORVANE_UPDATE_GOLDEN=1 writes the scripts instead, and fails: a new script is
// reviewed before it is trusted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Installer/patch/PatchScriptTesting.h"
#include "Support/TempDir.h"
#include "base/GlobalSymbols.h"
#include "phases/OpList.h"
#include "script/InstallerFileList.h"

namespace {

using namespace PatchScriptTesting;

[[maybe_unused]] RegistryScratchHome* const gHome = RegistryScratchHome::Register();

std::string GoldenPath(const std::string& name) {
  return std::string(QUORVANE_FIXTURES) + "/patch-script/" + name + ".xml";
}

void ExpectGolden(const std::string& name, const std::string& script) {
  if (std::getenv("QUORVANE_UPDATE_GOLDEN") != nullptr) {
    ASSERT_TRUE(TestFiles::MakeDirectories(std::string(QUORVANE_FIXTURES) + "/patch-script"));
    ASSERT_TRUE(TestFiles::Write(GoldenPath(name), script));
    FAIL() << "wrote " << GoldenPath(name) << "; review it, then run again without QUORVANE_UPDATE_GOLDEN";
  }
  const std::string expected = ReadText(GoldenPath(name));
  ASSERT_FALSE(expected.empty()) << "no golden script " << GoldenPath(name);
  EXPECT_EQ(script, expected) << name;
}

class PatchScriptGolden : public PatchScriptTest {
 protected:
  // The script, as generated, compared with the golden one; and it loads in the engine's
  // reader, and its operations pass validation, without a message.
  void ExpectScript(const std::string& name, const std::string& script) {
    ExpectGolden(name, script);
    gScriptSymbols.AddSymbol("InternalArchive", tree_.Path(kInternalArchive).c_str());
    OpList ops;
    const Result loaded = LoadInstallerFileList(OutputPath().c_str(), &ops);
    EXPECT_EQ(loaded.severity, Result::SUCCESS) << loaded.message;
    EXPECT_GT(ops.Count(), 0u);
    std::vector<Result> shown;
    EXPECT_TRUE(ops.Validate(shown));
    for (const Result& each : shown) ADD_FAILURE() << "validation: " << each.severity << " " << each.message;
    gScriptSymbols.Clear();
  }

  // The game as it is, named by archive names, with the folders that the KDB clean-up of
  // a common layout makes below the folder.
  Snapshot GameWithCaches(const std::string& folder = "") {
    Snapshot game = TakeSnapshot(tree_.Path("Game"), true);
    for (const char* made : {"Cache/", "Cache/KDB/", "Cache/KDB/enUS/"}) game[folder + made] = "<folder>";
    return game;
  }
};

TEST_F(PatchScriptGolden, CommonLayoutWithBaseAndOneLocale) {
  AddCommonGame({{"Interface\\Glue.xml", "glue 1"}, {"World\\Map.adt", "map 1"}});
  ASSERT_TRUE(tree_.AddArchive("Game/Data/enUS/locale-enUS.VRK", {{"Interface\\Strings.lua", "strings 1"}}));
  // The patch archive that this patch rebuilds: what the patch does not name is carried.
  ASSERT_TRUE(tree_.AddArchive("Game/Data/patch.VRK", {{"Sound\\Old.wav", "old sound"}, {"World\\Map.adt", "map 2"}}));
  ASSERT_TRUE(tree_.AddFile("Game/KTF/RunOnce.ktf", "run once 1"));
  Patch patch;
  patch.commands = "PatchVersion 1.2 <beta> & \"final\"\r\nSetLauncher \"$(InstallPath)\\Duskhaven Launcher.app\"\r\n";
  patch.list =
      "Interface\\Glue.xml;Patches\\Glue.ptc;base\r\n"
      "World\\Map.adt;Patches\\Map.ptc;base\r\n"
      "World\\New.adt;Patches\\New.ptc;base\r\n"
      "Interface\\Strings.lua;Patches\\Strings.ptc;enUS\r\n"
      "KTF\\RunOnce.ktf;Patches\\RunOnce.ptc;base\r\n"
      "D:Interface\\Removed.xml;base\r\n";
  patch.hardDisk = "KTF\\RunOnce.ktf;base\r\n";
  patch.data = {{"Patches\\Glue.ptc", PatchBlock("glue 1", "glue 2")},
                {"Patches\\Map.ptc", PatchBlock("map 2", "map 3")},
                {"Patches\\New.ptc", CopyBlock("new 1")},
                {"Patches\\Strings.ptc", PatchBlock("strings 1", "strings 2")},
                {"Patches\\RunOnce.ptc", PatchBlock("run once 1", "run once 2")},
                {"Patch.txt", "notes"}};
  ExpectScript("common-layout", Generate(patch));

  Snapshot expected = GameWithCaches();
  expected["Patch.txt"] = "notes";
  expected["KTF/RunOnce.ktf"] = "run once 2";
  expected["Data/patch.VRK:World\\Map.adt"] = "map 3";
  expected["Data/patch.VRK:World\\New.adt"] = "new 1";
  expected["Data/patch.VRK:Interface\\Glue.xml"] = "glue 2";
  expected["Data/patch.VRK:Interface\\Removed.xml"] = "<deleted>";
  expected["Data/enUS/patch-enUS.VRK:Interface\\Strings.lua"] = "strings 2";
  expected["Data/enUS/backup-enUS.VRK:KTF\\RunOnce.ktf"] = "run once 2";
  ExpectInstall(expected);
}

TEST_F(PatchScriptGolden, BackupArchiveFound) {
  AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
  ASSERT_TRUE(tree_.AddArchive("Game/Data/enUS/backup-enUS.VRK",
                               {{"Duskhaven.app\\Contents\\Resources\\Logo.png", "logo 1"}, {"Readme.txt", "readme"}}));
  // Changed since it was backed up: the patch starts from the backup's copy.
  ASSERT_TRUE(tree_.AddFile("Game/Duskhaven.app/Contents/Resources/Logo.png", "logo, changed"));
  ASSERT_TRUE(tree_.AddFile("Game/Tools/Viewer.dll", "viewer 1"));
  Patch patch;
  patch.list =
      "Interface\\Glue.xml;Patches\\Glue.ptc;base\r\n"
      "Duskhaven.app\\Contents\\Resources\\Logo.png;Patches\\Logo.ptc;enUS\r\n"
      "Tools\\Viewer.dll;Patches\\Viewer.ptc;enUS\r\n";
  // The list may spell a backed-up name in another case; the backup keeps its copy.
  patch.hardDisk =
      "Duskhaven.app\\Contents\\Resources\\Logo.png;enUS\r\nTools\\Viewer.dll;enUS\r\nreadme.TXT;enUS\r\n";
  patch.optional = "Tools\\Viewer.dll\r\n";
  patch.data = {{"Patches\\Glue.ptc", PatchBlock("glue 1", "glue 2")},
                {"Patches\\Logo.ptc", PatchBlock("logo 1", "logo 2")},
                {"Patches\\Viewer.ptc", PatchBlock("viewer 1", "viewer 2")}};
  ExpectScript("backup-found", Generate(patch));

  Snapshot expected = GameWithCaches();
  expected["Duskhaven.app/Contents/Resources/Logo.png"] = "logo 2";
  expected["Tools/Viewer.dll"] = "viewer 2";
  expected["Data/enUS/backup-enUS.VRK:Duskhaven.app\\Contents\\Resources\\Logo.png"] = "logo 2";
  expected["Data/enUS/backup-enUS.VRK:Tools\\Viewer.dll"] = "viewer 2";
  expected["Data/patch.VRK:Interface\\Glue.xml"] = "glue 2";
  ExpectInstall(expected);
}

TEST_F(PatchScriptGolden, RevertLooseFileFromTheBaseArchive) {
  AddCommonGame({});
  ASSERT_TRUE(tree_.AddArchive("Game/Data/enUS/base-enUS.VRK", {{"Tools\\Setup.dll", "setup 1"}}));
  ASSERT_TRUE(tree_.AddFile("Game/Tools/Setup.dll", "setup, changed"));
  Patch patch;
  patch.list = "Interface\\Glue.xml;Patches\\Glue.ptc;base\r\nTools\\Setup.dll;Patches\\Setup.ptc;enUS\r\n";
  patch.revert = "Tools\\Setup.dll;enUS\r\n";
  patch.hardDisk = "Tools\\Setup.dll;enUS\r\n";
  patch.data = {{"Patches\\Glue.ptc", CopyBlock("glue 1")}, {"Patches\\Setup.ptc", PatchBlock("setup 1", "setup 2")}};
  ExpectScript("revert-base-archive", Generate(patch));

  Snapshot expected = GameWithCaches();
  expected["Tools/Setup.dll"] = "setup 2";
  expected["Data/enUS/backup-enUS.VRK:Tools\\Setup.dll"] = "setup 2";
  expected["Data/patch.VRK:Interface\\Glue.xml"] = "glue 1";
  ExpectInstall(expected);
}

TEST_F(PatchScriptGolden, TestRealmRetriedForItsFolder) {
  // The game's own bundle is older than the patch expects; the test realm's is not.
  ASSERT_TRUE(tree_.AddFile("Game/Duskhaven.app/Contents/Info.plist", BundleInfo("1.0.0.0")));
  ASSERT_TRUE(tree_.AddFile("Game/DkHTest/Duskhaven.app/Contents/Info.plist", BundleInfo("2.0.0.0")));
  // The test realm shares its parent's data, and has a patch archive of its own.
  AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
  ASSERT_TRUE(tree_.AddArchive("Game/Data/patch.VRK", {{"Sound\\Old.wav", "old"}}));
  ASSERT_TRUE(tree_.AddArchive("Game/DkHTest/Data/patch.VRK", {{"Sound\\Test.wav", "test"}}));
  Patch patch;
  patch.commands =
      "DkHTest 1\r\n"
      "FileVersionEqualTo \"$(InstallPath)\\Duskhaven.app\" 2.0.0.0 0xFFFFFFFF.0xFFFFFFFF.0xFFFFFFFF.0xFFFFFFFF\r\n";
  patch.list = "Interface\\Glue.xml;Patches\\Glue.ptc;base\r\n";
  patch.data = {{"Patches\\Glue.ptc", PatchBlock("glue 1", "glue 2")}};
  ExpectScript("test-realm-retry", Generate(patch));
  EXPECT_EQ(gInstallDestination, tree_.InstallPath("Game/DkHTest"));

  Snapshot expected = GameWithCaches("DkHTest/");
  expected["DkHTest/Data/patch.VRK:Sound\\Old.wav"] = "old";
  expected["DkHTest/Data/patch.VRK:Interface\\Glue.xml"] = "glue 2";
  ExpectInstall(expected, "Game/DkHTest");
}

TEST_F(PatchScriptGolden, TestRealmCopy) {
  AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
  ASSERT_TRUE(tree_.AddArchive("Game/Data/enUS/backup-enUS.VRK", {{"Interface\\Readme.txt", "readme"}}));
  ASSERT_TRUE(tree_.AddFile("Game/WTF/Config.wtf", "config"));
  ASSERT_TRUE(tree_.AddFile("Game/DkHTest/Old.txt", "old"));
  Patch patch;
  patch.commands = "DkHTest 0\r\nSetLauncher Launcher.app\r\n";
  patch.list = "Interface\\Glue.xml;Patches\\Glue.ptc;base\r\n";
  patch.deletions = "Old.txt\r\n";
  // The patched file and a missing one are not copied.
  patch.testRealm =
      "WTF\\Config.wtf;base\r\nInterface\\Readme.txt;enUS\r\nMissing.txt;base\r\nInterface\\Glue.xml;base\r\n";
  patch.data = {{"Patches\\Glue.ptc", PatchBlock("glue 1", "glue 2")}};
  ExpectScript("test-realm-copy", Generate(patch));

  Snapshot expected = GameWithCaches();
  expected.erase("DkHTest/Old.txt");
  for (const char* folder : {"DkHTest/Interface/", "DkHTest/WTF/", "DkHTest/Data/"}) expected[folder] = "<folder>";
  expected["DkHTest/Interface/Readme.txt"] = "readme";
  expected["DkHTest/WTF/Config.wtf"] = "config";
  expected["DkHTest/Data/patch.VRK:Interface\\Glue.xml"] = "glue 2";
  ExpectInstall(expected);
}

TEST_F(PatchScriptGolden, UniversalPatch) {
  AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
  // Not opened for a universal patch: nothing is carried over, nothing found there.
  ASSERT_TRUE(tree_.AddArchive("Game/Data/patch.VRK", {{"Interface\\Glue.xml", "glue 2"}, {"Sound\\Old.wav", "old"}}));
  Patch patch;
  patch.commands = "Universal\r\n";
  patch.list = "Interface\\Glue.xml;Patches\\Glue.ptc;base\r\nWorld\\New.adt;Patches\\New.ptc;base\r\n";
  patch.data = {{"Patches\\Glue.ptc", CopyBlock("glue 3")}, {"Patches\\New.ptc", CopyBlock("new 1")}};
  ExpectScript("universal", Generate(patch));

  Snapshot expected = GameWithCaches();
  expected.erase("Data/patch.VRK:Sound\\Old.wav");
  expected["Data/patch.VRK:Interface\\Glue.xml"] = "glue 3";
  expected["Data/patch.VRK:World\\New.adt"] = "new 1";
  ExpectInstall(expected);
}

TEST_F(PatchScriptGolden, DeleteList) {
  AddCommonGame({});
  ASSERT_TRUE(tree_.AddFile("Game/Old.txt", "old"));
  ASSERT_TRUE(tree_.AddFile("Game/Notes & \"Quotes\".txt", "notes"));
  ASSERT_TRUE(tree_.AddFile("Game/Tools/Old Viewer.app/Contents/Info.plist", "bundle"));
  ASSERT_TRUE(tree_.AddFolder("Game/Empty Folder"));
  // A link named like a bundle is deleted as the link it is; what it leads to stays.
  ASSERT_TRUE(tree_.AddFile("Kept.app/Contents/Info.plist", "kept"));
  ASSERT_EQ(symlink(tree_.Path("Kept.app").c_str(), tree_.Path("Game/Linked.app").c_str()), 0);
  // What lies behind a link is not the game's, and is left alone.
  ASSERT_TRUE(tree_.AddFile("Outside/Kept.txt", "kept"));
  ASSERT_EQ(symlink(tree_.Path("Outside").c_str(), tree_.Path("Game/Behind").c_str()), 0);
  Patch patch;
  patch.list = "Interface\\Glue.xml;Patches\\Glue.ptc;base\r\n";
  patch.deletions =
      "Old.txt\r\nTools\\Old Viewer.app\r\nEmpty Folder\r\nMissing.txt\r\nLinked.app\r\nNotes & \"Quotes\".txt\r\n"
      "Behind\\Kept.txt\r\n";
  patch.data = {{"Patches\\Glue.ptc", CopyBlock("glue 1")}};
  ExpectScript("delete-list", Generate(patch));

  Snapshot expected = GameWithCaches();
  for (const char* gone :
       {"Old.txt", "Notes & \"Quotes\".txt", "Tools/Old Viewer.app/", "Tools/Old Viewer.app/Contents/",
        "Tools/Old Viewer.app/Contents/Info.plist", "Empty Folder/", "Linked.app"}) {
    EXPECT_EQ(expected.erase(gone), 1u) << gone;
  }
  expected["Data/patch.VRK:Interface\\Glue.xml"] = "glue 1";
  ExpectInstall(expected);
  EXPECT_EQ(ReadText(tree_.Path("Kept.app/Contents/Info.plist")), "kept");
  EXPECT_EQ(ReadText(tree_.Path("Outside/Kept.txt")), "kept");
}

TEST_F(PatchScriptGolden, LeftOverFiles) {
  AddCommonGame({});
  ASSERT_TRUE(tree_.AddFile("Game/a.Temporary", "12345"));
  ASSERT_TRUE(tree_.AddFile("Game/Cache/b.trash", "1"));
  ASSERT_TRUE(tree_.AddFile("Game/Cache/c.Temporary.txt", "kept"));
  ASSERT_TRUE(tree_.AddFile("Game/Interface/A&B \"q\".TEMPORARY", "12"));
  // The script would read a symbol in its name.
  ASSERT_TRUE(tree_.AddFile("Game/Odd {ProductName}.Temporary", "kept"));
  // Links lead outside the game: neither followed nor listed.
  ASSERT_TRUE(tree_.AddFile("Outside/y.Temporary", "outside"));
  ASSERT_EQ(symlink(tree_.Path("Outside").c_str(), tree_.Path("Game/Linked").c_str()), 0);
  ASSERT_EQ(symlink(tree_.Path("Outside/y.Temporary").c_str(), tree_.Path("Game/link.Temporary").c_str()), 0);
  // A name read from the disk is never taken for a path: in the script's form this one
  // would climb to the file outside.
  ASSERT_TRUE(tree_.AddFile("Game/..\\Outside\\y.Temporary", "kept"));
  std::string deep = "Game";
  for (int level = 1; level <= 16; ++level) {
    deep += "/D" + std::to_string(level);
    if (level >= 15) {
      ASSERT_TRUE(tree_.AddFile(deep + "/level" + std::to_string(level) + ".Temporary", "deep"));
    }
  }
  Patch patch;
  patch.list = "Interface\\Glue.xml;Patches\\Glue.ptc;base\r\n";
  patch.data = {{"Patches\\Glue.ptc", CopyBlock("glue 1")}};
  ExpectScript("left-overs", Generate(patch));

  Snapshot expected = GameWithCaches();
  std::string level15;
  for (int level = 1; level <= 15; ++level) level15 += "D" + std::to_string(level) + "/";
  for (const std::string& gone : {std::string("a.Temporary"), std::string("Cache/b.trash"),
                                  std::string("Interface/A&B \"q\".TEMPORARY"), level15 + "level15.Temporary"}) {
    EXPECT_EQ(expected.erase(gone), 1u) << gone;
  }
  expected["Data/patch.VRK:Interface\\Glue.xml"] = "glue 1";
  ExpectInstall(expected);
  EXPECT_EQ(ReadText(tree_.Path("Outside/y.Temporary")), "outside");
}

// No common archive, no "DkH.mfil": the lists carry no locales, and every entry belongs
// to the one installed locale.
TEST_F(PatchScriptGolden, LayoutWithoutCommonArchiveOrMfil) {
  for (const char* name : {"wmo", "texture", "terrain", "sound", "model", "misc", "fonts", "speech", "dbc"})
    ASSERT_TRUE(tree_.AddArchive(std::string("Game/Data/") + name + ".VRK", {}));
  ASSERT_TRUE(tree_.AddArchive("Game/Data/interface.VRK",
                               {{"DkH.ini", "Language=en\r\nCountry=US\r\n"}, {"Interface\\Glue.xml", "glue 1"}}));
  ASSERT_TRUE(tree_.AddArchive("Game/Data/backup.VRK", {{"Tools\\Viewer.dll", "viewer 1"}}));
  ASSERT_TRUE(tree_.AddFile("Game/Tools/Viewer.dll", "viewer 1"));
  ASSERT_TRUE(tree_.AddFile("Game/Tools/Editor.dll", "editor 1"));
  Patch patch;
  patch.list =
      "Interface\\Glue.xml;Patches\\Glue.ptc\r\n"
      "Tools\\Viewer.dll;Patches\\Viewer.ptc\r\n"
      "Tools\\Editor.dll;Patches\\Editor.ptc\r\n"
      "D:Interface\\Old.xml\r\n";
  patch.hardDisk = "Tools\\Viewer.dll\r\nTools\\Editor.dll\r\n";
  patch.data = {{"Patches\\Glue.ptc", PatchBlock("glue 1", "glue 2")},
                {"Patches\\Viewer.ptc", PatchBlock("viewer 1", "viewer 2")},
                {"Patches\\Editor.ptc", PatchBlock("editor 1", "editor 2")}};
  ExpectScript("layout1-no-mfil", Generate(patch));

  Snapshot expected = TakeSnapshot(tree_.Path("Game"), true);
  expected["Tools/Viewer.dll"] = "viewer 2";
  expected["Tools/Editor.dll"] = "editor 2";
  expected["Data/backup.VRK:Tools\\Viewer.dll"] = "viewer 2";
  expected["Data/backup.VRK:Tools\\Editor.dll"] = "editor 2";
  expected["Data/patch.VRK:Interface\\Glue.xml"] = "glue 2";
  expected["Data/patch.VRK:Interface\\Old.xml"] = "<deleted>";
  ExpectInstall(expected);
}

}  // namespace
