// Planning: what each declaration makes of what the disk and the earlier declarations
// hold, and the texts it answers with (the message table is empty, so "{Name}" shows as
// "<Name>").
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "PlanTesting.h"

namespace {

using S = ConflictManager::State;

// What a case finds on disk before anything is declared. A kReadOnlyFile is laid out exactly like
// a kFile; the difference comes later, when the test loops report its name as read-only through
// CommitFaultLayer.
enum class Disk { kNothing, kFile, kReadOnlyFile, kFolder, kFolderWithFile };

// Expands the placeholders of an expected message. With the name "case14",
// "<Folder$NAlreadyExists>" becomes "<Foldercase14AlreadyExists>". Each search starts again from
// the beginning of the text, so the path must not contain "$P" nor the name "$N", or the loop
// would never end.
std::string Filled(std::string text, const std::string& path, const std::string& name) {
  for (size_t at; (at = text.find("$P")) != std::string::npos;) text.replace(at, 2, path);
  for (size_t at; (at = text.find("$N")) != std::string::npos;) text.replace(at, 2, name);
  return text;
}

class ConflictPlanningTest : public PlanTest {
 protected:
  // Puts one starting situation on disk under the given name. For kFolderWithFile only the inner
  // file is asked for, and the folder comes into being as its parent.
  void Prepare(Disk disk, const std::string& name) {
    switch (disk) {
      case Disk::kNothing:
        break;
      case Disk::kReadOnlyFile:
      case Disk::kFile:
        MakeFile(name);
        break;
      case Disk::kFolderWithFile:
        MakeFile(name + "/inside.txt");
        break;
      case Disk::kFolder:
        MakeFolder(name);
        break;
    }
  }
};

// One row of the AddFile table. The loop turns the row's position into the name "case0", "case1"
// and so on, so rows share the manager and the directory but never a path.
struct AddFileCase {
  const char* title;
  Disk disk;
  std::function<void(ConflictManager&, const std::string&)> before;  // earlier in the same pass
  // The text handed to ConflictResolution::Parse. Whatever follows the slash replaces the standard
  // message: "warn/Keep {Thing} 100%s safe" is expected back as "Keep <Thing> 100%s safe", with
  // the name in braces looked up and the percent sign left alone.
  const char* resolution;
  // The state expected in pass 1 after the call, checked for refused declarations too. An existing
  // file moves to fileWillBeReplacedByFile even when the answer is an error, while an existing
  // folder stays folderIsHere.
  u32 state;
  int severity;
  const char* message;  // $P the path in slash form, $N its last component
};

// Runs AddFile over the combinations of disk content, earlier declaration and resolution. The
// resolution matters only when something is in the way: all four kinds succeed silently for a new
// file. With a read-only file, replace and warn answer with the read-only error, but
// already_installed and overlay_folders still answer with their own.
TEST_F(ConflictPlanningTest, AddFileMovesEachStateAlongItsTransitionWithItsText) {
  const auto none = [](ConflictManager&, const std::string&) {};
  const AddFileCase cases[] = {
      {"a new file", Disk::kNothing, none, "replace", S::fileWillBeCreated, Result::SUCCESS, ""},
      {"a new file, warn", Disk::kNothing, none, "warn", S::fileWillBeCreated, Result::SUCCESS, ""},
      {"a new file, already_installed", Disk::kNothing, none, "already_installed", S::fileWillBeCreated,
       Result::SUCCESS, ""},
      {"a new file, overlay_folders", Disk::kNothing, none, "overlay_folders", S::fileWillBeCreated, Result::SUCCESS,
       ""},
      {"an existing file, replace", Disk::kFile, none, "replace", S::fileWillBeReplacedByFile, Result::SUCCESS, ""},
      {"an existing file, warn", Disk::kFile, none, "warn", S::fileWillBeReplacedByFile, Result::WARNING,
       "<File$PWillBeOverwritten>"},
      {"an existing file, warn with the script's text", Disk::kFile, none, "warn/Keep {Thing} 100%s safe",
       S::fileWillBeReplacedByFile, Result::WARNING, "Keep <Thing> 100%s safe"},
      {"an existing file, already_installed", Disk::kFile, none, "already_installed", S::fileWillBeReplacedByFile,
       Result::ERROR, "<Quorvane UpdaterAlreadyInstalled>"},
      {"an existing file, already_installed with the script's text", Disk::kFile, none,
       "already_installed/Patch %n%s applied", S::fileWillBeReplacedByFile, Result::ERROR, "Patch %n%s applied"},
      {"an existing file, overlay_folders", Disk::kFile, none, "overlay_folders", S::fileWillBeReplacedByFile,
       Result::ERROR,
       "Folder-overlay isn't a valid file conflict resolution strategy. <ContactTechSupport> "
       "(ConflictResolution::ReplaceFile)"},
      {"a read-only file, replace", Disk::kReadOnlyFile, none, "replace", S::fileWillBeReplacedByFile, Result::ERROR,
       "<File$PIsReadOnly>"},
      {"a read-only file, warn", Disk::kReadOnlyFile, none, "warn", S::fileWillBeReplacedByFile, Result::ERROR,
       "<File$PIsReadOnly>"},
      {"a read-only file, already_installed", Disk::kReadOnlyFile, none, "already_installed",
       S::fileWillBeReplacedByFile, Result::ERROR, "<Quorvane UpdaterAlreadyInstalled>"},
      {"a read-only file, overlay_folders", Disk::kReadOnlyFile, none, "overlay_folders", S::fileWillBeReplacedByFile,
       Result::ERROR,
       "Folder-overlay isn't a valid file conflict resolution strategy. <ContactTechSupport> "
       "(ConflictResolution::ReplaceFile)"},
      {"an existing folder", Disk::kFolder, none, "replace", S::folderIsHere, Result::ERROR,
       "<CouldntCreateFile$P> <Folder$NAlreadyExists> (ConflictManager::AddFile)"},
      {"a file the pass deletes", Disk::kFile,
       [](ConflictManager& cm, const std::string& path) { EXPECT_FALSE(cm.DeleteFile(1, path.c_str()).IsError()); },
       "warn", S::fileWillBeReplacedByFile, Result::SUCCESS, ""},
      {"a folder the pass deletes", Disk::kFolderWithFile,
       [](ConflictManager& cm, const std::string& path) { EXPECT_FALSE(cm.DeleteFolder(1, path.c_str()).IsError()); },
       "replace", S::folderWillBeReplacedByFile, Result::SUCCESS, ""},
      {"a file the pass creates already", Disk::kNothing,
       [](ConflictManager& cm, const std::string& path) {
         // Declaring the same file twice in one pass is allowed: the second AddFile finds
         // fileWillBeCreated, leaves it so and reports nothing.
         EXPECT_FALSE(cm.AddFile(1, path.c_str(), nullptr, nullptr, false).IsError());
       },
       "replace", S::fileWillBeCreated, Result::SUCCESS, ""},
  };
  // The disk is read once per folder, as the install found it: every case is laid out first.
  for (u32 i = 0; i < std::size(cases); ++i) Prepare(cases[i].disk, "case" + std::to_string(i));
  // Counts in step with the loop that laid out the disk, so each row meets the content prepared
  // for it. Skipping a row in one loop only would shift all the later ones.
  u32 index = 0;
  for (const AddFileCase& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string name = "case" + std::to_string(index++);
    // Set for this row alone and replaced at the end of the loop body, so that the next row starts
    // without this name being reported as read-only.
    if (c.disk == Disk::kReadOnlyFile) CommitFaultLayer::ReportReadOnly(name);
    // Runs in pass 1, as the tested call does, so AddFile sees the planned state and not just the
    // disk. After DeleteFile the file is already on its way out, which is why "warn" then has
    // nothing to warn about.
    c.before(cm_, P(name));
    ConflictResolution resolution;
    ASSERT_FALSE(ConflictResolution::Parse(resolution, c.resolution).IsError());
    const Result result = cm_.AddFile(1, P(name).c_str(), nullptr, &resolution, false);
    EXPECT_EQ(result.severity, c.severity);
    EXPECT_EQ(result.message, Filled(c.message, Slash(name), name));
    EXPECT_EQ(StateOf(1, name), c.state);
    CommitFaultLayer::ReportReadOnly("");
  }
}

// Pass 0 stands for no pass at all. The path is a valid absolute one, so the refusal can come only
// from the pass number, and each text ends with the method that refused.
TEST_F(ConflictPlanningTest, FileOperationsOutsideAnyPassAreRefused) {
  const std::string path = P("x");
  EXPECT_EQ(cm_.AddFile(0, path.c_str(), nullptr, nullptr, false).message,
            "File operations must be wrapped inside a <pass> block. (ConflictManager::AddFile)");
  EXPECT_EQ(cm_.AddFolder(0, path.c_str(), nullptr, nullptr, false).message,
            "File operations must be wrapped inside a <pass> block. (ConflictManager::AddFolder)");
  EXPECT_EQ(cm_.DeleteFile(0, path.c_str()).message,
            "File operations must be wrapped inside a <pass> block. (ConflictManager::DeleteFile)");
  EXPECT_EQ(cm_.DeleteFolder(0, path.c_str()).message,
            "File operations must be wrapped inside a <pass> block. (ConflictManager::DeleteFolder)");
  // The refusal comes before anything is recorded, so the four calls leave no object behind.
  EXPECT_TRUE(cm_.Objects().empty());
}

// Declares a file under one spelling, deletes it under a second and queries it under a third. Only
// if all three lead to the same record can the delete clash with the creation.
TEST_F(ConflictPlanningTest, PathsMeetInOneRecordWhateverTheirSpelling) {
  MakeFolder("Data");
  ASSERT_FALSE(cm_.AddFile(1, P("Data/Patch.VRK").c_str(), nullptr, nullptr, false).IsError());
  // Other case, the other separator, ".", "..", doubled and trailing separators.
  const std::string spelling = ToInternalPath(dir_.Path()) + "\\DATA\\.\\sub\\..\\\\patch.vrk";
  // The message shows the path of the call being refused, folded and with forward slashes but in
  // its own letter case: "DATA/patch.vrk" and not "Data/Patch.VRK". The folder "sub" was never
  // made, so ".." is resolved on the text alone.
  EXPECT_EQ(cm_.DeleteFile(1, spelling.c_str()).message,
            "File \"" + Slash("DATA/patch.vrk") +
                "\" is being created and deleted in the same pass. <ContactTechSupport> (ConflictManager::DeleteFile)");
  // The answer 1 means a file. The refused delete has not disturbed the planned creation.
  EXPECT_EQ(cm_.GetStateAfterPass(1, (dir_.Path() + "/data//PATCH.vrk").c_str()), 1);
}

TEST_F(ConflictPlanningTest, DotDotMayNotClimbAboveTheRootOrOutOfTheInstallFolder) {
  MakeFolder("game/Data");
  // From here on, paths that begin inside "game" may not leave it through "..".
  gInstallerState.installFolder = P("game") + "\\";
  // The first ".." cancels "Data" and the second cancels "game", so the file would land beside the
  // install folder. The error quotes the path unfolded, so that the reader can see the ".." that
  // caused it.
  const Result out = cm_.AddFile(1, P("game/Data/../../elsewhere.txt").c_str(), nullptr, nullptr, false);
  EXPECT_EQ(out.severity, Result::ERROR);
  EXPECT_EQ(out.message, "The path \"" + Slash("game/Data/../../elsewhere.txt") +
                             "\" leads out of its folder with \"..\". <ContactTechSupport> (ConflictManager::AddFile)");
  // Leaving the folder on the way is enough to be refused, even though this path ends at the
  // install folder again.
  EXPECT_EQ(cm_.DeleteFolder(1, P("game/../game").c_str()).severity, Result::ERROR);
  EXPECT_EQ(cm_.GetWorkingPathForPath(1, P("game/..").c_str()), "");
  // Inside the folder ".." is folded; above the root it is refused wherever the path is.
  EXPECT_FALSE(cm_.AddFile(1, P("game/Data/../new.txt").c_str(), nullptr, nullptr, false).IsError());
  EXPECT_EQ(StateOf(1, "game/new.txt"), S::fileWillBeCreated);
  EXPECT_EQ(cm_.AddFile(1, "/../etc/passwd", nullptr, nullptr, false).severity, Result::ERROR);
  // A declaration needs an absolute path and gets an error without one, whereas the query below
  // hands a relative path back unchanged.
  EXPECT_EQ(cm_.AddFile(1, "relative/x", nullptr, nullptr, false).message,
            "<Filerelative/xNotFound> <ContactTechSupport> (IsAbsolutePath/path is not absolute)");
  EXPECT_EQ(cm_.GetWorkingPathBeforePass(1, "relative\\x"), "relative\\x");
}

// AddFile and AddFolder also plan the folders above their target. This walks that path into a file
// on disk, a file the same pass creates, and a file the same pass deletes; only the last one gives
// way.
TEST_F(ConflictPlanningTest, FoldersForAFileStopAtAFileInTheirWay) {
  MakeFile("plain");
  MakeFile("goes");
  // "plain" would have to be a folder to hold the new file. The error therefore names "plain", the
  // component that blocks the way, and not the file that was asked for.
  const Result blocked = cm_.AddFile(1, P("plain/inner.txt").c_str(), nullptr, nullptr, false);
  EXPECT_EQ(blocked.message,
            "<CouldntCreateFolder" + Slash("plain") + "> <FileplainAlreadyExists> (ConflictManager::CreateFoldersForPath)");
  ASSERT_FALSE(cm_.AddFile(1, P("new").c_str(), nullptr, nullptr, false).IsError());
  // Here the obstacle exists only in the plan: pass 1 already creates "new" as a file, so it can't
  // be a folder in the same pass, and the text differs from the one for a file on disk.
  EXPECT_EQ(cm_.AddFolder(1, P("new/deeper").c_str(), nullptr, nullptr, false).message,
            "<CouldntCreateFolder" + Slash("new") +
                "> <ContactTechSupport> (ConflictManager::CreateFoldersForPath/overlapping)");
  // A file that the pass deletes makes room for a folder.
  ASSERT_FALSE(cm_.DeleteFile(1, P("goes").c_str()).IsError());
  // The earlier DeleteFile has to come first. It turns "goes" into a file that will be removed,
  // which the folder creation may then change to fileWillBeReplacedByFolder.
  ASSERT_FALSE(cm_.AddFile(1, P("goes/inner.txt").c_str(), nullptr, nullptr, false).IsError());
  EXPECT_EQ(StateOf(1, "goes"), S::fileWillBeReplacedByFolder);
  EXPECT_EQ(StateOf(1, "goes/inner.txt"), S::fileWillBeCreated);
}

// One row of the deletion table, named by its position just like the AddFile rows.
struct DeleteCase {
  const char* title;
  Disk disk;
  bool folder;                                                         // DeleteFolder, else DeleteFile
  std::function<void(ConflictManager&, const std::string&)> before;  // earlier in the same pass
  u32 state;
  int severity;
  const char* message;
};

// Covers both deletions, including the wrong kind of object. Deleting what is missing is only a
// warning and leaves nothingIsHere, whereas a file taken for a folder, or the reverse, is an error
// that leaves the state untouched.
TEST_F(ConflictPlanningTest, DeleteFileAndDeleteFolderMoveEachStateWithItsText) {
  const auto none = [](ConflictManager&, const std::string&) {};
  // Puts a creation ahead of the deletion in the same pass. On an empty spot it gives
  // fileWillBeCreated, on an existing file fileWillBeReplacedByFile, and DeleteFile must refuse
  // both with the same text.
  const auto addFile = [](ConflictManager& cm, const std::string& path) {
    EXPECT_FALSE(cm.AddFile(1, path.c_str(), nullptr, nullptr, false).IsError());
  };
  const auto addFolder = [](ConflictManager& cm, const std::string& path) {
    EXPECT_FALSE(cm.AddFolder(1, path.c_str(), nullptr, nullptr, false).IsError());
  };
  const DeleteCase cases[] = {
      {"a file", Disk::kFile, false, none, S::fileWillBeRemoved, Result::SUCCESS, ""},
      {"a file twice", Disk::kFile, false,
       [](ConflictManager& cm, const std::string& path) { EXPECT_FALSE(cm.DeleteFile(1, path.c_str()).IsError()); },
       S::fileWillBeRemoved, Result::SUCCESS, ""},
      {"a missing file", Disk::kNothing, false, none, S::nothingIsHere, Result::WARNING,
       "<RequiredFile$PMissing> (ConflictManager::DeleteFile/missing)"},
      {"a file the pass creates", Disk::kNothing, false, addFile, S::fileWillBeCreated, Result::ERROR,
       "File \"$P\" is being created and deleted in the same pass. <ContactTechSupport> (ConflictManager::DeleteFile)"},
      {"a file the pass replaces", Disk::kFile, false, addFile, S::fileWillBeReplacedByFile, Result::ERROR,
       "File \"$P\" is being created and deleted in the same pass. <ContactTechSupport> (ConflictManager::DeleteFile)"},
      {"a folder as a file", Disk::kFolder, false, none, S::folderIsHere, Result::ERROR,
       "<RequiredFile$PMissing> (ConflictManager::DeleteFile/folder)"},
      {"a read-only file", Disk::kReadOnlyFile, false, none, S::fileIsHere, Result::ERROR,
       "<File$PIsReadOnly> (ConflictManager::DeleteFile)"},
      {"a folder", Disk::kFolderWithFile, true, none, S::folderWillBeRemoved, Result::SUCCESS, ""},
      {"a missing folder", Disk::kNothing, true, none, S::nothingIsHere, Result::WARNING,
       "<RequiredFolder$PMissing> <ContactTechSupport> (ConflictManager::DeleteFolder/missing)"},
      {"a file as a folder", Disk::kFile, true, none, S::fileIsHere, Result::ERROR,
       "<ErrorDeletingFolder$P> <File$NAlreadyExists> (ConflictManager::DeleteFolder/file)"},
      {"a folder the pass creates", Disk::kNothing, true, addFolder, S::folderWillBeCreated, Result::ERROR,
       "Folder \"$P\" is being created and deleted in the same pass. <ContactTechSupport> "
       "(ConflictManager::DeleteFolder)"},
      {"a folder that holds a file the pass writes", Disk::kFolder, true,
       [](ConflictManager& cm, const std::string& path) {
         // The file is planned inside the folder that is then deleted, so the clash shows up only
         // when DeleteFolder goes through the contents. The error names the inner file, yet the
         // folder itself has already moved to folderWillBeRemoved.
         EXPECT_FALSE(cm.AddFile(1, (path + "\\new.txt").c_str(), nullptr, nullptr, false).IsError());
       },
       S::folderWillBeRemoved, Result::ERROR,
       "File \"$P/new.txt\" is being created and deleted in the same pass. <ContactTechSupport> "
       "(ConflictManager::ResolveConflictsAgainstFolderContents)"},
  };
  for (u32 i = 0; i < std::size(cases); ++i) Prepare(cases[i].disk, "case" + std::to_string(i));
  u32 index = 0;
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string name = "case" + std::to_string(index++);
    // A read-only file keeps the state fileIsHere when its deletion is refused, unlike in AddFile,
    // where the state moves on despite the error.
    if (c.disk == Disk::kReadOnlyFile) CommitFaultLayer::ReportReadOnly(name);
    c.before(cm_, P(name));
    const Result result = c.folder ? cm_.DeleteFolder(1, P(name).c_str()) : cm_.DeleteFile(1, P(name).c_str());
    EXPECT_EQ(result.severity, c.severity);
    EXPECT_EQ(result.message, Filled(c.message, Slash(name), name));
    EXPECT_EQ(StateOf(1, name), c.state);
    CommitFaultLayer::ReportReadOnly("");
  }
}

