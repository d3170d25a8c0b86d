// The patch's list files, read from the patch's archive into the patch file map, the
// listed-file maps and the name sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/GameTree.h"
#include "app/StartupState.h"
#include "base/VRKArchive.h"
#include "patch/PatchLists.h"
#include "patch/PatchListsText.h"

namespace {

using Files = std::vector<GameTree::ArchiveFile>;
using Lines = std::vector<std::string>;

// One line per entry, in map order: path|patch file|size|locale|flags, the flags being
// L located, D deleted, A in archive, R revert, H hard disk, U uninstall folder, O
// optional, 1 run once.
Lines Describe(const PatchFileMap& files) {
  // Turns the map into plain lines, so that a test compares paths, fields, flags and order at once
  // and a failure prints readable text.
  Lines lines;
  for (const auto& [path, info] : files) {
    std::string flags;
    // The letters are always added in this order, so a case has to write them the same way: a
    // loose uninstall file is "HU" and not "UH".
    if (info.located) flags += 'L';
    if (info.deleted) flags += 'D';
    if (info.inArchive) flags += 'A';
    if (info.revert) flags += 'R';
    if (info.hardDisk) flags += 'H';
    if (info.toUninstallFolder) flags += 'U';
    if (info.optional) flags += 'O';
    if (info.runOnce) flags += '1';
    lines.push_back(path + "|" + info.patchFile + "|" + std::to_string(info.size) + "|" + info.locale + "|" + flags);
  }
  return lines;
}

// path|locale per listed file, in map order.
Lines Describe(const ListedFileMap& files) {
  // The order of the lines is that of the map, and a path listed twice gives two lines.
  Lines lines;
  for (const auto& [path, file] : files) lines.push_back(path + "|" + file.locale);
  return lines;
}

Lines Describe(const NameSet& names) { return Lines(names.begin(), names.end()); }

// Puts the list files into an archive, opens it, and lets the readers under test find them there.
// The readers are not told which archive to use, so the one opened last by OpenPatch is the patch.
class PatchListFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    gMfilFilePresent = false;
  }
  // An archive left open could answer the reads of a later test, and gMfilFilePresent is a global
  // that changes how locales are read, so both are put back here.
  void TearDown() override {
    patch_.Close();
    gMfilFilePresent = false;
  }

  // The patch's archive holding these files, open as the internal archive is; it replaces
  // the one opened before.
  void OpenPatch(const Files& files) {
    // Closing the former archive first keeps its lists from being found when the new one lacks
    // them, which the tests for missing lists depend on.
    patch_.Close();
    // Each archive of a test gets its own name, "patch-1.VRK", "patch-2.VRK" and so on, so that a
    // new one does not collide with a file already in the tree.
    const std::string name = "patch-" + std::to_string(++patches_) + ".VRK";
    ASSERT_TRUE(tree_.AddArchive(name, files));
    ASSERT_FALSE(patch_.Open(tree_.Path(name).c_str(), 2000).IsError());
  }

  // "patch.lst", then "hdfiles.lst", which marks its entries.
  void ReadHardDiskFiles(bool withLocale, PatchListMaps& maps) {
    Result result;
    // "patch.lst" has to be read first, since the second list marks entries that must already be
    // in the map. Both reads share one result, so an error in either fails the check.
    ReadPatchList(result, withLocale, maps.files);
    ReadHardDiskFilesList(result, withLocale, maps.files, maps.hardDiskFiles, maps.uninstallNames);
    EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
  }

  GameTree tree_;
  // Declared after tree_ and therefore destroyed before it, so the archive object is gone before
  // the tree that holds its file.
  VRKArchive patch_;
  int patches_ = 0;
};

