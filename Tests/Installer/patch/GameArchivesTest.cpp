// Opening the installed game's archives and patch archives for one locale: which rows a
// layout and a locale open, where each entry of the patch file map is found, and what the
// rebuilt patch archives carry over.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Support/PatchSupportFixture.h"
#include "patch/GameArchiveTables.h"
#include "patch/GameArchives.h"

namespace {

using Names = std::set<std::string>;
using Files = std::vector<GameTree::ArchiveFile>;

std::string Internal(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The file that identifies the archive at relative (slash form, from the tree's root).
std::string ProbeOf(const std::string& relative) { return "Probe\\" + Internal(relative); }

// An archive holding the files, then the delete markers.
bool AddPlainArchive(const GameTree& tree, const std::string& relative, const Files& files,
                     const std::vector<std::string>& deleteMarkers = {}) {
  if (!tree.AddArchive(relative, files)) return false;
  // Without markers the archive is done; otherwise it is opened a second time for writing, since
  // the markers go into a finished archive.
  if (deleteMarkers.empty()) return true;
  VFileArchiveHandle archive = nullptr;
  if (!VFileOpenArchive(tree.Path(relative).c_str(), 0, VFILE_OPEN_WRITABLE, &archive)) return false;
  bool marked = true;
  // The call stands before "&& marked", so that every marker is tried even after one has failed.
  // The closing below follows the same order, so the archive is closed in that case too.
  for (const std::string& name : deleteMarkers) marked = VFileCreateDeleteMarker(archive, name.c_str()) && marked;
  return VFileCloseArchive(archive) && marked;
}

// The same with the file that identifies it.
bool AddArchive(const GameTree& tree, const std::string& relative, Files files = {}) {
  // files is a copy, so the caller's list does not gain the probe. The probe is named after the
  // archive's own path, so no two archives of a tree hold the same one.
  files.emplace_back(ProbeOf(relative), "probe");
  return AddPlainArchive(tree, relative, files);
}

// The size starts at 0 unless a test sets it, so a size seen after a call is that of the file
// found.
PatchFileInfo Patched(const char* locale, u32 size = 0) { return PatchFileInfo("patch data", size, false, locale); }

// One line per entry, in map order: path|locale|source archive|size|flags (L located, D
// deleted, A in archive).
std::vector<std::string> Describe(const PatchFileMap& files) {
  std::vector<std::string> lines;
  for (const auto& [path, info] : files) {
    std::string flags;
    if (info.located) flags += 'L';
    if (info.deleted) flags += 'D';
    if (info.inArchive) flags += 'A';
    // An entry without a source archive shows "-" in its place; a deletion reads "-|0|LD", because
    // it counts as located without coming from an archive.
    lines.push_back(path + "|" + info.locale + "|" + (info.sourceArchive != nullptr ? info.sourceArchive : "-") + "|" +
                    std::to_string(info.size) + "|" + flags);
  }
  return lines;
}

// Prefixes every relative path with the folder.
std::vector<std::string> Under(const std::string& folder, const std::vector<std::string>& relatives) {
  std::vector<std::string> paths;
  for (const std::string& relative : relatives) paths.push_back(folder + "/" + relative);
  return paths;
}

// Runs OpenGameArchives over trees of small archives and reads the outcome from the fields of the
// map's entries. Each call can change ownDataFolder_, so what one call learns about the data
// folder is passed to the next call of the same test; a test that needs a fresh start has to set
// it again.
class GameArchives : public PatchSupportTest {
 protected:
  // A call for the locale over the install in the tree's folder.
  Result Open(const GameTree& tree, const std::string& installFolder, const char* locale, PatchFileMap& files,
              u32 patchIndex = 0, bool universal = false) {
    Result result;
    OpenGameArchives(result, locale, tree.InstallPath(installFolder), files, patchIndex, universal, ownDataFolder_,
                     PatchSignature::kVerified);
    return result;
  }
  Result Open(const char* locale, PatchFileMap& files, u32 patchIndex = 0, bool universal = false) {
    return Open(tree_, "", locale, files, patchIndex, universal);
  }

  // The archives that a call opens, told by the probes it finds: every archive of the
  // tree holds one, and the map has an entry of the locale for each.
  Names Opened(const GameTree& tree, const std::string& installFolder, const char* locale,
               const std::vector<std::string>& archives) {
    // An archive counts as opened when the entry for its probe gets a source. One that is missing
    // from archives goes unnoticed, so a test has to list each archive whose opening would be
    // wrong.
    PatchFileMap files;
    for (const std::string& archive : archives) files.emplace(ProbeOf(archive), Patched(locale));
    const Result result = Open(tree, installFolder, locale, files);
    EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
    Names opened;
    for (const auto& [path, info] : files) {
      // A null source must be skipped, since no std::string can be made from it.
      if (info.sourceArchive != nullptr) opened.insert(info.sourceArchive);
    }
    return opened;
  }

  bool ownDataFolder_ = true;
};

// The test of required archives removes dbc.VRK by name but expansionloc.VRK as the last element,
// so the latter has to stay at the end.
const std::vector<std::string> kLayout1Archives = {
    "Data/wmo.VRK",    "Data/texture.VRK", "Data/terrain.VRK",      "Data/sound.VRK",
    "Data/model.VRK",  "Data/misc.VRK",    "Data/fonts.VRK",        "Data/interface.VRK",
    "Data/speech.VRK", "Data/dbc.VRK",     "Data/expansionloc.VRK",
};

TEST_F(GameArchives, RowsOfEachLayoutAndLocale) {
  struct Case {
    const char* what;
    std::vector<std::string> archives;  // from the tree's root, the install being "Game"
    const char* installFolder;
    const char* locale;
    bool ownDataFolder;
    Names expected;  // as interned: from the install folder
    bool ownDataFolderAfter;
  };
  std::vector<std::string> layout1 = Under("Game", kLayout1Archives);
  for (const char* other :
       {"Game/Data/expansion.VRK", "Game/Data/patch.VRK", "Game/Data/patch-2.VRK", "Game/Data/enUS/patch-enUS.VRK"}) {
    layout1.push_back(other);
  }
  Names layout1Opened;
  // Opened archives are named from the install folder, so the "Game/" prefix is left out:
  // "Data/wmo.VRK" is expected as "Data\wmo.VRK".
  for (const std::string& archive : kLayout1Archives) layout1Opened.insert(Internal(archive));

  // The zarthane and wmo archives exist in this tree, but neither the base nor the enUS case
  // expects them to be opened.
  std::vector<std::string> layout2 =
      Under("Game", {"Data/common.VRK", "Data/expansion.VRK", "Data/zarthane.VRK", "Data/wmo.VRK",
                     "Data/enUS/locale-enUS.VRK", "Data/enUS/speech-enUS.VRK", "Data/enUS/expansion-locale-enUS.VRK",
                     "Data/enUS/zarthane-locale-enUS.VRK", "Data/enUS/expansion-speech-enUS.VRK", "Data/patch.VRK",
                     "Data/patch-2.VRK", "Data/enUS/patch-enUS.VRK", "Data/enUS/patch-enUS-3.VRK"});
  // The parent's patch archives are not the install's own.
  layout2.push_back("Data/patch.VRK");
  layout2.push_back("Data/enUS/patch-enUS.VRK");

  // patch-9.VRK follows patch.VRK directly and patch-deDE-2.VRK has no patch-deDE.VRK before it,
  // so the search for patch archives must not end at the first missing name.
  std::vector<std::string> layout3 =
      Under("Game", {"Data/common.VRK", "Data/common-2.VRK", "Data/expansion.VRK", "Data/zarthane.VRK",
                     "Data/patch.VRK", "Data/patch-9.VRK", "Data/deDE/patch-deDE-2.VRK", "DkHTest/Data/patch.VRK"});
  for (const char* kind :
       {"locale", "speech", "expansion-locale", "zarthane-locale", "expansion-speech", "zarthane-speech"}) {
    layout3.push_back(std::string("Game/Data/deDE/") + kind + "-deDE.VRK");
  }
  // A test realm whose own folder holds no data archive: its parent's does.
  const std::vector<std::string> testRealm =
      Under("Game", {"Data/common.VRK", "Data/patch.VRK", "Data/patch-3.VRK", "DkHTest/Data/patch.VRK",
                     "DkHTest/Data/patch-2.VRK", "DkHTest/Data/enUS/locale-enUS.VRK"});

  // Expected names are relative to the install folder: for an install at Game/DkHTest,
  // Game/Data/common.VRK is ..\Data\common.VRK, while the realm's own patch archive is
  // Data\patch.VRK. The flag goes in as ownDataFolder and has to come out as the last value, which
  // is false once the parent's data serves the call.
  const std::vector<Case> cases = {
      // The lists of such an install give no locales: its entries, all without one, are
      // looked up by the one call with the empty locale.
      {"layout 1: the empty locale opens the rows of its layout and no patch archive", layout1, "Game", "", true,
       layout1Opened, true},
      {"layout 2, base",
       layout2,
       "Game",
       "base",
       true,
       {"Data\\common.VRK", "Data\\expansion.VRK", "Data\\patch.VRK", "Data\\patch-2.VRK"},
       true},
      {"layout 2, a locale",
       layout2,
       "Game",
       "enUS",
       true,
       {"Data\\enUS\\locale-enUS.VRK", "Data\\enUS\\speech-enUS.VRK", "Data\\enUS\\expansion-locale-enUS.VRK",
        "Data\\enUS\\expansion-speech-enUS.VRK", "Data\\enUS\\patch-enUS.VRK", "Data\\enUS\\patch-enUS-3.VRK"},
       true},
      {"layout 3, base",
       layout3,
       "Game",
       "base",
       true,
       {"Data\\common.VRK", "Data\\common-2.VRK", "Data\\expansion.VRK", "Data\\zarthane.VRK", "Data\\patch.VRK",
        "Data\\patch-9.VRK"},
       true},
      {"layout 3, a locale",
       layout3,
       "Game",
       "deDE",
       true,
       {"Data\\deDE\\locale-deDE.VRK", "Data\\deDE\\speech-deDE.VRK", "Data\\deDE\\expansion-locale-deDE.VRK",
        "Data\\deDE\\zarthane-locale-deDE.VRK", "Data\\deDE\\expansion-speech-deDE.VRK",
        "Data\\deDE\\zarthane-speech-deDE.VRK", "Data\\deDE\\patch-deDE-2.VRK"},
       true},
      {"a test realm told that it shares its parent's data opens the parent's patch archives",
       layout3,
       "Game/DkHTest",
       "base",
       false,
       {"..\\Data\\common.VRK", "..\\Data\\common-2.VRK", "..\\Data\\expansion.VRK", "..\\Data\\zarthane.VRK",
        "..\\Data\\patch.VRK", "..\\Data\\patch-9.VRK", "Data\\patch.VRK"},
       false},
      {"a test realm that finds its parent's data learns it",
       testRealm,
       "Game/DkHTest",
       "base",
       true,
       {"..\\Data\\common.VRK", "..\\Data\\patch.VRK", "..\\Data\\patch-3.VRK", "Data\\patch.VRK", "Data\\patch-2.VRK"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds another tree, so answers remembered from the one before are dropped first,
    // or they would be applied to this one.
    ForgetPatchSupportAnswers();
    GameTree tree;
    ASSERT_TRUE(tree.AddFolder(std::string(c.installFolder) + "/Data"));
    // The probe's name holds the whole path from the tree's root, so Game/Data/patch.VRK and the
    // parent's Data/patch.VRK are told apart although both are called patch.VRK.
    for (const std::string& archive : c.archives) ASSERT_TRUE(AddArchive(tree, archive)) << archive;
    ownDataFolder_ = c.ownDataFolder;
    EXPECT_EQ(Opened(tree, c.installFolder, c.locale, c.archives), c.expected);
    EXPECT_EQ(ownDataFolder_, c.ownDataFolderAfter);
  }
}

TEST_F(GameArchives, RequiredArchivesEndTheCallAndOptionalOnesAreSkipped) {
  struct Case {
    const char* what;
    std::vector<std::string> archives;
    const char* locale;
    const char* expected;  // null: success
  };
  std::vector<std::string> noDbc = kLayout1Archives;
  noDbc.erase(std::find(noDbc.begin(), noDbc.end(), "Data/dbc.VRK"));
  std::vector<std::string> noOptional = kLayout1Archives;
  noOptional.pop_back();  // expansionloc
  const std::vector<Case> cases = {
      {"layout 1 without an optional archive", noOptional, "", nullptr},
      {"layout 1 without a required one", noDbc, "", "<CouldntOpenFiledbc.VRK> <ContactTechSupport>"},
      {"layout 2 without the locale's speech",
       {"Data/common.VRK", "Data/enUS/locale-enUS.VRK"},
       "enUS",
       "<CouldntOpenFilespeech-enUS.VRK> <ContactTechSupport>"},
      {"layout 2 without the optional expansion", {"Data/common.VRK"}, "base", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ForgetPatchSupportAnswers();
    GameTree tree;
    for (const std::string& archive : c.archives) ASSERT_TRUE(AddArchive(tree, archive)) << archive;
    PatchFileMap files;
    for (const std::string& archive : c.archives) files.emplace(ProbeOf(archive), Patched(c.locale));
    // A successful call has to leave this earlier warning in place, while an error has to replace
    // both severity and message.
    Result result(Result::WARNING, "kept until something worse");
    // Called directly, because Open starts each call with a new result.
    OpenGameArchives(result, c.locale, tree.InstallPath(), files, 0, false, ownDataFolder_, PatchSignature::kVerified);
    if (c.expected == nullptr) {
      EXPECT_EQ(result.severity, Result::WARNING);
      for (const auto& [path, info] : files) EXPECT_TRUE(info.located) << path;
    } else {
      EXPECT_EQ(result.severity, Result::ERROR);
      // The message gives the archive's file name without its folder: Data\enUS\speech-enUS.VRK
      // appears as speech-enUS.VRK.
      EXPECT_EQ(result.message, c.expected);
      // Nothing is looked up, not even in the archives opened before.
      for (const auto& [path, info] : files) EXPECT_FALSE(info.located) << path;
    }
    // Every archive opened by the call is closed again.
    EXPECT_EQ(VFileGetNextArchive(nullptr), nullptr);
  }
}

TEST_F(GameArchives, ParentDataFoundOnceServesTheLaterCalls) {
  // A test realm without data of its own: the base call finds the parent's common
  // archive, so the locale call then opens the parent's locale patch archives too.
  for (const char* archive : {"Data/common.VRK", "Data/enUS/locale-enUS.VRK", "Data/enUS/speech-enUS.VRK",
                              "Data/enUS/patch-enUS.VRK", "DkHTest/Data/enUS/patch-enUS.VRK"}) {
    ASSERT_TRUE(AddArchive(tree_, archive)) << archive;
  }
  ASSERT_TRUE(tree_.AddFolder("DkHTest/Data"));
  EXPECT_EQ(Opened(tree_, "DkHTest", "base", {"Data/common.VRK"}), Names{"..\\Data\\common.VRK"});
  EXPECT_FALSE(ownDataFolder_);
  // Both patch-enUS.VRK archives are expected, the parent's and the realm's own. The member set to
  // false by the first call goes into this one, so the order of the two calls matters.
  EXPECT_EQ(Opened(tree_, "DkHTest", "enUS",
                   {"Data/enUS/locale-enUS.VRK", "Data/enUS/speech-enUS.VRK", "Data/enUS/patch-enUS.VRK",
                    "DkHTest/Data/enUS/patch-enUS.VRK"}),
            (Names{"..\\Data\\enUS\\locale-enUS.VRK", "..\\Data\\enUS\\speech-enUS.VRK",
                   "..\\Data\\enUS\\patch-enUS.VRK", "Data\\enUS\\patch-enUS.VRK"}));
}

TEST_F(GameArchives, WhereEachEntryIsFound) {
  // "installed" has 9 bytes and "patched version" 15, so the size in a line also tells which copy
  // was found.
  ASSERT_TRUE(AddArchive(tree_, "Data/common.VRK",
                         {{"Both.txt", "installed"},
                          {"Revert.txt", "installed"},
                          {"Common.txt", "0123456789"},
                          {"Loose.txt", "installed"},
                          {"Other.txt", "installed"}}));
  ASSERT_TRUE(AddArchive(tree_, "Data/patch.VRK",
                         {{"Both.txt", "patched version"},
                          {"Revert.txt", "patched"},
                          {"OnlyPatched.txt", "x"},
                          {"RevertOnlyPatched.txt", "x"}}));
  // Built anew for each call, because a call writes its findings into the entries.
  const auto makeFiles = [] {
    PatchFileMap files;
    files.emplace("both.TXT", Patched("base"));
    // emplace returns an iterator here even for a repeated name, as the map keeps equal keys, so
    // the flag of the new entry can be set directly.
    files.emplace("Revert.txt", Patched("base"))->second.revert = true;
    files.emplace("Common.txt", Patched("base", 4));
    // Two entries of one name start at 4 and 40000 bytes, around a file of 10: the first has to
    // become 10, the second has to stay.
    files.emplace("Common.txt", Patched("base", 40000));
    files.emplace("OnlyPatched.txt", Patched("base"));
    files.emplace("RevertOnlyPatched.txt", Patched("base"))->second.revert = true;
    // common.VRK holds Loose.txt too, but a hard disk entry is expected to stay unlocated.
    files.emplace("Loose.txt", Patched("base"))->second.hardDisk = true;
    // Of another locale than the call's, so it is skipped although common.VRK has the file.
    files.emplace("Other.txt", Patched("enUS"));
    files.emplace("Missing.txt", Patched("base"));
    // Equal to both.TXT but for case: the map's order ignores case, so the two entries stand
    // together in the order of their insertion.
    files.emplace("Both.txt", PatchFileInfo::MakeDeleted("base"));
    return files;
  };
  // Patch index 2 rebuilds no patch archive, so nothing is carried over.
  PatchFileMap files = makeFiles();
  ASSERT_EQ(Open("base", files, 2).severity, Result::SUCCESS);
  EXPECT_EQ(Describe(files), (std::vector<std::string>{
                                 // Patch archives win over the installed ones; a deletion stays as it is.
                                 "both.TXT|base|Data\\patch.VRK|15|L",
                                 "Both.txt|base|-|0|LD",
                                 // The size grows to the found file's, never shrinks.
                                 "Common.txt|base|Data\\common.VRK|10|L",
                                 "Common.txt|base|Data\\common.VRK|40000|L",
                                 "Loose.txt|base|-|0|",
                                 "Missing.txt|base|-|0|",
                                 "OnlyPatched.txt|base|Data\\patch.VRK|1|L",
                                 "Other.txt|enUS|-|0|",
                                 // Revert entries come from the installed archives only.
                                 "Revert.txt|base|Data\\common.VRK|9|L",
                                 "RevertOnlyPatched.txt|base|-|0|",
                             }));

  // A universal patch opens no patch archive: only the revert entries are looked up.
  files = makeFiles();
  ASSERT_EQ(Open("base", files, 2, true).severity, Result::SUCCESS);
  for (const auto& [path, info] : files) {
    // Deleted entries count as located though they have no source archive. RevertOnlyPatched.txt
    // stays unlocated, since the installed archive does not hold it.
    EXPECT_EQ(info.located, path == "Revert.txt" || info.deleted) << path;
  }
}

TEST_F(GameArchives, RebuiltPatchArchivesAreCarriedOverWalkingBack) {
  struct Archive {
    const char* path;
    Files files;
    std::vector<std::string> deleteMarkers;
  };
  // Old.txt has 5 bytes here and 7 in patch-2.VRK, so the size shows which archive an entry was
  // carried over from.
  const Archive patch = {"Data/patch.VRK",
                         {{"Old.txt", "12345"}, {"Kept.txt", "kept"}, {"Interface\\Deep\\Frame.xml", "<x/>"}},
                         {"Gone.txt"}};
  const Archive patch2 = {"Data/patch-2.VRK", {{"Old.txt", "1234567"}, {"New.txt", "new"}}, {}};
  const Archive patch3 = {"Data/patch-3.VRK", {{"Three.txt", "333"}}, {}};
  const Archive patch4 = {"Data/patch-4.VRK", {{"Four.txt", "4444"}}, {"Gone4.txt"}};
  struct Case {
    const char* what;
    std::vector<Archive> archives;
    u32 patchIndex;
    std::vector<std::string> expected;
  };
  // Listed by the patch itself, so it is looked up like any other entry and lacks the A flag that
  // files carried over have.
  const std::string kept = "Kept.txt|base|Data\\patch.VRK|4|L";
  // The walk goes from the highest number opened down to the base name and ends at the first
  // archive not marked for rebuilding. With index 0, number 2 and the base name are marked:
  // patch-2.VRK gives Old.txt with 7 bytes, and the 5-byte one of patch.VRK no longer gets in.
  // Once patch-3.VRK exists, it comes first and is unmarked, so nothing is carried over.
  const std::vector<Case> cases = {
      {"the base patch rebuilds the base archive and number 2, the newer one first",
       {patch, patch2},
       0,
       {"Gone.txt|base|-|0|LD", kept, "New.txt|enUS|-|0|", "New.txt|base|Data\\patch-2.VRK|3|LA",
        "Old.txt|base|Data\\patch-2.VRK|7|LA", "Interface\\Deep\\Frame.xml|base|Data\\patch.VRK|4|LA"}},
      {"an unmarked archive opened last stops the walk at once",
       {patch, patch2, patch3},
       0,
       {kept, "New.txt|enUS|-|0|"}},
      {"patch index 1 rebuilds number 2 only",
       {patch, patch2},
       1,
       {kept, "New.txt|enUS|-|0|", "New.txt|base|Data\\patch-2.VRK|3|LA", "Old.txt|base|Data\\patch-2.VRK|7|LA"}},
      {"patch index 2 rebuilds none", {patch, patch2}, 2, {kept, "New.txt|enUS|-|0|"}},
      {"patch index 3 rebuilds number 4 and later, not 3",
       {patch, patch2, patch3, patch4},
       3,
       {"Four.txt|base|Data\\patch-4.VRK|4|LA", "Gone4.txt|base|-|0|LD", kept, "New.txt|enUS|-|0|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ForgetPatchSupportAnswers();
    GameTree tree;
    // Common.txt appears in no expectation, because files of the installed archives are not
    // carried over.
    ASSERT_TRUE(AddPlainArchive(tree, "Data/common.VRK", {{"Common.txt", "c"}}));
    for (const Archive& archive : c.archives) {
      ASSERT_TRUE(AddPlainArchive(tree, archive.path, archive.files, archive.deleteMarkers)) << archive.path;
    }
    // What the patch itself names: a file of the base patch archive, which keeps its
    // entry, and a file of number 2 in another locale, which does not stop that file's
    // carrying over in a common layout.
    PatchFileMap files;
    files.emplace("Kept.txt", Patched("base"));
    files.emplace("New.txt", Patched("enUS"));
    const Result result = Open(tree, "", "base", files, c.patchIndex);
    EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
    // The whole map is compared, so an entry carried over by mistake fails the case too. Its order
    // is not plainly alphabetical: Interface\Deep\Frame.xml comes after Old.txt.
    EXPECT_EQ(Describe(files), c.expected);
  }
}

TEST_F(GameArchives, NamesCarriedOverArePathsInsideTheGame) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // One name climbs out of the game folder, the other holds a symbol in braces; each is refused
  // with its own text, which ends with the archive's name.
  const Case cases[] = {
      {"..\\..\\Outside.txt",
       "The patch names \"..\\..\\Outside.txt\", which is not a path inside the game folder. <ContactTechSupport> "
       "(Data\\patch-2.VRK)"},
      {"Interface\\{InstallPath}.txt",
       "The patch names \"Interface\\{InstallPath}.txt\", a path holding a symbol in braces. <ContactTechSupport> "
       "(Data\\patch-2.VRK)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetPatchSupportAnswers();
    GameTree tree;
    ASSERT_TRUE(AddPlainArchive(tree, "Data/common.VRK", {}));
    // The refused name has to be in patch-2.VRK, since patch index 1 marks only number 2 for
    // rebuilding and only names of rebuilt archives are carried over.
    ASSERT_TRUE(AddPlainArchive(tree, "Data/patch-2.VRK", {{"Fine.txt", "f"}, {c.name, "x"}}));
    PatchFileMap files;
    const Result result = Open(tree, "", "base", files, 1);
    EXPECT_EQ(result.severity, Result::ERROR);
    EXPECT_EQ(result.message, c.expected);
    // After an error the map may already hold names carried over before it, so a caller cannot
    // take the map as unchanged. An empty map passes as well.
    for (const auto& [path, info] : files) EXPECT_EQ(path, "Fine.txt") << "only names before the refused one";
  }
}

TEST(GameArchiveRows, RebuildMarks) {
  struct Case {
    u32 patchIndex;
    std::set<u32> rebuilt;  // 1 is the base name
  };
  // Index 0 marks the base name and number 2, index 1 marks 2 alone, and index 2 marks nothing.
  // From 3 on, the numbers above the index up to 9 are marked: 5 gives 6 to 9, and 9 gives none.
  const Case cases[] = {
      {0, {1, 2}}, {1, {2}}, {2, {}}, {3, {4, 5, 6, 7, 8, 9}}, {5, {6, 7, 8, 9}}, {8, {9}}, {9, {}},
  };
  for (const Case& c : cases) {
    std::set<u32> rebuilt;
    // Asks for each number rather than only the expected ones, so a mark too many fails as well.
    for (u32 number = kBasePatchArchiveNumber; number <= kLastPatchArchiveNumber; ++number) {
      if (IsRebuiltPatchArchive(number, c.patchIndex)) rebuilt.insert(number);
    }
    EXPECT_EQ(rebuilt, c.rebuilt) << "patch index " << c.patchIndex;
  }
}

TEST(GameArchiveRows, LocaleMarker) {
  std::string out = "left alone";
  // The old text of out is replaced, not added to. Both markers take the locale, while %d stays in
  // place for the archive's number.
  ReplaceLocaleMarker(out, "Data\\****\\patch-****-%d.VRK", "enUS");
  EXPECT_EQ(out, "Data\\enUS\\patch-enUS-%d.VRK");
  // The marker is four characters wide and takes just four of the locale: "deDEx" goes in as
  // "deDE".
  ReplaceLocaleMarker(out, "Data\\****\\locale-****.VRK", "deDEx");
  EXPECT_EQ(out, "Data\\deDE\\locale-deDE.VRK");
  // An empty locale removes the marker and leaves the rest, the dot included.
  ReplaceLocaleMarker(out, "Data\\****.VRK", "");
  EXPECT_EQ(out, "Data\\.VRK");
  ReplaceLocaleMarker(out, "Data\\wmo.VRK", "enUS");
  EXPECT_EQ(out, "Data\\wmo.VRK");
}

TEST(GameArchiveNames, InternedOncePerDistinctText) {
  const char* first = InternString("Data\\patch.VRK");
  std::string copy = "Data\\patch.VRK";
  // Compares pointers, not text: equal text from another buffer has to give the same address.
  EXPECT_EQ(InternString(copy.c_str()), first);
  copy[0] = 'X';
  // Changing the caller's buffer afterwards must not reach the interned text.
  EXPECT_STREQ(first, "Data\\patch.VRK");
  // Case counts here, unlike in the names of the patch file map.
  EXPECT_NE(InternString("data\\patch.VRK"), first);
  EXPECT_STREQ(InternString("data\\patch.VRK"), "data\\patch.VRK");
}

}  // namespace