// Deleting a folder must plan the removal of everything in it, but a symbolic link counts as an
// entry of its own. If the planning followed links, files outside the folder would be marked for
// removal.
TEST_F(ConflictPlanningTest, DeletingAFolderMarksWhatIsInsideAndNeverWhatALinkLeadsTo) {
  TempDir outside;
  ASSERT_TRUE(TestFiles::Write(outside / "precious.txt", "keep me"));
  MakeFile("Old/a.txt");
  MakeFile("Old/Sub/b.txt");
  // A link to a folder is recorded as a folder and the dangling one below as a file, since there
  // is no target to tell its kind. Both are marked for removal themselves.
  ASSERT_EQ(symlink(outside.Path().c_str(), (dir_ / "Old/elsewhere").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "missing").c_str(), (dir_ / "Old/dangling").c_str()), 0);
  // A second folder with its own link keeps the two checks apart: nothing behind "Old/elsewhere"
  // may be named before its deletion, whereas the file behind "Old2/link" is named on purpose.
  MakeFile("Old2/x");
  ASSERT_EQ(symlink(outside.Path().c_str(), (dir_ / "Old2/link").c_str()), 0);
  ASSERT_FALSE(cm_.DeleteFolder(1, P("Old").c_str()).IsError());
  EXPECT_EQ(StateOf(1, "Old"), S::folderWillBeRemoved);
  EXPECT_EQ(StateOf(1, "Old/a.txt"), S::fileWillBeRemoved);
  EXPECT_EQ(StateOf(1, "Old/Sub"), S::folderWillBeRemoved);
  EXPECT_EQ(StateOf(1, "Old/Sub/b.txt"), S::fileWillBeRemoved);
  EXPECT_EQ(StateOf(1, "Old/elsewhere"), S::folderWillBeRemoved);
  EXPECT_EQ(StateOf(1, "Old/dangling"), S::fileWillBeRemoved);
  std::string inside;
  // Objects() is keyed by the normalized path, so the key has to be built with MakePathKey before
  // counting. A count of 0 shows that the link was never looked into; a mere state query would not
  // be suitable, as it can make the path known.
  ASSERT_EQ(MakePathKey(P("Old/elsewhere/precious.txt").c_str(), "", inside), PathKeyStatus::kValid);
  EXPECT_EQ(cm_.Objects().count(inside), 0u);
  // Something the script names behind the link is known, yet not deleted with the folder.
  EXPECT_EQ(cm_.GetStateBeforePass(1, P("Old2/link/precious.txt").c_str()), 1);
  ASSERT_FALSE(cm_.DeleteFolder(1, P("Old2").c_str()).IsError());
  EXPECT_EQ(StateOf(1, "Old2/link/precious.txt"), S::fileIsHere);
}