TEST_F(PatchListFiles, PatchListFilesAndDeletions) {
  // A line has the form path;patch file;locale. "D:" marks a deletion, and lines that begin with
  // another letter and a colon, such as "X:" or "C:", are passed over, as are the ones with too
  // little in them. Both kinds of line ending are mixed, and the last line has none but still
  // counts.
  const std::string patchList =
      "Data\\a.dbc;Patches\\Data\\a.dbc.ptc;enUS\r\n"
      "D:Interface\\Old.xml;deDE\r\n"
      "X:Interface\\Skipped.xml;enUS\r\n"
      "C:\\Windows\\win.ini;Patches\\Data\\a.dbc.ptc\r\n"
      "x\r\n"
      "\r\n"
      ";\n"
      "ktf\\runonce.KTF;Patches\\KTF\\RunOnce.ptc;enUS\n"
      "Data\\missing.dbc;Patches\\none.ptc;frFR";
  // The sizes in the expected lines come from these files: 1234 bytes and 10 bytes.
  // "Patches\none.ptc" is left out on purpose; its entry is kept with size 0 and is no error.
  OpenPatch({{"patch.lst", patchList},
             {"Patches\\Data\\a.dbc.ptc", std::string(1234, 'p')},
             {"Patches\\KTF\\RunOnce.ptc", "0123456789"}});
  struct Case {
    bool withLocale;
    bool mfil;
    Lines expected;
  };
  // The lines come out grouped by extension: dbc, KTF, xml. A deletion has no patch file and size
  // 0 and counts as located from the start. The run-once flag is set although the list writes
  // "ktf\runonce.KTF" in a different case from the patch file.
  const Case cases[] = {
      {true, false,
       {"Data\\a.dbc|Patches\\Data\\a.dbc.ptc|1234|enUS|", "Data\\missing.dbc|Patches\\none.ptc|0|frFR|",
        "ktf\\runonce.KTF|Patches\\KTF\\RunOnce.ptc|10|enUS|1", "Interface\\Old.xml||0|deDE|LD"}},
      {false, false,
       {"Data\\a.dbc|Patches\\Data\\a.dbc.ptc|1234||", "Data\\missing.dbc|Patches\\none.ptc|0||",
        "ktf\\runonce.KTF|Patches\\KTF\\RunOnce.ptc|10||1", "Interface\\Old.xml||0||LD"}},
      // Beside "DkH.mfil" the patched files carry their locale, the deletions do not.
      {false, true,
       {"Data\\a.dbc|Patches\\Data\\a.dbc.ptc|1234|enUS|", "Data\\missing.dbc|Patches\\none.ptc|0|frFR|",
        "ktf\\runonce.KTF|Patches\\KTF\\RunOnce.ptc|10|enUS|1", "Interface\\Old.xml||0||LD"}},
  };
  for (const Case& c : cases) {
    gMfilFilePresent = c.mfil;
    Result result;
    PatchFileMap files;
    ReadPatchList(result, c.withLocale, files);
    EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
    EXPECT_EQ(Describe(files), c.expected) << "locale " << c.withLocale << ", mfil " << c.mfil;
  }
}

TEST_F(PatchListFiles, FilesAreGroupedByExtensionAndFoundInAnyCase) {
  PatchFileMap files;
  // The samples mix letter case and include a dot in a folder name: "a.b\noext" has no extension
  // and so sorts with "Interface\x" ahead of the others.
  for (const char* path : {"Sound\\b.wav", "Data\\z.dbc", "data\\A.DBC", "Interface\\x", "a.b\\noext", "DATA\\Z.DBC"})
    files.emplace(path, PatchFileInfo("", 0, false, ""));
  Lines order;
  for (const auto& entry : files) order.push_back(entry.first);
  EXPECT_EQ(order, (Lines{"a.b\\noext", "Interface\\x", "data\\A.DBC", "Data\\z.dbc", "DATA\\Z.DBC", "Sound\\b.wav"}));
  // Both spellings of z.dbc are the same key, so the count is 2. This is why code that looks up a
  // path has to expect several entries.
  EXPECT_EQ(files.count("data\\z.DBC"), 2u);
  EXPECT_EQ(files.count("Sound\\b.WAV"), 1u);
  EXPECT_EQ(files.count("Sound\\b"), 0u);
}

