// The temporary data folder, the lookup of installer files in their four places, the
// filename-case warning, the unpack path and the reopening of the internal archive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "Installer/tables/TablesTesting.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempDir.h"
#include "app/FrontEnd.h"
#include "app/OpticalVolumesTesting.h"
#include "app/ProductSymbolTable.h"
#include "app/ScriptedFrontEnd.h"
#include "app/ShellServices.h"
#include "app/StartupState.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/VRKArchive.h"
#include "base/VRKFile.h"
#include "System/Memory/Buffers.h"
#include "tables/InstallerFiles.h"
#include "tables/InstallerFilesTesting.h"
#include "tables/InternalArchive.h"
#include "tables/TemporaryDataFolder.h"

namespace {

using Arguments = std::vector<std::optional<std::string>>;
using TablesTesting::ArchiveEntry;
using TablesTesting::MakeArchive;

// The trailing blank belongs to the name. The number follows directly after it.
constexpr const char* kFolderName = "Quorvane Installer Temporary Data - ";

// The calls are copied in the order they were made, so the result stays valid after the front
// end's record is cleared.
std::vector<ScriptedFrontEnd::Call> CallsOf(const ScriptedFrontEnd& frontEnd, ScriptedFrontEnd::Kind kind) {
  std::vector<ScriptedFrontEnd::Call> calls;
  for (const ScriptedFrontEnd::Call& call : frontEnd.Calls())
    if (call.kind == kind) calls.push_back(call);
  return calls;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a link to a folder is not reported as a folder. A path that
  // can't be read gives 0, which fails both the type and the permission check.
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

TEST(TemporaryDataFolder, IsMadeOnceInThePrivateRoot) {
  const TemporaryDataFolder& folder = GetTemporaryDataFolder();
  ASSERT_TRUE(folder.created) << folder.result.message;
  // The same address means the folder was made on the first call and is remembered from then on.
  EXPECT_EQ(&GetTemporaryDataFolder(), &folder);
  const std::string expectedStart = ToInternalPath(TablesTesting::PrivateRootEnvironment::Root()) + "\\" + kFolderName;
  ASSERT_EQ(folder.path.compare(0, expectedStart.size(), expectedStart), 0) << folder.path;
  // Eight lower-case hexadecimal digits and one trailing backslash.
  const std::string number = folder.path.substr(expectedStart.size());
  // Eight digits plus the backslash make nine characters. The first one that is not a lower-case
  // hexadecimal digit must therefore stand at index 8.
  ASSERT_EQ(number.size(), 9u) << number;
  EXPECT_EQ(number.find_first_not_of("0123456789abcdef"), 8u);
  EXPECT_EQ(number.back(), '\\');
  const mode_t mode = ModeOf(ToPosixPath(folder.path));
  EXPECT_TRUE(S_ISDIR(mode));
  // The mask keeps the permission bits: full access for the owner and none for group or others.
  EXPECT_EQ(mode & 0777, 0700u);
}

TEST(TemporaryDataFolder, AnExistingNameIsNeverReused) {
  TempDir root;
  const std::string taken = root / (std::string(kFolderName) + "0badf00d");
  // A folder someone left with a file in it, and a link to a folder elsewhere.
  ASSERT_TRUE(TestFiles::MakeDirectories(taken));
  ASSERT_TRUE(TestFiles::Write(taken + "/planted.html", "planted"));
  TempDir elsewhere;
  const std::string linked = root / (std::string(kFolderName) + "0000beef");
  ASSERT_EQ(symlink(elsewhere.Path().c_str(), linked.c_str()), 0);

  // The number is the first one tried: 0x0badf00d gives a name ending in "0badf00d", which is
  // taken, so another has to be found. 0x0000beef checks the same for the link and relies on the
  // zeros that pad the number to eight digits.
  for (u32 number : {0x0badf00du, 0x0000beefu}) {
    SCOPED_TRACE(number);
    const TemporaryDataFolder made = CreateTemporaryDataFolder(root.Path().c_str(), number);
    ASSERT_TRUE(made.created) << made.result.message;
    const std::string path = ToPosixPath(made.path);
    EXPECT_NE(path, taken + "/");
    EXPECT_NE(path, linked + "/");
    // The compared length includes the slash after the root, so a sibling whose name merely starts
    // like the root would not pass.
    EXPECT_EQ(path.compare(0, root.Path().size() + 1, root.Path() + "/"), 0) << path;
    EXPECT_EQ(TestFiles::ListNames(path), "");
  }
  EXPECT_EQ(TestFiles::ListNames(taken), "planted.html");
  // If the link had been accepted as the folder, files would land here, outside the root.
  EXPECT_EQ(TestFiles::ListNames(elsewhere.Path()), "");
}

TEST(TemporaryDataFolder, FailingToMakeItIsAnError) {
  TempDir dir;
  // The root is not created on demand: a missing one is an error, and the message gives the full
  // name that was tried, with the number 1 written as "00000001".
  const TemporaryDataFolder missingRoot = CreateTemporaryDataFolder((dir / "missing").c_str(), 1);
  EXPECT_FALSE(missingRoot.created);
  EXPECT_EQ(missingRoot.path, "");
  EXPECT_EQ(missingRoot.result.severity, Result::ERROR);
  EXPECT_EQ(missingRoot.result.message, "<CouldntCreateFolder" + dir.Path() + "/missing/" + kFolderName +
                                            "00000001/> <ContactTechSupport> (GetTemporaryDataFolder)");

  // A private folder that others may write to is refused, and so is the folder in it.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  ScopedEnvironment environment;
  environment.Set("XDG_RUNTIME_DIR", dir.Path());
  // MakeTemporaryDataFolder is called directly because GetTemporaryDataFolder would answer the
  // folder it already made and not look at the changed environment.
  const TemporaryDataFolder shared = MakeTemporaryDataFolder();
  EXPECT_FALSE(shared.created);
  EXPECT_EQ(shared.path, "");
  // No root was accepted, so there is no full path to name and the message says "<temporary data>"
  // instead.
  EXPECT_EQ(shared.result.message,
            "<CouldntCreateFolder<temporary data>> <ContactTechSupport> (GetTemporaryDataFolder)");
  EXPECT_EQ(TestFiles::ListNames(dir.Path()), "");
}

// LocateInstallerFile depends on global state: the installer folder, the front end and whether
// case warnings are skipped. The fixture sets all three before a test and puts them back
// afterwards.
class InstallerFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    ASSERT_TRUE(GetTemporaryDataFolder().created);
    savedInstallerFolder_ = gInstallerFolder;
    gInstallerFolder = dir_ / "installer/";
    temporary_ = ToPosixPath(GetTemporaryDataFolder().path);
    language_ = InstallerGetLanguage();
    // With an empty language name the language places and the plain ones would be the same files,
    // and the order of the lookup could not be told apart.
    ASSERT_FALSE(language_.empty());
    SetFrontEnd(&frontEnd_);
    // Skipping warnings outlasts the call in which the user chose it, so it is undone both before
    // and after each test.
    ResumeFilenameCaseWarningsForTesting();
  }
  void TearDown() override {
    // The front end is a member of the fixture, so the global pointer has to be dropped before the
    // fixture is destroyed.
    SetFrontEnd(nullptr);
    gInstallerFolder = savedInstallerFolder_;
    ResumeFilenameCaseWarningsForTesting();
    RemoveFromTemporary(language_);
  }
  // Removes one entry below the shared temporary folder and leaves the folder itself. The quotes
  // are needed for the blanks in its path.
  void RemoveFromTemporary(const std::string& name) {
    std::string output;
    TablesTesting::Run("rm -rf '" + temporary_ + name + "'", &output);
  }
  std::vector<ScriptedFrontEnd::Call> MessageWindows() {
    return CallsOf(frontEnd_, ScriptedFrontEnd::Kind::kMessageWindow);
  }