// One row of the AddFolder table. The folder's own state and the fate of its contents are expected
// separately, because "replace" empties an existing folder without changing the folder's state.
struct AddFolderCase {
  const char* title;
  Disk disk;
  const char* resolution;
  u32 state;
  int insideAfter;  // what "inside.txt" holds after the pass (1 a file, 0 nothing); -1 when there is none
  int severity;
  const char* message;
};

// Only "replace" plans the removal of the contents, and it mentions the erasing only if there is
// something to erase: an empty folder gets the first half of the warning alone. With "warn",
// "already_installed" and "overlay_folders" the inner file is still there after the pass.
TEST_F(ConflictPlanningTest, AddFolderResolvesAgainstAnExistingFolderAndItsContents) {
  const AddFolderCase cases[] = {
      {"a new folder", Disk::kNothing, "replace", S::folderWillBeCreated, -1, Result::SUCCESS, ""},
      {"a new folder, already_installed", Disk::kNothing, "already_installed", S::folderWillBeCreated, -1,
       Result::SUCCESS, ""},
      {"an existing folder, replace", Disk::kFolderWithFile, "replace", S::folderIsHere, 0,
       Result::WARNING, "<Folder$PAlreadyExists> <FolderContentsWillBeErased>"},
      {"an empty existing folder, replace", Disk::kFolder, "replace", S::folderIsHere, -1, Result::WARNING,
       "<Folder$PAlreadyExists>"},
      {"an existing folder, replace with the script's text", Disk::kFolderWithFile, "replace/Old %s data goes",
       S::folderIsHere, 0, Result::WARNING, "Old %s data goes <FolderContentsWillBeErased>"},
      {"an existing folder, warn", Disk::kFolderWithFile, "warn", S::folderIsHere, 1, Result::WARNING,
       "<Folder$PAlreadyExists>"},
      {"an existing folder, already_installed", Disk::kFolderWithFile, "already_installed", S::folderIsHere,
       1, Result::ERROR, "<Quorvane UpdaterAlreadyInstalled>"},
      {"an existing folder, overlay_folders", Disk::kFolderWithFile, "overlay_folders", S::folderIsHere, 1,
       Result::SUCCESS, ""},
      {"a file in the way", Disk::kFile, "replace", S::fileIsHere, -1, Result::ERROR,
       "<CouldntCreateFolder$P> <File$NAlreadyExists> (ConflictManager::CreateFoldersForPath)"},
  };
  for (u32 i = 0; i < std::size(cases); ++i) Prepare(cases[i].disk, "case" + std::to_string(i));
  u32 index = 0;
  for (const AddFolderCase& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string name = "case" + std::to_string(index++);
    ConflictResolution resolution;
    ASSERT_FALSE(ConflictResolution::Parse(resolution, c.resolution).IsError());
    // The trailing separator is deliberate: the folder must end up in the same record that StateOf
    // finds below under the plain name.
    const Result result = cm_.AddFolder(1, (P(name) + "\\").c_str(), nullptr, &resolution, false);
    EXPECT_EQ(result.severity, c.severity);
    EXPECT_EQ(result.message, Filled(c.message, Slash(name), name));
    EXPECT_EQ(StateOf(1, name), c.state);
    // Only rows laid out as kFolderWithFile have an "inside.txt"; the others carry -1 and skip the
    // check.
    if (c.insideAfter >= 0) {
      EXPECT_EQ(cm_.GetStateAfterPass(1, P(name + "/inside.txt").c_str()), c.insideAfter);
    }
  }
}