TEST_F(PatchListFiles, ExpansionListsEraseWhatTheInstallLacks) {
  // The path exp.dbc appears twice, once per locale, and both entries have to go when the
  // expansion is lacking. The unknown path in the list matches nothing and does no harm.
  OpenPatch({{"patch.lst", "Data\\base.dbc;p1;enUS\nData\\exp.dbc;p2;enUS\nData\\exp.dbc;p3;deDE\nData\\zar.dbc;p4\n"},
             {"expansiononly.lst", "DATA\\EXP.DBC\r\nData\\unknown.dbc\r\n"},
             {"zarthaneonly.lst", "data\\zar.dbc\n"}});
  // With no expansion both lists erase their files, with one only "zarthaneonly.lst" does, and
  // with two neither does.
  const std::pair<int, Lines> cases[] = {
      {0, {"Data\\base.dbc"}},
      {1, {"Data\\base.dbc", "Data\\exp.dbc", "Data\\exp.dbc"}},
      {2, {"Data\\base.dbc", "Data\\exp.dbc", "Data\\exp.dbc", "Data\\zar.dbc"}},
  };
  for (const auto& [expansions, expected] : cases) {
    Result result;
    PatchFileMap files;
    ReadPatchList(result, true, files);
    // This has to follow the patch list, because it only erases from the map: entries added
    // afterwards would stay.
    ReadExpansionLists(result, expansions, files);
    EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
    Lines paths;
    for (const auto& entry : files) paths.push_back(entry.first);
    EXPECT_EQ(paths, expected) << expansions << " expansions";
  }
}

TEST_F(PatchListFiles, RevertMatchesTheLocaleIgnoringCase) {
  // "DEDE" finds the deDE entry. The frFR line has no entry of that locale, so b.dbc stays
  // unmarked when locales are read, and the path that is not patched is skipped without an error.
  OpenPatch({{"patch.lst", "Data\\a.dbc;pa;enUS\nData\\a.dbc;pb;deDE\nData\\b.dbc;pc;enUS\n"},
             {"revert.lst", "data\\A.DBC;DEDE\nData\\b.dbc;frFR\nData\\notpatched.dbc;enUS\n"}});
  struct Case {
    bool withLocale;
    Lines expected;
  };
  // Without locales the third field is not read, so the frFR line now marks b.dbc. Of the two
  // a.dbc entries only the first is marked.
  const Case cases[] = {
      {true, {"Data\\a.dbc|pa|0|enUS|", "Data\\a.dbc|pb|0|deDE|R", "Data\\b.dbc|pc|0|enUS|"}},
      // Without locales the first entry of the path is the one.
      {false, {"Data\\a.dbc|pa|0||R", "Data\\a.dbc|pb|0||", "Data\\b.dbc|pc|0||R"}},
  };
  for (const Case& c : cases) {
    Result result;
    PatchFileMap files;
    ReadPatchList(result, c.withLocale, files);
    ReadRevertList(result, c.withLocale, files);
    EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
    EXPECT_EQ(Describe(files), c.expected) << "locale " << c.withLocale;
  }
}