  TempDir dir_;
  ScriptedFrontEnd frontEnd_;
  std::string savedInstallerFolder_;
  std::string temporary_;  // slash form, trailing '/'
  std::string language_;
};

TEST_F(InstallerFilesTest, FourPlacesInOrderThenTheNameItself) {
  // The installer folder comes before the temporary one, and in each of them the language folder
  // comes before the plain one.
  const std::string places[] = {
      dir_ / "installer/" + language_ + "/Audio/Done.wav",
      dir_ / "installer/Audio/Done.wav",
      temporary_ + language_ + "/Audio/Done.wav",
      temporary_ + "Audio/Done.wav",
  };
  for (const std::string& place : places) {
    ASSERT_TRUE(TestFiles::MakeDirectories(place.substr(0, place.rfind('/'))));
    ASSERT_TRUE(TestFiles::Write(place, place));
  }
  // Each found place is removed in turn, uncovering the next; a folder of the name does
  // not count as the file.
  for (const std::string& place : places) {
    EXPECT_EQ(LocateInstallerFile("Audio\\Done.wav"), place);
    ASSERT_EQ(unlink(place.c_str()), 0);
    ASSERT_TRUE(TestFiles::MakeDirectories(place));
  }
  // All four places now hold folders of that name. When nothing is found the name comes back
  // exactly as asked, backslash included, so the result alone does not promise that a file exists.
  EXPECT_EQ(LocateInstallerFile("Audio\\Done.wav"), "Audio\\Done.wav");
  EXPECT_EQ(LocateInstallerFile("Missing.html"), "Missing.html");
  // TearDown removes only the language folder, so the plain Audio folder has to go here or later
  // tests would find it in the shared temporary folder.
  RemoveFromTemporary("Audio");
  EXPECT_TRUE(MessageWindows().empty());
}