// New content is planned under a working name beside the final one. The plain choice is the name
// plus ".temp"; if that is taken on disk or by an earlier pass of the same object, a random name
// with the same stem is used.
TEST_F(ConflictPlanningTest, WorkingNamesAvoidWhatIsBesideThemAndTheObjectsOwnEarlierNames) {
  MakeFile("taken");
  // This file belongs to someone else and must not be overwritten, so "taken" can't use
  // "taken.temp".
  MakeFile("taken.temp", "someone else's");
  ASSERT_FALSE(cm_.AddFile(1, P("fresh").c_str(), nullptr, nullptr, false).IsError());
  ASSERT_FALSE(cm_.AddFile(1, P("taken").c_str(), nullptr, nullptr, false).IsError());
  // Pass 1 already uses "fresh.temp" for this object, so pass 2 needs a different name to keep
  // both versions apart.
  ASSERT_FALSE(cm_.AddFile(2, P("fresh").c_str(), nullptr, nullptr, false).IsError());
  EXPECT_EQ(Record(1, "fresh").workingName, "fresh.temp");
  std::string stem;
  // The stem is compared only after IsRandomName has succeeded and filled it in, hence the && in
  // this order.
  EXPECT_TRUE(IsRandomName(Record(1, "taken").workingName, "temp", &stem) && stem == "taken")
      << Record(1, "taken").workingName;
  EXPECT_TRUE(IsRandomName(Record(2, "fresh").workingName, "temp", &stem) && stem == "fresh")
      << Record(2, "fresh").workingName;
  // The query is spelled in capitals, but the answer has the letter case of the declaration.
  EXPECT_EQ(cm_.GetWorkingPathForPath(1, P("FRESH").c_str()), P("fresh.temp"));
  // Before pass 2 the file is what pass 1 prepared, so the path is pass 1's working name. Before
  // pass 1 it is the final name, as the next check shows.
  EXPECT_EQ(cm_.GetWorkingPathBeforePass(2, P("fresh").c_str()), P("fresh.temp"));
  EXPECT_EQ(cm_.GetWorkingPathBeforePass(1, P("fresh").c_str()), P("fresh"));
  // A new folder's contents live inside its working name.
  ASSERT_FALSE(cm_.AddFile(1, P("NewDir/a.txt").c_str(), nullptr, nullptr, false).IsError());
  // "NewDir" is not on disk, so it gets a working name too and both components carry ".temp".
  EXPECT_EQ(cm_.GetWorkingPathForPath(1, P("NewDir/a.txt").c_str()), P("NewDir.temp\\a.txt.temp"));
}