TEST_F(PatchListFiles, HardDiskFilesMatchTheLocaleInCaseAndFeedTheUninstallFolder) {
  // The loose files include one that the patch has no entry for and one that is named twice. Both
  // stay in the listed files as written, because those are not limited to patched files and keep
  // duplicates.
  OpenPatch({{"patch.lst",
              "Duskhaven.app\\Contents\\Info.plist;p1;enUS\n"
              "Readme.txt;p2;enus\n"
              "uninstall.EXE;p3;base\n"
              "UninstallLocalization.xml;p4;base\n"
              "Data\\inside.dbc;p5;base\n"},
             {"hdfiles.lst",
              "Duskhaven.app\\Contents\\Info.plist;enUS\n"
              "Readme.txt;enUS\n"
              "Uninstall.exe;base\n"
              "Uninstall.exe;base\n"
              "Tools\\Only on disk.txt;base\n"}});
  PatchListMaps maps;
  ReadHardDiskFiles(true, maps);
  // "Readme.txt" differs in the locale's case: listed, but its entry is not marked. The
  // uninstall program's localisation is patched but not a loose file: it stays in place.
  EXPECT_EQ(Describe(maps.files), (Lines{"Data\\inside.dbc|p5|0|base|", "uninstall.EXE|p3|0|base|HU",
                                    "Duskhaven.app\\Contents\\Info.plist|p1|0|enUS|H", "Readme.txt|p2|0|enus|",
                                    "UninstallLocalization.xml|p4|0|base|"}));
  EXPECT_EQ(Describe(maps.hardDiskFiles),
            (Lines{"Duskhaven.app\\Contents\\Info.plist|enUS", "Readme.txt|enUS", "Tools\\Only on disk.txt|base",
                   "Uninstall.exe|base", "Uninstall.exe|base"}));
  // The set holds the doubled uninstall program once. The localisation file is here although
  // "hdfiles.lst" does not name it, so being in this set does not mean being a loose file.
  EXPECT_EQ(Describe(maps.uninstallNames), (Lines{"Uninstall.exe", "UninstallLocalization.xml"}));
}

TEST_F(PatchListFiles, HardDiskFilesWithoutLocalesMarkTheFirstEntry) {
  OpenPatch({{"patch.lst", "Uninstall.exe;p1\nUninstall.exe;p2\n"}, {"hdfiles.lst", "Uninstall.exe;enUS\n"}});
  PatchListMaps maps;
  ReadHardDiskFiles(false, maps);
  // Two entries share the path and there is no locale to tell them apart, so only the first gets
  // the marks.
  EXPECT_EQ(Describe(maps.files), (Lines{"Uninstall.exe|p1|0||HU", "Uninstall.exe|p2|0||"}));
  EXPECT_EQ(Describe(maps.hardDiskFiles), (Lines{"Uninstall.exe|"})) << "no locale field is read";
}

TEST_F(PatchListFiles, TestRealmAndOptionalLists) {
  OpenPatch({{"patch.lst", "Readme.txt;p1;base\nData\\a.dbc;p2;base\n"},
             {"revert.lst", "Not\\Patched.dbc;base\n"},
             {"hdfiles.lst", "Readme.txt;base\n"},
             {"dkhtest.lst", "WTF\\Config.wtf;enUS\nDuskhaven.app;base\n"},
             {"optional.lst", "README.TXT\nData\\a.dbc\nNot\\Patched.txt\n"}});
  // The same lists are read with and without locales, because the marking must work both ways and
  // only the stored locale may differ.
  for (bool withLocale : {true, false}) {
    Result result;
    PatchListMaps maps;
    ReadPatchLists(result, withLocale, 2, maps);
    EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
    const std::string locale = withLocale ? "base" : "";
    // Only a loose file may be optional.
    EXPECT_EQ(Describe(maps.files), (Lines{"Data\\a.dbc|p2|0|" + locale + "|", "Readme.txt|p1|0|" + locale + "|HO"}));
    // These paths are taken as they are listed, without an entry in "patch.lst". Their order is
    // again by extension, app before wtf.
    EXPECT_EQ(Describe(maps.testRealmFiles),
              (Lines{"Duskhaven.app|" + locale, std::string("WTF\\Config.wtf|") + (withLocale ? "enUS" : "")}));
  }
}

TEST_F(PatchListFiles, DeleteListCollapsesNamesThatDifferInCase) {
  OpenPatch({{"delete.lst", "Interface\\AddOns\\Old\r\nb.txt\r\nINTERFACE\\addons\\old\r\nA;semi;colons.txt\r\n"}});
  Result result;
  NameSet names;
  ReadDeleteList(result, names);
  EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
  // The first spelling of a name is the one kept. A line is one whole name, so semicolons do not
  // split it, and names are sorted without grouping by extension: "Interface\AddOns\Old" has none
  // and still comes last.
  EXPECT_EQ(Describe(names), (Lines{"A;semi;colons.txt", "b.txt", "Interface\\AddOns\\Old"}));
}

