// The main road, end to end: a patch's script generated for a game built on disk, then
// run through installtool (the engine's whole install road, as the application runs it)
// against that game: a non-destructive run leaves every byte of the game as it was, and
// the real one makes of it, file by file and archive by archive name by name, what the
// patch says. The golden scenarios (PatchScriptGoldenTest) run the same way.
#include <gtest/gtest.h>

#include <string>

#include "Installer/patch/PatchScriptTesting.h"

namespace {

using namespace PatchScriptTesting;

[[maybe_unused]] RegistryScratchHome* const gHome = RegistryScratchHome::Register();

class PatchScriptEndToEnd : public PatchScriptTest {
 protected:
  // A game of both layers of data, a rebuilt patch archive, a loose file, a file to
  // delete and a left-over, and a patch for all of them; the script generated.
  void PrepareMainRoad() {
    AddCommonGame({{"Interface\\Glue.xml", "glue 1"}, {"World\\Map.adt", "map 1"}});
    ASSERT_TRUE(tree_.AddArchive("Game/Data/enUS/locale-enUS.VRK", {{"Interface\\Strings.lua", "strings 1"}}));
    ASSERT_TRUE(
        tree_.AddArchive("Game/Data/patch.VRK", {{"Sound\\Old.wav", "old sound"}, {"World\\Map.adt", "map 2"}}));
    ASSERT_TRUE(tree_.AddFile("Game/Tools/Viewer.dll", "viewer 1"));
    ASSERT_TRUE(tree_.AddFile("Game/Old.txt", "old"));
    ASSERT_TRUE(tree_.AddFile("Game/Cache/stale.Temporary", "stale"));
    Patch patch;
    patch.commands = "PatchVersion 1.1\r\n";
    patch.list =
        "Interface\\Glue.xml;Patches\\Glue.ptc;base\r\n"
        "World\\Map.adt;Patches\\Map.ptc;base\r\n"
        "World\\New.adt;Patches\\New.ptc;base\r\n"
        "Interface\\Strings.lua;Patches\\Strings.ptc;enUS\r\n"
        "Tools\\Viewer.dll;Patches\\Viewer.ptc;enUS\r\n"
        "D:Interface\\Removed.xml;base\r\n";
    patch.hardDisk = "Tools\\Viewer.dll;enUS\r\n";
    patch.deletions = "Old.txt\r\n";
    patch.data = {{"Patches\\Glue.ptc", PatchBlock("glue 1", "glue 2")},
                  {"Patches\\Map.ptc", PatchBlock("map 2", "map 3")},
                  {"Patches\\New.ptc", CopyBlock("new 1")},
                  {"Patches\\Strings.ptc", PatchBlock("strings 1", "strings 2")},
                  {"Patches\\Viewer.ptc", PatchBlock("viewer 1", "viewer 2")},
                  {"Patch.txt", "what changed"}};
    Generate(patch);
  }
};

TEST_F(PatchScriptEndToEnd, MainRoadPatchesTheGame) {
  PrepareMainRoad();
  Snapshot expected = TakeSnapshot(tree_.Path("Game"), true);
  expected.erase("Old.txt");
  expected.erase("Cache/stale.Temporary");
  expected["Patch.txt"] = "what changed";
  expected["Tools/Viewer.dll"] = "viewer 2";
  expected["Cache/KDB/"] = "<folder>";
  expected["Cache/KDB/enUS/"] = "<folder>";
  // The patch archive is rebuilt: what it held and the patch does not name is kept.
  expected["Data/patch.VRK:Sound\\Old.wav"] = "old sound";
  expected["Data/patch.VRK:World\\Map.adt"] = "map 3";
  expected["Data/patch.VRK:World\\New.adt"] = "new 1";
  expected["Data/patch.VRK:Interface\\Glue.xml"] = "glue 2";
  expected["Data/patch.VRK:Interface\\Removed.xml"] = "<deleted>";
  expected["Data/enUS/patch-enUS.VRK:Interface\\Strings.lua"] = "strings 2";
  // The backup archive of the locale takes the patched loose file.
  expected["Data/enUS/backup-enUS.VRK:Tools\\Viewer.dll"] = "viewer 2";
  ExpectInstall(expected);
}

// Signed by the right key over another text: the script's check of the patch refuses it,
// and nothing changes.
TEST_F(PatchScriptEndToEnd, PatchSignedOverAnotherTextIsRefused) {
  PrepareMainRoad();
  ASSERT_TRUE(SignPatch("OTHERTX"));
  const Snapshot before = TakeSnapshot(tree_.Path("Game"), false);
  std::string output;
  EXPECT_EQ(RunScript(false, output), 1) << output;
  EXPECT_NE(output.find("IsCorrupt"), std::string::npos) << output;
  EXPECT_EQ(TakeSnapshot(tree_.Path("Game"), false), before) << output;
}

}  // namespace