TEST_F(ConflictPlanningTest, WorkingPathsLongerThan1023CharactersAreRefused) {
  // Existing folders, so that only the file's own name gets a working name.
  std::string folder;
  while (dir_.Path().size() + folder.size() + 201 < 1000) folder += std::string(200, 'd') + "/";
  MakeFolder(folder);
  // The loop above stops once the directory and folder together reach at least 799 characters, and
  // it never takes them past 999 from a shorter start. The remaining file name is then between 18
  // and 225 characters, short enough for one path component even with ".temp" added.
  const size_t base = (dir_ / folder).size();
  // The limit applies to the working path, which is five characters longer through ".temp". A
  // final path of 1018 gives 1023 and is accepted; 1019 gives 1024 and is refused, and so is 1023,
  // although the final path alone would fit.
  struct Case {
    size_t finalLength;
    int severity;
  } const cases[] = {{1018, Result::SUCCESS}, {1019, Result::ERROR}, {1023, Result::ERROR}, {1024, Result::ERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finalLength);
    const std::string name = std::string(c.finalLength - base, 'f');
    const Result result = cm_.AddFile(1, P(folder + name).c_str(), nullptr, nullptr, false);
    EXPECT_EQ(result.severity, c.severity);
    if (c.severity == Result::ERROR) {
      EXPECT_EQ(result.message, "<PathTooLong>");
    }
  }
}