TEST_F(InstallerFilesTest, ANameThatDiffersInCaseWarnsUntilTheUserSkipsWarnings) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "installer/" + language_ + "/Audio"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "installer/" + language_ + "/EULA.html", "eula"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "installer/" + language_ + "/Audio/Done.wav", "wav"));

  // Spelled right: no warning.
  EXPECT_EQ(LocateInstallerFile("EULA.html"), dir_ / "installer/" + language_ + "/EULA.html");
  EXPECT_EQ(LocateInstallerFile("Audio\\Done.wav"), dir_ / "installer/" + language_ + "/Audio/Done.wav");
  EXPECT_TRUE(MessageWindows().empty());

  struct Case {
    const char* name;
    const char* actual;  // internal form, as the warning shows it
  };
  // The second name differs both in its folder and in its file. The warning gives the real
  // spelling of the whole path below the language folder.
  const Case cases[] = {{"eula.html", "EULA.html"}, {"audio\\done.WAV", "Audio\\Done.wav"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the window of the previous case would be counted too, and the check for exactly
    // one would fail.
    frontEnd_.ClearCalls();
    // The file is still found, spelled as asked.
    EXPECT_EQ(LocateInstallerFile(c.name), ToPosixPath(dir_ / "installer/" + language_ + "/" + c.name));
    const std::vector<ScriptedFrontEnd::Call> windows = MessageWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].arguments, (Arguments{"<UnableToLoadData>", "<OK>", "Skip Warnings"}));
    ASSERT_EQ(windows[0].results.size(), 1u);
    EXPECT_EQ(windows[0].results[0].severity, Result::WARNING);
    EXPECT_EQ(windows[0].results[0].message,
              std::string("A problem with filename case has been detected. The data references a file named \"") +
                  c.name + "\", but the actual filename is \"" + c.actual + "\".");
  }

  frontEnd_.ClearCalls();
  // The answer 2 picks "Skip Warnings". That first lookup still shows its window, and the count
  // then has to stay at 1 for the same name and also for a different one.
  frontEnd_.AnswerMessageWindow(2);
  LocateInstallerFile("eula.html");
  EXPECT_EQ(MessageWindows().size(), 1u);
  EXPECT_EQ(LocateInstallerFile("eula.html"), ToPosixPath(dir_ / "installer/" + language_ + "/eula.html"));
  LocateInstallerFile("audio\\done.wav");
  EXPECT_EQ(MessageWindows().size(), 1u);
}

