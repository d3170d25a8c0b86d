// Lookups in the patch file map and the listed-file maps, and the locales that a patch
// updates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Support/PatchSupportFixture.h"
#include "patch/PatchCommands.h"
#include "patch/PatchFileMap.h"
#include "patch/PatchFileMapLocales.h"

namespace {

using Codes = std::vector<std::string>;

// Reads the fixed-size slots up to the first empty one, then requires every byte behind the last
// code to be zero. With two codes that check starts at byte 2 * kLocaleCodeSize. Taking the array
// by reference lets the compiler enforce the list's full size.
Codes CodesOf(const char (&list)[kLocaleListSize]) {
  Codes codes;
  for (unsigned slot = 0; slot < kMaxLocales && list[slot * kLocaleCodeSize] != '\0'; ++slot) {
    codes.emplace_back(list + slot * kLocaleCodeSize);
  }
  for (unsigned i = static_cast<unsigned>(codes.size()) * kLocaleCodeSize; i < kLocaleListSize; ++i) {
    EXPECT_EQ(list[i], '\0') << "byte " << i;
  }
  return codes;
}

// Makes one entry per code, so a code given twice gives two entries with the same path, which the
// map keeps side by side.
PatchFileMap EntriesOf(const Codes& locales) {
  PatchFileMap files;
  for (const std::string& locale : locales)
    files.emplace("Interface\\" + locale + ".xml", PatchFileInfo("p", 0, false, locale.c_str()));
  return files;
}

// The first two paths differ only in case and so count as the same name. Entries with equal names
// keep the order in which they were added, which is why a lookup without locale finds "first".
TEST(PatchFileMapLookups, ByNameAndLocale) {
  PatchFileMap files;
  files.emplace("Data\\Frame.xml", PatchFileInfo("first", 0, false, "base"));
  files.emplace("data\\frame.XML", PatchFileInfo("second", 0, false, "enUS"));
  files.emplace("Data\\Frame.lua", PatchFileInfo("other", 0, false, "enUS"));
  struct Case {
    const char* name;
    const char* locale;
    bool byLocale;
    const char* expected;  // the entry's patch file, null for none
  };
  // The locale is compared without regard to case, so "ENus" finds the enUS entry. With byLocale
  // set, an empty locale matches nothing here and does not stand for any locale. A name without
  // its extension is a different name.
  const Case cases[] = {
      {"DATA\\FRAME.xml", "deDE", false, "first"}, {"Data\\Frame.xml", "ENus", true, "second"},
      {"Data\\Frame.xml", "BASE", true, "first"},  {"Data\\Frame.xml", "deDE", true, nullptr},
      {"Data\\Frame", "base", false, nullptr},     {"Data\\Frame.lua", "base", true, nullptr},
      {"Data\\Frame.xml", "", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.locale + (c.byLocale ? " by locale" : ""));
    const auto found = FindPatchFile(files, c.name, c.locale, c.byLocale);
    if (c.expected == nullptr) {
      EXPECT_TRUE(found == files.end());
    } else {
      ASSERT_TRUE(found != files.end());
      EXPECT_EQ(found->second.patchFile, c.expected);
    }
    // Both lookups have to return the very same entry, or the end of the map, for each of these
    // cases.
    EXPECT_TRUE(FindPatchFileForLocale(files, c.name, c.locale, c.byLocale) == found);
  }

  ListedFileMap listed;
  listed.emplace("Uninstall.exe", ListedFile("base"));
  const auto enUS = listed.emplace("uninstall.EXE", ListedFile("enUS"));
  // The listed files follow the same rules: with byLocale the matching locale is found in any
  // case, and without it the first entry of that name is returned.
  EXPECT_TRUE(FindListedFile(listed, "UNINSTALL.exe", "enus", true) == enUS);
  EXPECT_TRUE(FindListedFile(listed, "UNINSTALL.exe", "enUS", false) == listed.begin());
  EXPECT_TRUE(FindListedFile(listed, "UNINSTALL.exe", "deDE", true) == listed.end());
}

class PatchLocales : public PatchSupportTest {
 protected:
  // The selection for an install with these files, or the failure's message.
  static Codes Select(const GameTree& tree, const PatchFileMap& files, Result* result) {
    char list[kLocaleListSize];
    // The buffer starts full of 'x', so that CodesOf notices any byte that the selection leaves
    // unwritten, also when it fails or selects nothing.
    std::memset(list, 'x', sizeof list);
    GetPatchLocales(*result, list, tree.InstallPath(), files);
    return CodesOf(list);
  }
};

TEST_F(PatchLocales, InstalledLocalesThatThePatchHasEntriesFor) {
  struct Case {
    const char* what;
    Codes entries;
    bool toolsPatch;
    Codes expected;
    const char* error;  // null: success
  };
  // The result follows the install's order, base, enUS, deDE, and not that of the entries, and
  // frFR is ignored because it is not installed. As soon as an entry has a locale other than base,
  // each installed locale needs entries of its own. A missing one is an error, or is left out for
  // a tools patch, which can leave an empty list and still succeed.
  const Case cases[] = {
      {"every entry is base: every installed locale", {"base", "base"}, false, {"base", "enUS", "deDE"}, nullptr},
      {"every installed locale has entries",
       {"deDE", "frFR", "base", "enUS"},
       false,
       {"base", "enUS", "deDE"},
       nullptr},
      {"an installed locale without entries",
       {"base", "enUS"},
       false,
       {},
       "<PatchMissingDatadeDE> <ContactTechSupport> (SetLanguage)"},
      {"a tools patch leaves it out", {"base", "enUS"}, true, {"base", "enUS"}, nullptr},
      {"base without entries",
       {"enUS", "deDE"},
       false,
       {},
       "<PatchMissingDatabase> <ContactTechSupport> (SetLanguage)"},
      {"a tools patch without base", {"enUS", "deDE"}, true, {"enUS", "deDE"}, nullptr},
      {"codes are compared in their case",
       {"base", "ENUS", "deDE"},
       false,
       {},
       "<PatchMissingDataenUS> <ContactTechSupport> (SetLanguage)"},
      {"a tools patch of other locales only", {"frFR"}, true, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first selection is kept for later questions, so without this call every case would get
    // the answer of the first.
    ForgetPatchSupportAnswers();
    GameTree tree;
    for (const char* file : {"Data/common.VRK", "Data/deDE/locale-deDE.VRK", "Data/enUS/locale-enUS.VRK"}) {
      ASSERT_TRUE(tree.AddFile(file));
    }
    gToolsPatch = c.toolsPatch;
    // Starting from a warning shows that a successful selection leaves the caller's result as it
    // was, while a failure replaces it with the error.
    Result result(Result::WARNING, "kept until something worse");
    EXPECT_EQ(Select(tree, EntriesOf(c.entries), &result), c.expected);
    if (c.error == nullptr) {
      EXPECT_EQ(result.severity, Result::WARNING);
    } else {
      EXPECT_EQ(result.severity, Result::ERROR);
      EXPECT_EQ(result.message, c.error);
    }
  }
}

TEST_F(PatchLocales, SingleLocaleInstallAndTheAnswerKept) {
  ASSERT_TRUE(tree_.AddArchive("Data/interface.VRK", {{"DkH.ini", "Language=ko\nCountry=KR\n"}}));
  Result result;
  // Without common archive the install's locale is taken whatever the entries say.
  EXPECT_EQ(Select(tree_, EntriesOf({"", "enUS"}), &result), Codes{"koKR"});
  EXPECT_EQ(result.severity, Result::SUCCESS);

  // Later questions get the first answer, whatever they ask about.
  GameTree other;
  ASSERT_TRUE(other.AddFile("Data/common.VRK"));
  Result again;
  // This install and its entries would call for base. Getting koKR shows that neither is looked at
  // once an answer exists.
  EXPECT_EQ(Select(other, EntriesOf({"base"}), &again), Codes{"koKR"});
  EXPECT_EQ(again.severity, Result::SUCCESS);

  // An unreadable region is the selection's failure, kept as well.
  ForgetPatchSupportAnswers();
  GameTree broken;
  ASSERT_TRUE(broken.AddArchive("Data/interface.VRK", {{"DkH.ini", "Language=ko\n"}}));
  // The broken install is asked first. The second round asks about tree_, which gave koKR before,
  // and still gets the region error, because the failure is kept too.
  for (const GameTree* tree : {&broken, &tree_}) {
    Result failed;
    EXPECT_EQ(Select(*tree, EntriesOf({"base"}), &failed), Codes{});
    EXPECT_EQ(failed.severity, Result::ERROR);
    EXPECT_EQ(failed.message, "Could not parse region code of installed version. <ContactTechSupport>");
  }
}

}  // namespace