// The folder and a chain of levels subfolders below it.
void MakeChain(const TempDir& dir, const std::string& top, int levels) {
  // With "fits" and 14 levels this builds fits/l0/l1 and so on down to l13, so the last
  // subfolder's number is one less than the level count.
  std::string path = top;
  for (int i = 0; i < levels; ++i) path += "/l" + std::to_string(i);
  ASSERT_TRUE(TestFiles::MakeDirectories(dir / path));
  // The slash operator binds tighter than the plus, so the text is appended to the full path
  // already joined with the directory.
  ASSERT_TRUE(TestFiles::Write(dir / path + "/leaf.txt", "leaf"));
}

// Both ways of erasing a folder are tried on the root: deleting it, and adding it with a
// resolution that clears existing contents. Each has its own refusal, and afterwards the root is
// still planned as a folder, which is the answer 2.
TEST_F(ConflictPlanningTest, AVolumesRootIsNeverErased) {
  EXPECT_EQ(cm_.DeleteFolder(1, "/").message, "<ErrorDeletingFolder> <ContactTechSupport> (ConflictManager::DeleteFolder/root)");
  EXPECT_EQ(cm_.AddFolder(1, "/", nullptr, &gReplaceResolution, false).message,
            "<ErrorDeletingFolder> <ContactTechSupport> (ConflictManager::ResolveConflictsAgainstFolderContents/root)");
  EXPECT_EQ(cm_.GetStateAfterPass(1, "/"), 2);
}