TEST_F(InstallerFilesTest, UnpackPathPrefersTheLanguageFolder) {
  // Each file is present in one place only: Localization.xml in the language folder,
  // ProductData.xml directly under Unpack.
  const std::string path = MakeArchive(
      dir_, "data.vrk",
      {{"InstallCD\\Unpack\\" + language_ + "\\Localization.xml", "x"}, {"InstallCD\\Unpack\\ProductData.xml", "x"}});
  VRKArchive archive;
  ASSERT_FALSE(archive.Open(path.c_str(), 0).IsError());
  EXPECT_EQ(GetUnpackPath(archive.GetHandle(), "Localization.xml"),
            "InstallCD\\Unpack\\" + language_ + "\\Localization.xml");
  EXPECT_EQ(GetUnpackPath(archive.GetHandle(), "ProductData.xml"), "InstallCD\\Unpack\\ProductData.xml");
  // A name found in neither place still gives the plain path, so the caller learns that it is
  // missing when it reads the file.
  EXPECT_EQ(GetUnpackPath(archive.GetHandle(), "Missing.xml"), "InstallCD\\Unpack\\Missing.xml");
}

// The internal archive: by the script symbol, or by the product table's place for it:
// beside the bootstrap path, on a mounted disc, on the disc the user is asked for.
class InternalArchiveTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    // "bundle" plays the folder beside the bootstrap path, the two under "mnt" play mounted discs,
    // and "inserted" plays a disc that is not in the mount table.
    for (const char* folder : {"bundle", "mnt/INSTALL", "mnt/OTHER", "dev", "by-label", "inserted"})
      ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / folder));
    ASSERT_TRUE(TestFiles::Write(dir_ / "dev/sr0", ""));
    ASSERT_TRUE(TestFiles::Write(dir_ / "dev/sr1", ""));
    savedBootstrap_ = gBootstrapPath;
    gBootstrapPath = ToInternalPath(dir_ / "bundle/");
    // The lines have the layout of Linux's mountinfo: mount and parent id, device number, root,
    // mount point, options, then after the dash the file system type, the source and its options.
    // The "/" operator binds tighter than "+", so each path is joined before the text is put
    // together.
    mountInfo_ = "40 22 11:0 / " + dir_ / "mnt/INSTALL" + " ro - iso9660 " + dir_ / "dev/sr0" + " ro\n" +
                 "41 22 11:1 / " + dir_ / "mnt/OTHER" + " ro - iso9660 " + dir_ / "dev/sr1" + " ro\n";
    SetFrontEnd(&frontEnd_);
  }
  void TearDown() override {
    SetFrontEnd(nullptr);
    gBootstrapPath = savedBootstrap_;
    // The product table decides before the script symbol does, so a leftover entry would change
    // which archive the next test opens.
    gProductSymbols.Clear();
    gScriptSymbols.Clear();
  }
  // An archive whose one file tells where it was opened from.
  void PlaceArchive(const std::string& folder) {
    // The archive is built under a numbered name, such as "data 0.vrk" for the first, and then
    // moved to "data.vrk" in its folder. This way several places can each have a file of the same
    // name.
    const std::string name = "data " + std::to_string(placed_++) + ".vrk";
    const std::string made = MakeArchive(dir_, name.c_str(), {{"where.txt", folder}});
    ASSERT_EQ(rename(made.c_str(), (dir_ / folder + "/data.vrk").c_str()), 0);
  }
  std::string OpenedFrom(VRKArchive& archive) {
    ByteBuffer where;
    // A failed read gives a text that matches no folder, so the comparison in the test fails and
    // shows the reason.
    if (VRKFile::ReadFile("where.txt", archive.GetHandle(), where).IsError()) return "<unreadable>";
    return std::string(reinterpret_cast<const char*>(where.Data()), where.Size());
  }
  std::vector<ScriptedFrontEnd::Call> DiscRequests() {
    return CallsOf(frontEnd_, ScriptedFrontEnd::Kind::kDiscRequest);
  }

  TempDir dir_;
  ScriptedFrontEnd frontEnd_;
  std::string savedBootstrap_;
  std::string mountInfo_;
  int placed_ = 0;
};