TEST_F(PatchListFiles, RequiredListsMustBeThereOptionalOnesMayNot) {
  // A complete set from which each case leaves out one list. "delete.lst" is not among the cases
  // because ReadPatchLists does not read it; its own reader is tried at the end.
  const Files all = {{"patch.lst", "Data\\a.dbc;p1\n"}, {"revert.lst", "Data\\a.dbc\n"},
                     {"hdfiles.lst", "Readme.txt\n"},   {"delete.lst", "Old.txt\n"},
                     {"dkhtest.lst", "WTF\\a.wtf\n"},   {"optional.lst", "Readme.txt\n"},
                     {"expansiononly.lst", "x.dbc\n"},  {"zarthaneonly.lst", "y.dbc\n"}};
  const std::pair<const char*, bool> cases[] = {
      {"patch.lst", true},    {"revert.lst", true},        {"hdfiles.lst", true},
      {"dkhtest.lst", false}, {"optional.lst", false},     {"expansiononly.lst", false},
      {"zarthaneonly.lst", false},
  };
  for (const auto& [missing, required] : cases) {
    Files files;
    for (const auto& file : all) {
      if (file.first != missing) files.push_back(file);
    }
    OpenPatch(files);
    Result result;
    PatchListMaps maps;
    // Zero expansions are used so that both expansion lists are asked for. With a higher number a
    // missing one might go unnoticed simply because it was not needed.
    ReadPatchLists(result, false, 0, maps);
    if (required) {
      EXPECT_EQ(result.severity, Result::ERROR) << missing;
      EXPECT_NE(result.message.find(missing), std::string::npos) << result.message;
      EXPECT_NE(result.message.find("(VRKFile::OpenFromArchive)"), std::string::npos) << result.message;
    } else {
      EXPECT_EQ(result.severity, Result::SUCCESS) << missing << ": " << result.message;
    }
  }
  // The lists after a failing one are not read.
  OpenPatch({{"patch.lst", "Readme.txt;p1\n"}, {"hdfiles.lst", "Readme.txt\n"}});
  Result result;
  PatchListMaps maps;
  ReadPatchLists(result, false, 2, maps);
  EXPECT_EQ(result.severity, Result::ERROR);
  // The archive does hold "hdfiles.lst", so an empty map shows that the missing "revert.lst"
  // stopped the reading before it.
  EXPECT_TRUE(maps.hardDiskFiles.empty());

  OpenPatch({{"patch.lst", "Readme.txt;p1\n"}});
  Result deleteList;
  NameSet names;
  ReadDeleteList(deleteList, names);
  EXPECT_EQ(deleteList.severity, Result::ERROR);
  EXPECT_NE(deleteList.message.find("delete.lst"), std::string::npos) << deleteList.message;
}