// The limit counts levels below the folder named: l0 to l13 are 14 levels and pass, and l14 in
// "deep" is the fifteenth. Going too deep is an error and not a silent stop, because a partial
// look would leave contents out of the plan.
TEST_F(ConflictPlanningTest, AFolderHasRoomFor14LevelsOfSubfoldersWhenItsContentsAreLookedInto) {
  MakeChain(dir_, "fits", 14);
  MakeChain(dir_, "deep", 15);
  EXPECT_FALSE(cm_.DeleteFolder(1, P("fits").c_str()).IsError());
  const Result tooDeep = cm_.DeleteFolder(1, P("deep").c_str());
  EXPECT_EQ(tooDeep.severity, Result::ERROR);
  EXPECT_NE(tooDeep.message.find("(ConflictManager::FindObjectsRecursive/too deep)"), std::string::npos);
  // The message must name the first folder that is too deep, so that the user can find it.
  EXPECT_NE(tooDeep.message.find("/l14>"), std::string::npos) << tooDeep.message;
  bool empty = true;
  // The emptiness query has the same depth limit and also fails instead of guessing. "fits" can be
  // answered, and as its deletion is planned, nothing is left in it.
  EXPECT_EQ(cm_.IsFolderEmptyAfterPass(1, P("deep").c_str(), empty).severity, Result::ERROR);
  EXPECT_FALSE(cm_.IsFolderEmptyAfterPass(1, P("fits").c_str(), empty).IsError());
  EXPECT_TRUE(empty);
}

