// The generation of the patch script beyond its golden scenarios: the names and messages
// it makes, the partial archives it opens, the failures that stop it, the switches and
// folders that change what it writes, and the signature outcome it passes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Installer/patch/PatchScriptTesting.h"
#include "Support/LocalizedStringsScope.h"
#include "Support/TempDir.h"
#include "Support/WriteFaultLayer.h"
#include "app/ProductSymbolTable.h"
#include "base/InstallerStrings.h"
#include "patch/PatchScriptKey.h"
#include "patch/PatchScriptSections.h"
#include "tables/TemporaryDataFolder.h"

namespace {

using namespace PatchScriptTesting;

// Registered during static initialization, so the scratch registry is in place before the first
// test runs. Nothing here reads the pointer, hence the attribute.
[[maybe_unused]] RegistryScratchHome* const gHome = RegistryScratchHome::Register();

// Only CR LF ends a line: a lone LF stays inside its line, and text after the last CR LF is
// dropped. "a\r\n\r\nb" gives "a" and "". So the last element is the last complete line, which
// FailuresThatStopIt relies on when it looks at where a script broke off.
std::vector<std::string> SplitLines(const std::string& script) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = script.find("\r\n"); end != std::string::npos; end = script.find("\r\n", start)) {
    lines.push_back(script.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Compares whole lines, indentation included, so a tag at another depth does not count. Use
// LinesWith to search for a part of a line.
size_t CountLines(const std::string& script, const std::string& line) {
  const std::vector<std::string> lines = SplitLines(script);
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// The lines that hold the text.
std::vector<std::string> LinesWith(const std::string& script, const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : SplitLines(script)) {
    if (line.find(text) != std::string::npos) found.push_back(line);
  }
  return found;
}

// One line of patch.lst: the file to patch, its patch data and the place it belongs to, separated
// by semicolons. It ends in CR LF, so tests can append further lines directly.
constexpr const char* kGluePatch = "Interface\\Glue.xml;Patches\\Glue.ptc;base\r\n";

TEST(PatchScriptNames, TemporaryAndTrashFiles) {
  // The ending counts in any letter case and with either separator, but it must be the whole
  // extension of the last path component. A longer or shorter ending, a name without the dot, and
  // a folder that has the ending all fail.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"/g/a.Temporary", true},      {"/g/a.TRASH", true},     {"C:\\g\\x.temporary", true},
      {"/g/a.Temporary.txt", false}, {"/g/Temporary", false},  {"/g/a.Temp", false},
      {"/g.Trash/file", false},      {"/g/a.Trashcan", false}, {"", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(IsTemporaryOrTrashFile(path), expected) << path;
}

// The test key of this build, in the form of the signature attribute.
TEST(PatchScriptNames, SigningKeyOfTheBuild) {
  // Reads a fixture key as upper-case hex. The line ends must go, because the text is joined with
  // "/" below.
  const auto keyFile = [](const char* name) {
    std::string hex = ReadText(std::string(QUORVANE_FIXTURES) + "/keys/" + name);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    return ToUpper(hex);
  };
  const std::string modulus = keyFile("test-signing-key.modulus.le.hex");
  // 512 hex digits are 256 bytes. ReadText gives an empty string for a file it cannot open, so a
  // missing fixture stops the test here and not in a confusing comparison below.
  ASSERT_EQ(modulus.size(), 512u);
  EXPECT_EQ(PatchSigningKeyText(), modulus + "/" + keyFile("test-signing-key.exponent.le.hex") + "/DUSKPAT");
}

TEST(PatchScriptNames, PatchArchiveOfEachPosition) {
  struct Case {
    bool first;
    u32 patchIndex;
    const char* expected;
  };
  // Index 0 has no number in its name, and index n gives n + 1, so 8 becomes "patch-9". Without
  // the first flag, the locale appears both as the folder and inside the file name.
  const std::vector<Case> cases = {
      {true, 0, "Data\\patch.VRK"},
      {true, 1, "Data\\patch-2.VRK"},
      {true, 8, "Data\\patch-9.VRK"},
      {false, 0, "Data\\enUS\\patch-enUS.VRK"},
      {false, 2, "Data\\enUS\\patch-enUS-3.VRK"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPatchArchiveName(c.first, c.patchIndex, "enUS"), c.expected);
}

TEST(PatchScriptNames, ProgressTextOfAnExtension) {
  // The table has a text for BLP and none for WAV, so "wav" has to fall back to UnknownExtension.
  // The percent sign and the markup characters show whether the text is inserted as plain data and
  // escaped for XML.
  const LocalizedStringsScope table({{"MeaningOfExtensionBLP", "100% textures & <more>"},
                                     {"UnknownExtension", "files"},
                                     {"Installing%sInto%s", "Installing %s into %s"}});
  // Differs from every extension used below, so the first call makes a message.
  std::string previous = "<none>";
  std::string message;
  // The table's text for the extension, not the name of its symbol, and not as a format.
  ASSERT_TRUE(MakeInstallingIntoMessage("blp", previous, "Data\\enUS\\patch-enUS.VRK", message));
  // The percent sign survives, "&" and the angle brackets are escaped, and the archive appears
  // without its folders.
  EXPECT_EQ(message, "Installing 100% textures &amp; &lt;more&gt; into patch-enUS.VRK");
  EXPECT_EQ(previous, "blp");
  // Another archive alone makes no new message: only a change of extension does, and previous
  // already holds "blp".
  EXPECT_FALSE(MakeInstallingIntoMessage("BLP", previous, "Data\\patch.VRK", message)) << "the same kind, in any case";
  ASSERT_TRUE(MakeInstallingIntoMessage("wav", previous, "Data\\patch.VRK", message));
  EXPECT_EQ(message, "Installing files into patch.VRK");
  // The empty extension differs from "wav", so a message is made although its text comes out the
  // same. The extensions are compared, not the texts.
  ASSERT_TRUE(MakeInstallingIntoMessage("", previous, "Data\\patch.VRK", message));
  EXPECT_EQ(message, "Installing files into patch.VRK");
}

class PatchScriptGeneration : public PatchScriptTest {
 protected:
  // The smallest patch used here: one listed file with its data, and an empty delete.lst, since
  // withDeleteList stays true. Tests copy it and append to its lists.
  Patch GluePatch() const {
    Patch patch;
    patch.list = kGluePatch;
    patch.data = {{"Patches\\Glue.ptc", "glue patch"}};
    return patch;
  }
};

TEST_F(PatchScriptGeneration, PartialArchivesWithoutAGap) {
  AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
  // Number 3 is left out on purpose. Archive 4 exists on disk, so its absence from the script
  // shows that the search ends at the first missing number.
  for (const char* number : {"1", "2", "4"})
    ASSERT_TRUE(tree_.AddArchive(std::string("Installer/dkh-partial-") + number + ".VRK", {}));
  const std::string script = Generate(GluePatch());
  const std::string partial = "  <archive origin=\"root\" channel=\"1\" path=\"@TREE@\\Installer\\dkh-partial-";
  // The order matters as well: the partial archives come by number, and the internal archive
  // follows them.
  EXPECT_EQ(LinesWith(script, "channel=\"1\""),
            (std::vector<std::string>{
                partial + "1.VRK\" signature=\"{PublicKey}\">",
                partial + "2.VRK\" signature=\"{PublicKey}\">",
                "  <archive origin=\"root\" channel=\"1\" path=\"{InternalArchive}\" signature=\"{PublicKey}\">",
            }));
  EXPECT_EQ(CountLines(script, "  </archive>"), 3u);
}

TEST_F(PatchScriptGeneration, FailuresThatStopIt) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas capture nothing and get the tree and the patch as
    // arguments.
    void (*prepare)(GameTree& tree, Patch& patch);
    const char* message;   // with the empty message table; "@TREE@" for the tree
    const char* lastLine;  // of the part written, null when no file is made
  };
  const std::vector<Case> cases = {
      {"no game beside the installer and none recorded",
       [](GameTree& tree, Patch&) {
         // Inner folder first, because rmdir removes only an empty folder. The fixture's SetUp
         // made both.
         ASSERT_EQ(rmdir(tree.Path("Game/Duskhaven.app/Contents").c_str()), 0);
         ASSERT_EQ(rmdir(tree.Path("Game/Duskhaven.app").c_str()), 0);
       },
       "<FileDuskhaven.appNotFound> <ContactTechSupport>", nullptr},
      {"no delete list", [](GameTree&, Patch& patch) { patch.withDeleteList = false; }, nullptr,
       "  <!-- ======================================================================== -->"},
      {"a revert loose file without its base archive",
       [](GameTree&, Patch& patch) {
         // The file is in all three lists for enUS, but AddCommonGame makes just the locale and
         // speech archives there. The missing base-enUS.VRK is noticed after the heading of that
         // section is written, so part of the script remains.
         patch.list += "Tools\\Setup.dll;Patches\\Setup.ptc;enUS\r\n";
         patch.revert = "Tools\\Setup.dll;enUS\r\n";
         patch.hardDisk = "Tools\\Setup.dll;enUS\r\n";
       },
       "<FileData\\enUS\\base-enUS.VRKNotFound> <ContactTechSupport>",
       "    <!-- patching HD files for enUS from the hard drive -->"},
      {"a test-realm patch that does not declare the test realm",
       [](GameTree& tree, Patch& patch) {
         // The checks pass for the test-realm folder, which the patch does not declare.
         ASSERT_TRUE(tree.AddFile("Game/DkHTest/Tool.app/Contents/Info.plist", BundleInfo("1.0.0.0")));
         // The bundle exists only below DkHTest, while the error names Game/Tool.app. The run
         // stops at reading the version, so the zero masks never come into play.
         patch.commands = "DkHTest 0\r\nFileVersionEqualTo Tool.app 1.0.0.0 0.0.0.0\r\n";
       },
       "<ErrorReading@TREE@/Game/Tool.app> <ContactTechSupport> (CompareVersion)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp for this test and runs TearDown after the last case, so
    // this order keeps the calls paired. SetUp also puts back the Duskhaven.app folders that the
    // first case removes.
    TearDown();
    SetUp();
    AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
    Patch patch = GluePatch();
    c.prepare(tree_, patch);
    Result result;
    const std::string script = Generate(patch, result);
    EXPECT_EQ(result.severity, Result::ERROR);
    if (c.message != nullptr) {
      // Messages show paths with forward slashes, so the marker replaces the POSIX form of the
      // tree here. Generate replaces the internal form in the script.
      std::string posixTree = tree_.Path();
      EXPECT_EQ(WithMarker(result.message, posixTree), c.message);
    } else {
      // Without an exact text in the table, it is enough that the message names the missing list.
      EXPECT_NE(result.message.find("delete.lst"), std::string::npos) << result.message;
    }
    if (c.lastLine == nullptr) {
      // Generate removes an earlier output before it runs, so a file found here could only come
      // from this case.
      EXPECT_FALSE(TestFiles::Exists(OutputPath()));
    } else {
      const std::vector<std::string> lines = SplitLines(script);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), c.lastLine) << "the part written stays";
    }
  }
}

TEST_F(PatchScriptGeneration, OutputThatCannotBeCreated) {
  AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
  ASSERT_TRUE(tree_.AddArchive(kInternalArchive, GluePatch().ArchiveFiles()));
  VRKArchive internal;
  ASSERT_FALSE(internal.Open(tree_.Path(kInternalArchive).c_str(), kStartupArchivePriority).IsError());
  Result result;
  // Called directly, because Generate always writes into "Installer/". The test makes no "Missing"
  // folder, so the file cannot be created there.
  GeneratePatchScriptInto(result, internal, PatchSignature::kVerified, tree_.Path("Missing/InstallerFileList.xml"));
  EXPECT_EQ(result.severity, Result::ERROR);
  EXPECT_NE(result.message.find("(InstallerFile::Create)"), std::string::npos) << result.message;
}

// A write that fails is reported, and the writing goes on to the end.
TEST_F(PatchScriptGeneration, WriteThatFails) {
  AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
  WriteFaultLayer::Install();
  // The fault is tied to the script's file name, so the patch archive that Generate builds first
  // is not affected.
  WriteFaultLayer::FailWritesTo(kPatchScriptFileName, 0);
  // A script of some 30 kilobytes, written in buffers of 4 kilobytes.
  Patch patch = GluePatch();
  // All 300 entries share one patch file, which is not in the archive's data: the generation
  // writes its name and does not need its contents.
  for (int file = 0; file < 300; ++file)
    patch.list += "World\\Tile" + std::to_string(file) + ".adt;Patches\\Tile.ptc;base\r\n";
  Result result;
  Generate(patch, result);
  // Taken before Clear, and the faults end before the checks and the fixture's TearDown.
  const u32 refused = WriteFaultLayer::RefusedCount();
  WriteFaultLayer::Clear();
  EXPECT_EQ(result.severity, Result::ERROR);
  EXPECT_NE(result.message.find("InstallerFileList.xml"), std::string::npos) << result.message;
  // Every buffer was offered, the last at the close.
  EXPECT_GE(refused, 7u);
}

TEST_F(PatchScriptGeneration, GameFolderThatTheScriptWouldReadAsASymbol) {
  // Replaces the folder that SetUp chose. Braces mark a symbol in the script, as in {PublicKey},
  // so this literal folder name would be read as one.
  gBootstrapPath = tree_.InstallPath("Game {ProductName}");
  // The application folder makes this a game that can be found, so the error concerns the name and
  // not a missing game.
  ASSERT_TRUE(tree_.AddFolder("Game {ProductName}/Duskhaven.app"));
  Result result;
  Generate(GluePatch(), result);
  EXPECT_EQ(result.severity, Result::ERROR);
  EXPECT_NE(result.message.find("Game {ProductName}/\" cannot be named in the install script"), std::string::npos)
      << result.message;
  // The name is refused before the output is created, so no partial script is left.
  EXPECT_FALSE(TestFiles::Exists(OutputPath()));
}

// A "base" loose file with a copy in the backup archives of two locales.
class BaseLooseFile : public PatchScriptGeneration {
 protected:
  // Both locales are always installed; found chooses which of them have a backup archive. The
  // backup and the disk hold the same bytes, so only the generated lines tell which copy is the
  // source.
  std::string GenerateWithBackups(const std::vector<std::string>& found) {
    AddCommonGame({{"Interface\\Glue.xml", "glue 1"}}, {"enUS", "deDE"});
    for (const std::string& code : found) {
      EXPECT_TRUE(
          tree_.AddArchive("Game/Data/" + code + "/backup-" + code + ".VRK", {{"Tools\\Shared.dll", "shared"}}));
    }
    EXPECT_TRUE(tree_.AddFile("Game/Tools/Shared.dll", "shared"));
    Patch patch = GluePatch();
    patch.list += "Tools\\Shared.dll;Patches\\Shared.ptc;base\r\n";
    // The file is listed once to be patched but three times as a loose file: for base and for each
    // locale. This is what could lead to repeated patching of the one copy on disk.
    patch.hardDisk = "Tools\\Shared.dll;base\r\nTools\\Shared.dll;enUS\r\nTools\\Shared.dll;deDE\r\n";
    return Generate(patch);
  }

  // The source is a name inside an archive and the target a full path, so the backup's copy is
  // patched onto the disk. The leading blanks are part of the comparison.
  const std::string patchedLine_ =
      "     <repack_into type=\"file\" conflict=\"replace\"><repack type=\"patch\" "
      "input0=\"Tools\\Shared.dll\" input1=\"Patches\\Shared.ptc\" "
      "to=\"@TREE@\\Game\\Tools\\Shared.dll\" size=\"6?\" /></repack_into>";
  // Here the target is an archive name too: the patched file goes into the rebuilt backup.
  const std::string rebuiltLine_ =
      "      <repack type=\"patch\" input0=\"Tools\\Shared.dll\" "
      "input1=\"Patches\\Shared.ptc\" to=\"Tools\\Shared.dll\" size=\"6?\" />";
};

TEST_F(BaseLooseFile, PatchedFromTheFirstBackupAndIntoBoth) {
  const std::string script = GenerateWithBackups({"enUS", "deDE"});
  // Comparing the whole list also proves that no second line writes the same file.
  EXPECT_EQ(LinesWith(script, "to=\"@TREE@\\Game\\Tools\\Shared.dll\""), std::vector<std::string>{patchedLine_});
  EXPECT_EQ(CountLines(script, "    <!-- patching HD files with backup-enUS.VRK -->"), 1u);
  EXPECT_EQ(CountLines(script, "    <!-- patching HD files with backup-deDE.VRK -->"), 0u);
  EXPECT_EQ(CountLines(script, rebuiltLine_), 2u) << "one line in each rebuilt backup archive";
  EXPECT_TRUE(LinesWith(script, "vrkcopy").empty()) << "the patched copy replaces the unchanged one";
}

// With the second locale's backup archive missing, the file is patched once, from the
// first, and not again from the disk.
TEST_F(BaseLooseFile, PatchedOnceWhenALaterBackupIsMissing) {
  const std::string script = GenerateWithBackups({"enUS"});
  EXPECT_EQ(LinesWith(script, "to=\"@TREE@\\Game\\Tools\\Shared.dll\""), std::vector<std::string>{patchedLine_});
  // One backup archive exists, so one is rebuilt; the missing one adds no line.
  EXPECT_EQ(CountLines(script, rebuiltLine_), 1u);
}

// A test-realm folder that is not there yet: no left-overs to look for in it, and nothing
// to copy into it but the folder itself.
TEST_F(PatchScriptGeneration, TestRealmFolderNotThereYet) {
  AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
  Patch patch = GluePatch();
  patch.commands = "DkHTest 2\r\n";
  const std::string script = Generate(patch);
  EXPECT_TRUE(LinesWith(script, "left-over").empty());
  const std::vector<std::string> lines = SplitLines(script);
  const auto copy = std::find(lines.begin(), lines.end(), "   <repack_into type=\"file\">");
  // Stops the test before the iterator is used to build a range.
  ASSERT_NE(copy, lines.end());
  // The five lines run from the opening tag to its closing tag, so any file copied beside the
  // folder would break the comparison.
  EXPECT_EQ(std::vector<std::string>(copy, copy + 5),
            (std::vector<std::string>{"   <repack_into type=\"file\">", "    <target location=\"root\">",
                                      "     <create_folder path=\"@TREE@\\Game\\DkHTest\\\" conflict=\"replace\" />",
                                      "    </target>", "   </repack_into>"}));
}

TEST_F(PatchScriptGeneration, IgnoreBackupArchives) {
  AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
  // The same file lies in the backup and on the disk, so the source named in the script shows
  // whether the command took effect.
  ASSERT_TRUE(tree_.AddArchive("Game/Data/enUS/backup-enUS.VRK", {{"Tools\\Viewer.dll", "viewer 1"}}));
  ASSERT_TRUE(tree_.AddFile("Game/Tools/Viewer.dll", "viewer 1"));
  Patch patch = GluePatch();
  patch.commands = "IgnoreBackupVrk\r\n";
  patch.list += "Tools\\Viewer.dll;Patches\\Viewer.ptc;enUS\r\n";
  patch.hardDisk = "Tools\\Viewer.dll;enUS\r\n";
  const std::string script = Generate(patch);
  EXPECT_TRUE(LinesWith(script, "backup").size() == 1 &&
              LinesWith(script, "backup")[0].find("Update (rebuild)") != std::string::npos)
      << "only the rebuild's heading names a backup archive";
  // A full path as input0 means the disk copy; a file from an archive would appear by its bare
  // name.
  EXPECT_EQ(LinesWith(script, "input0=\"@TREE@\\Game\\Tools\\Viewer.dll\"").size(), 1u) << "patched from the disk";
}

TEST_F(PatchScriptGeneration, UninstallFolder) {
  ASSERT_TRUE(tree_.AddFile("Uninstall/Uninstall.exe", "uninstaller"));
  AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
  Patch patch = GluePatch();
  patch.list += "Uninstall.exe;Patches\\Uninstall.ptc;base\r\n";
  patch.hardDisk = "Uninstall.exe;base\r\n";
  // The file exists on disk, yet without a recorded folder it is left out and the generation still
  // succeeds.
  EXPECT_TRUE(LinesWith(Generate(patch), "Uninstall.exe").empty()) << "the game records no uninstall folder";

  // The second half starts afresh. ResetGlobals clears gPatchUninstallFolder, so no answer from
  // the first run carries over; the patch is a local and stays as it is.
  TearDown();
  SetUp();
  AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
  ASSERT_TRUE(tree_.AddFile("Uninstall/Uninstall.exe", "uninstaller"));
  // The symbol holds the registry key and the value name with a slash between them, matching the
  // two arguments saved below.
  gProductSymbols.AddSymbol("BaseUninstallRegistryKey", "Duskhaven Uninstall/UninstallPath");
  ASSERT_TRUE(
      VRegSaveString("Duskhaven Uninstall", "UninstallPath", kVRegRootLocalMachine, tree_.Path("Uninstall").c_str()));
  const std::string script = Generate(patch);
  // The symbol and the registry value are not part of the fixture's tree, so they are removed
  // before the checks, whatever those find.
  gProductSymbols.Clear();
  EXPECT_TRUE(VRegDeleteValue("Duskhaven Uninstall", "UninstallPath", kVRegRootLocalMachine));
  // The list names just "Uninstall.exe"; the recorded folder is put in front, for the source and
  // the target alike.
  EXPECT_EQ(LinesWith(script, "Patches\\Uninstall.ptc\" to=\"@TREE@"),
            std::vector<std::string>{"    <repack_into type=\"file\" conflict=\"replace\"><repack type=\"patch\" "
                                     "input0=\"@TREE@\\Uninstall\\Uninstall.exe\" input1=\"Patches\\Uninstall.ptc\" "
                                     "to=\"@TREE@\\Uninstall\\Uninstall.exe\" size=\"0?\" /></repack_into>"});
}

// The fonts are blanked only for a patch whose signature was verified at start-up.
TEST_F(PatchScriptGeneration, FontsBlankedOnlyBehindAVerifiedSignature) {
  for (PatchSignature signature : {PatchSignature::kUnverified, PatchSignature::kVerified}) {
    TearDown();
    SetUp();
    AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
    const std::string fonts = "Game/Data/enUS/locale-enUS.VRK";
    // AddCommonGame made this archive without files, so it is written again with a font in it for
    // the command to act on.
    ASSERT_TRUE(tree_.AddArchive(fonts, {{"Fonts\\FZBWJW.TTF", std::string(4096, 'F')}}));
    // The bytes of the whole archive, so a change anywhere in it is seen.
    const std::string before = ReadText(tree_.Path(fonts));
    Patch patch = GluePatch();
    patch.commands = "FixFonts\r\n";
    Result result;
    Generate(patch, result, signature);
    // An unverified patch is no error: its script is generated, and just the fonts are left alone.
    EXPECT_FALSE(result.IsError()) << result.message;
    if (signature == PatchSignature::kVerified) {
      EXPECT_NE(ReadText(tree_.Path(fonts)), before);
    } else {
      EXPECT_EQ(ReadText(tree_.Path(fonts)), before);
    }
  }
}

TEST_F(PatchScriptGeneration, IntoTheTemporaryDataFolder) {
  AddCommonGame({{"Interface\\Glue.xml", "glue 1"}});
  ASSERT_TRUE(tree_.AddArchive(kInternalArchive, GluePatch().ArchiveFiles()));
  VRKArchive internal;
  ASSERT_FALSE(internal.Open(tree_.Path(kInternalArchive).c_str(), kStartupArchivePriority).IsError());
  ASSERT_TRUE(GetTemporaryDataFolder().created);
  // The folder's path ends in a separator, so the file name is appended directly.
  const std::string output = ToPosixPath(GetTemporaryDataFolder().path) + kPatchScriptFileName;
  Result result;
  // This form takes no output path and chooses the temporary data folder itself.
  GeneratePatchScript(result, internal, PatchSignature::kVerified);
  EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
  const std::string script = ReadText(output);
  // rfind from position 0 can match only at the start, so this tests the script's beginning.
  EXPECT_EQ(script.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<install>\r\n", 0), 0u);
  // "</install>" has 10 characters and CR LF adds 2, hence 12.
  EXPECT_EQ(script.substr(script.size() - 12), "</install>\r\n");
  // The file goes first, because rmdir needs an empty folder.
  std::remove(output.c_str());
  rmdir(ToPosixPath(GetTemporaryDataFolder().path).c_str());
}

}  // namespace