TEST_F(InternalArchiveTest, ByTheScriptSymbolAtItsPriority) {
  PlaceArchive("bundle");
  gScriptSymbols.AddSymbol("InternalArchive", (dir_ / "bundle/data.vrk").c_str());
  VRKArchive archive;
  const Result opened = OpenInternalArchive(archive);
  ASSERT_EQ(opened.severity, Result::SUCCESS) << opened.message;
  EXPECT_EQ(OpenedFrom(archive), "bundle");
  i32 priority = 0;
  // The priority is read back from the archive layer, so the test sees the value really in effect.
  ASSERT_TRUE(VFileGetArchivePriority(archive.GetHandle(), &priority));
  EXPECT_EQ(priority, kInternalArchivePriority);

  VRKArchive missing;
  // This replaces the symbol while the first archive is still open. The failed open must leave the
  // second object closed.
  gScriptSymbols.AddSymbol("InternalArchive", (dir_ / "nowhere.vrk").c_str());
  EXPECT_EQ(OpenInternalArchive(missing).severity, Result::ERROR);
  EXPECT_FALSE(missing.IsOpen());
}

TEST_F(InternalArchiveTest, ByTheProductTablesPlaceBesideTheBundleOnADiscOrOnTheDiscAskedFor) {
  // The discs are looked up in this table and not on the machine that runs the tests. The label
  // folder is empty and so are the device files, which leaves the mount folder's name to identify
  // a disc.
  const ScopedMountTable table(mountInfo_, dir_ / "by-label");
  // The value has three parts between colons: the disc's name for the user, its volume name and
  // the file on it. The disc request below receives them as "INSTALL", "data.vrk" and "Disc 1".
  gProductSymbols.AddSymbol("MacOS_InstallerData", "Disc 1:INSTALL:data.vrk");
  // The script symbol is not used when the product table names the place.
  gScriptSymbols.AddSymbol("InternalArchive", (dir_ / "nowhere.vrk").c_str());
  // Nothing but the answer to the disc request leads to this folder, so the first attempt can't
  // find the archive by itself.
  PlaceArchive("inserted");

  // Nowhere yet: the user is asked for the disc and cancels.
  VRKArchive archive;
  // No answer has been set, and the scripted front end then cancels. That is not an error, so the
  // result carries no message to show.
  const Result cancelled = OpenInternalArchive(archive);
  EXPECT_EQ(cancelled.severity, Result::CANCEL);
  EXPECT_EQ(cancelled.message, "");
  EXPECT_FALSE(archive.IsOpen());
  ASSERT_EQ(DiscRequests().size(), 1u);
  EXPECT_EQ(DiscRequests()[0].arguments, (Arguments{"INSTALL", "data.vrk", "Disc 1"}));

  // The user inserts it: the root the request answers.
  frontEnd_.ClearCalls();
  // The answer is a folder in backslash form with its trailing separator. The file name from the
  // product table is looked up below it.
  frontEnd_.AnswerDiscRequest(ToInternalPath(dir_ / "inserted/"));
  Result opened = OpenInternalArchive(archive);
  ASSERT_EQ(opened.severity, Result::SUCCESS) << opened.message;
  EXPECT_EQ(OpenedFrom(archive), "inserted");
  EXPECT_EQ(DiscRequests().size(), 1u);
  // The same object is opened again for the next place, so it has to be closed first.
  archive.Close();

  // On a mounted disc of that volume name (the other disc has it too, under another name).
  frontEnd_.ClearCalls();
  PlaceArchive("mnt/OTHER");
  PlaceArchive("mnt/INSTALL");
  opened = OpenInternalArchive(archive);
  ASSERT_EQ(opened.severity, Result::SUCCESS) << opened.message;
  EXPECT_EQ(OpenedFrom(archive), "mnt/INSTALL");
  // The archive in "inserted" still exists. Without a request it can't have been used, so mounted
  // discs are tried before the user is asked.
  EXPECT_TRUE(DiscRequests().empty());
  archive.Close();

  // Beside the bootstrap path first of all.
  PlaceArchive("bundle");
  opened = OpenInternalArchive(archive);
  ASSERT_EQ(opened.severity, Result::SUCCESS) << opened.message;
  EXPECT_EQ(OpenedFrom(archive), "bundle");
  EXPECT_TRUE(DiscRequests().empty());
}

}  // namespace