// Asks about a folder whose contents change over three passes. State answers are 0 for nothing, 1
// for a file and 2 for a folder, and before or after a pass refers to the plan, whether or not
// anything has been carried out.
TEST_F(ConflictPlanningTest, QueriesAnswerPassByPass) {
  MakeFile("Data/old.txt");
  ASSERT_FALSE(cm_.AddFile(1, P("Data/new.txt").c_str(), nullptr, nullptr, false).IsError());
  ASSERT_FALSE(cm_.DeleteFile(2, P("Data/old.txt").c_str()).IsError());
  EXPECT_EQ(cm_.GetStateBeforePass(1, P("Data/new.txt").c_str()), 0);
  EXPECT_EQ(cm_.GetStateAfterPass(1, P("Data/new.txt").c_str()), 1);
  EXPECT_EQ(cm_.GetStateAfterPass(2, P("Data").c_str()), 2);
  EXPECT_EQ(cm_.GetStateAfterPass(2, P("Data/old.txt").c_str()), 0);
  // Pass 2 deletes the file, so seen from pass 1 a change is still to come, and seen from pass 2
  // there is none.
  EXPECT_TRUE(cm_.ChangesAfterPass(1, P("Data/old.txt").c_str()));
  EXPECT_FALSE(cm_.ChangesAfterPass(2, P("Data/old.txt").c_str()));
  // This query reports work done, not work planned: it stays false until CreateAllObjects has run,
  // and then becomes true only for pass 1, which declared the file.
  EXPECT_FALSE(cm_.FileWasCreated(1, P("Data/new.txt").c_str()));
  bool empty = true;
  ASSERT_FALSE(cm_.IsFolderEmptyAfterPass(2, P("Data").c_str(), empty).IsError());
  EXPECT_FALSE(empty);
  std::vector<Result> results;
  ASSERT_TRUE(cm_.CreateAllObjects(results));
  EXPECT_TRUE(cm_.FileWasCreated(1, P("Data/new.txt").c_str()));
  EXPECT_TRUE(cm_.FileWasCreated(2, P("Data/new.txt").c_str()) == false);
  EXPECT_EQ(cm_.GetLastPass(), 2u);
  // Planning goes on after the objects were created. Pass 2 removes old.txt and pass 3 removes
  // new.txt, so only after pass 3 is the folder empty.
  ASSERT_FALSE(cm_.DeleteFile(3, P("Data/new.txt").c_str()).IsError());
  ASSERT_TRUE(cm_.IsFolderEmptyAfterPass(3, P("Data").c_str(), empty).severity <= Result::WARNING);
  EXPECT_TRUE(empty);
}

TEST_F(ConflictPlanningTest, OptionalDeclarationsWarnInsteadOfFailing) {
  MakeFolder("folder");
  // The last argument caps an error at a warning. The folder in the way is the same in the next
  // call, which passes false and gets the full error.
  const Result capped = cm_.AddFileOptional(1, P("folder").c_str(), nullptr, nullptr, true);
  EXPECT_EQ(capped.severity, Result::WARNING);
  EXPECT_EQ(cm_.AddFileOptional(1, P("folder").c_str(), nullptr, nullptr, false).severity, Result::ERROR);
  // The cap covers the refusal of pass 0 as well, not just conflicts with the disk.
  EXPECT_EQ(cm_.AddFolderOptional(0, P("x").c_str(), nullptr, nullptr, true).severity, Result::WARNING);
  // Only a required declaration makes the object, and every folder above it, required.
  ASSERT_FALSE(cm_.AddFileOptional(1, P("opt/a.txt").c_str(), nullptr, nullptr, true).IsError());
  // The folder was planned only for the sake of an optional file, so it is optional too, until the
  // required b.txt needs it. The file a.txt keeps its own flag.
  EXPECT_TRUE(cm_.Objects().find(P("opt"))->second.optional);
  ASSERT_FALSE(cm_.AddFile(1, P("opt/b.txt").c_str(), nullptr, nullptr, false).IsError());
  EXPECT_FALSE(cm_.Objects().find(P("opt"))->second.optional);
  // The map is searched with the key itself, so the separator has to be the backslash that keys
  // are stored with.
  EXPECT_TRUE(cm_.Objects().find(P("opt\\a.txt"))->second.optional);
}

TEST_F(ConflictPlanningTest, UninstallRulesGoToTheirObjectsAndRecursiveOnlyToTheFolderNamed) {
  UninstallInfo recursive;
  ASSERT_FALSE(recursive.SetUninstallType("recursive").IsError());
  ASSERT_FALSE(cm_.AddFolder(1, P("Mods/Saved").c_str(), &recursive, nullptr, false).IsError());
  // Compares addresses: the record keeps the pointer it was given and not a copy, so the rule
  // object has to outlive the use of that record.
  EXPECT_EQ(Record(1, "Mods/Saved").uninstall, &recursive);
  // "Mods" is planned only as the parent of the folder named and gets the default rule. Inheriting
  // "recursive" would extend the rule to everything else in "Mods", such as the readme below.
  EXPECT_EQ(Record(1, "Mods").uninstall, &gDefaultUninstallInfo);
  ASSERT_FALSE(cm_.AddFile(1, P("Mods/readme.txt").c_str(), &gDeferredUninstallInfo, nullptr, false).IsError());
  EXPECT_EQ(Record(1, "Mods/readme.txt").uninstall, &gDeferredUninstallInfo);
}

}  // namespace