TEST_F(PatchListFiles, PathsThatLeaveTheGameFolderOrHoldSymbolsAreRefused) {
  struct Case {
    const char* list;
    std::string text;
    std::string path;  // the refused one
  };
  // Both paths of a patch line are checked, the target and the patch file. For a deletion the "D:"
  // is taken off first, so "D:/etc/passwd" is refused as "/etc/passwd". Some cases put a good line
  // before or after the bad one, to show where the reading stops.
  const Case cases[] = {
      {"patch.lst", "Data\\ok.dbc;p\n..\\..\\.bashrc;p\nData\\late.dbc;p\n", "..\\..\\.bashrc"},
      {"patch.lst", "D:/etc/passwd\n", "/etc/passwd"},
      {"patch.lst", "Data\\ok.dbc;..\\..\\secret.ptc\n", "..\\..\\secret.ptc"},
      {"patch.lst", "Data\\{InternalArchive}.dbc;p\n", "Data\\{InternalArchive}.dbc"},
      {"patch.lst", "Data\\ok.dbc;Patches\\{Temp}\n", "Patches\\{Temp}"},
      {"patch.lst", ".\\;p\n", ".\\"},
      {"expansiononly.lst", "Data/../../x\n", "Data/../../x"},
      {"revert.lst", "\\Data\\a.dbc;base\n", "\\Data\\a.dbc"},
      {"hdfiles.lst", "Tools\\..\\..\\x;base\n", "Tools\\..\\..\\x"},
      {"dkhtest.lst", "WTF\\{PublicKey};base\n", "WTF\\{PublicKey}"},
      {"optional.lst", "..\n", ".."},
      {"delete.lst", "Old.txt\n..\\Other Game\nLate.txt\n", "..\\Other Game"},
  };
  for (const Case& c : cases) {
    Result result;
    PatchListMaps maps;
    NameSet names;
    const u32 size = static_cast<u32>(c.text.size());
    const std::string list = c.list;
    // The text goes straight to the function that takes a list apart, so no archive is needed.
    // Exactly one of these conditions holds per case, and a new list name among the cases needs a
    // line here.
    if (list == "patch.lst") TakePatchList(result, c.text.data(), size, true, maps.files);
    if (list == "expansiononly.lst") TakeExpansionList(result, c.text.data(), size, c.list, maps.files);
    if (list == "revert.lst") TakeRevertList(result, c.text.data(), size, true, maps.files);
    if (list == "hdfiles.lst")
      TakeHardDiskFilesList(result, c.text.data(), size, true, maps.files, maps.hardDiskFiles, maps.uninstallNames);
    if (list == "dkhtest.lst") TakeTestRealmList(result, c.text.data(), size, true, maps.testRealmFiles);
    if (list == "optional.lst") TakeOptionalList(result, c.text.data(), size, maps.files);
    if (list == "delete.lst") TakeDeleteList(result, c.text.data(), size, names);
    EXPECT_EQ(result.severity, Result::ERROR) << c.list << ": " << c.text;
    EXPECT_NE(result.message.find("\"" + c.path + "\""), std::string::npos) << result.message;
    EXPECT_NE(result.message.find("(" + list + ")"), std::string::npos) << result.message;
    // The reading stops at the refused line.
    EXPECT_LE(maps.files.size(), 1u) << c.list;
    EXPECT_TRUE(maps.testRealmFiles.empty()) << c.list;
    EXPECT_TRUE(maps.uninstallNames.empty()) << c.list << ": the uninstall files are not added";
    EXPECT_LE(names.size(), 1u) << c.list;
  }
}

TEST(PatchListLocales, AnEntryWithoutLocaleBelongsToTheSingleInstalledLocale) {
  struct Case {
    const char* entry;
    const char* position;
    bool commonLayout;
    bool matches;
  };
  // In the common layout an entry for base fits the enUS position too, an empty locale fits none,
  // and codes are compared in their case. In the single-locale layout an empty or null locale fits
  // the installed one, but a different code such as deDE for enUS still does not.
  const Case cases[] = {
      {"base", "enUS", true, true},  {"enUS", "enUS", true, true},  {"enus", "enUS", true, false},
      {"deDE", "enUS", true, false}, {"", "enUS", true, false},     {"base", "base", true, true},
      {"", "enUS", false, true},     {"enUS", "enUS", false, true}, {"deDE", "enUS", false, false},
      {nullptr, "deDE", false, true},
  };
  for (const Case& c : cases) {
    // The message replaces a null entry with the word "null", since a null char pointer must not
    // be written to a stream.
    EXPECT_EQ(LocaleMatchesPosition(c.entry, c.position, c.commonLayout), c.matches)
        << (c.entry != nullptr ? c.entry : "null") << " for " << c.position << ", common " << c.commonLayout;
  }
}

}  // namespace
