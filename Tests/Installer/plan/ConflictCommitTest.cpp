// The commit and its undo: every failure leaves the tree as it was, a successful commit
// is never undone, and a file given up keeps the original in place.
#include <unistd.h>

#include <algorithm>
#include <type_traits>

#include "base/InstallerStringsTesting.h"
#include "CommitScenario.h"
#include "phases/InstallLog.h"
#include "PlanTesting.h"
#include "Support/CommitFaultLayer.h"

namespace {

using CommitScenario::Picture;
using CommitScenario::Snapshot;

// The text must match a message in full and at the same severity, so a change of wording in the
// engine has to be carried over to the callers.
bool HasMessage(const std::vector<Result>& results, int severity, const std::string& text) {
  return std::any_of(results.begin(), results.end(),
                     [&](const Result& r) { return r.severity == severity && r.message == text; });
}

// Results may hold entries that are no errors, so tests that tolerate those ask this instead of
// checking that the list is empty.
bool AnyError(const std::vector<Result>& results) {
  return std::any_of(results.begin(), results.end(), [](const Result& r) { return r.IsError(); });
}

// The argument is ignored: whichever template is asked for, the path leads nowhere, and writing
// the log is still expected to succeed.
std::string MissingTemplate(const char*) { return "/nonexistent/template"; }

// The install log as the retries and the change list filled it.
std::string InstallLogText(const TempDir& dir) {
  gInstallLog.SetTemplateLocator(MissingTemplate);
  const std::string path = dir / "log.html";
  // A page written earlier would be kept below the new entry.
  unlink(path.c_str());
  EXPECT_FALSE(gInstallLog.WriteFile(path).IsError());
  // Cleared once the page is written, so each call returns only what was logged since the one
  // before. The retry test relies on this to look at one case at a time.
  gInstallLog.Clear();
  return TestFiles::Read(path);
}

// Fixture for the commit tests. Prepare() brings the shared scenario to the point just before the
// commit and keeps pictures of both trees. Each test then commits, fails or undoes, and compares a
// new picture with before_, outsideBefore_ or CommitScenario::Installed().
class ConflictCommitTest : public PlanTest {
 protected:
  void SetUp() override {
    PlanTest::SetUp();
    ASSERT_TRUE(outside_.Valid());
    // The log is a global, so lines left by an earlier test in the same process would otherwise
    // turn up in this one's searches.
    gInstallLog.Clear();
  }
  void TearDown() override {
    gInstallLog.Clear();
    PlanTest::TearDown();
  }

  // A fresh tree, planned, with every placeholder made and filled.
  void Prepare() {
    CommitScenario::Build(dir_, outside_);
    // Both pictures are taken before any placeholder exists, so before_ is what a complete undo
    // has to bring back.
    before_ = Snapshot(dir_.Path());
    outsideBefore_ = Snapshot(outside_.Path());
    ASSERT_FALSE(CommitScenario::Plan(cm_, dir_).IsError());
    std::vector<Result> results;
    // The order is fixed: the plan decides the working names, this step makes the objects under
    // them, and FillPlaceholders opens them as existing files, which fails if they are not there
    // yet.
    ASSERT_TRUE(cm_.CreateAllObjects(results));
    ASSERT_FALSE(AnyError(results));
    ASSERT_TRUE(CommitScenario::FillPlaceholders(cm_, dir_));
  }

  // Empties both folders for another round.
  void Wipe() {
    // Prepare() has to follow, as it builds both trees and the plan anew.
    gConflictManager.Reset();
    EmptyFolder(dir_.Path());
    EmptyFolder(outside_.Path());
  }

  // Holds the folder that the scenario's links lead to. Its picture must stay equal to
  // outsideBefore_ whatever the install does.
  TempDir outside_;
  Picture before_;
  Picture outsideBefore_;
  FakeRetryClock clock_;
};

TEST_F(ConflictCommitTest, ACommitPutsEveryObjectInPlaceAndNothingOutsideChanges) {
  Prepare();
  std::vector<Result> results;
  ASSERT_TRUE(cm_.ResolveConflicts(results));
  EXPECT_FALSE(AnyError(results));
  EXPECT_TRUE(cm_.IsCommitted());
  EXPECT_EQ(Snapshot(dir_.Path()), CommitScenario::Installed());
  EXPECT_EQ(Snapshot(outside_.Path()), outsideBefore_);
  // Written again after the commit, a pass finds the new object under its own name.
  EXPECT_EQ(cm_.GetWorkingPathForPath(2, P("replace.txt").c_str()), P("replace.txt"));

  // The point of no return: the undo of a failure that comes later changes nothing.
  cm_.UncreateAll(results);
  EXPECT_EQ(Snapshot(dir_.Path()), CommitScenario::Installed());
  // A second commit reports success and changes nothing, so a repeated call does no harm to the
  // finished tree.
  EXPECT_TRUE(cm_.ResolveConflicts(results));
  EXPECT_EQ(Snapshot(dir_.Path()), CommitScenario::Installed());
}

TEST_F(ConflictCommitTest, TheWrittenFilesAreDurableBeforeTheFirstRenameAndTheRenamesBeforeTheFirstDeletion) {
  Prepare();
  CommitFaultLayer::Clear();  // the disk is really synced this time
  std::vector<Result> results;
  ASSERT_TRUE(cm_.ResolveConflicts(results));
  const auto& changes = CommitFaultLayer::Changes();
  // Position of the first matching change, or the size of the list when there is none.
  const auto index = [&](auto predicate) {
    return std::find_if(changes.begin(), changes.end(), predicate) - changes.begin();
  };
  // Position of the last change with this op. In a list of 5 with the last match at 3, the reverse
  // search stops one step after rbegin, rend minus that is 4, and 4 - 1 gives 3. Without a match
  // it is 0 - 1 = -1.
  const auto lastIndex = [&](const char* op) {
    return changes.rend() - std::find_if(changes.rbegin(), changes.rend(), [op](const auto& c) { return c.op == op; }) - 1;
  };
  const auto syncfs = index([](const auto& c) { return c.op == "syncfs"; });
  const auto firstMove = index([](const auto& c) { return c.op == "move"; });
  const auto firstRemoval = index([](const auto& c) { return c.op == "delete" || c.op == "rmdir"; });
  const auto firstFsync = index([](const auto& c) { return c.op == "fsync"; });
  // A missing syncfs would give the size of the list as its position, so its presence is checked
  // before its place is compared.
  ASSERT_LT(syncfs, static_cast<long>(changes.size()));
  EXPECT_LT(syncfs, firstMove);
  // This and the next check also hold when there is no fsync at all, since the positions are then
  // the size of the list and -1. The loop over the folders below is what demands the calls.
  EXPECT_GT(firstFsync, lastIndex("move"));
  EXPECT_LT(lastIndex("fsync"), firstRemoval);
  // Every folder that received a new name is synced: the install folder, Data, Data/Sub,
  // Replaced, FileToFolder, New and New/Inner.
  std::vector<std::string> synced;
  for (const auto& change : changes) {
    if (change.op == "fsync") synced.push_back(ToPosixPath(change.path));
  }
  // The empty name stands for the install folder itself, because it is appended to the folder's
  // path.
  for (const char* folder : {"", "/Data", "/Data/Sub", "/Replaced", "/FileToFolder", "/New", "/New/Inner"}) {
    EXPECT_NE(std::find(synced.begin(), synced.end(), dir_.Path() + folder), synced.end()) << folder;
  }
  EXPECT_EQ(Snapshot(dir_.Path()), CommitScenario::Installed());
}

TEST_F(ConflictCommitTest, AFailedRenameAtAnyStepUndoesEveryEarlierOneAndTheUndoLeavesTheTreeAsItWas) {
  u32 renames = 0;
  // There is no upper bound on k: the loop ends in the round where the commit has fewer than k
  // renames and goes through. Each round rebuilds everything, so no failure builds on the one
  // before.
  for (u32 k = 1;; ++k) {
    SCOPED_TRACE("rename " + std::to_string(k));
    Wipe();
    // The same seed in each round gives the same random names, so the rounds differ only in the
    // rename that fails.
    SeedRandom32ForTesting(1234);
    Prepare();
    // The tree with its placeholders filled. A failed commit has to return to this state, not to
    // before_; only the UncreateAll that follows removes the placeholders.
    const Picture filled = Snapshot(dir_.Path());
    // Clear comes first, because it would also take back the two settings made after it.
    CommitFaultLayer::Clear();
    CommitFaultLayer::SkipDiskSyncs(true);
    CommitFaultLayer::FailMove(k);
    std::vector<Result> results;
    const bool committed = cm_.ResolveConflicts(results);
    if (CommitFaultLayer::MoveCount() < k || committed) {
      // Fewer renames than k: this time the commit went through.
      EXPECT_TRUE(committed);
      EXPECT_EQ(Snapshot(dir_.Path()), CommitScenario::Installed());
      break;
    }
    ++renames;
    EXPECT_FALSE(cm_.IsCommitted());
    ASSERT_TRUE(AnyError(results));
    // The failed rename must be the first result, ahead of anything the undo may add. Only the
    // start of the message is compared, since the path differs from round to round.
    EXPECT_NE(results.front().message.find("<CouldntRename"), std::string::npos) << results.front().message;
    EXPECT_EQ(Snapshot(dir_.Path()), filled);
    cm_.UncreateAll(results);
    EXPECT_EQ(Snapshot(dir_.Path()), before_);
    EXPECT_EQ(Snapshot(outside_.Path()), outsideBefore_);
  }
  // Every one of the 16 new objects and the 5 objects moved aside was the failing one once.
  EXPECT_EQ(renames, 21u);
  // The 16 are the 13 different names in Writes(), where replace.txt stands twice, plus the
  // folders FileToFolder, New and New/Inner. The 5 moved aside are the old objects whose names are
  // taken over: replace.txt, Data/a.vrk, Data/Sub/s.txt, FolderToFile and FileToFolder.
  std::printf("[ renames that were failed in turn: %u ]\n", renames);
}

TEST_F(ConflictCommitTest, AFailedDeletionAfterTheRenamesIsAnErrorAndTheCommitStands) {
  Prepare();
  CommitFaultLayer::FailRemovalOf("delete.txt");
  std::vector<Result> results;
  // True means that the commit took place, not that nothing went wrong: the deletion that failed
  // is reported in the results alone.
  ASSERT_TRUE(cm_.ResolveConflicts(results));
  EXPECT_TRUE(cm_.IsCommitted());
  EXPECT_TRUE(HasMessage(results, Result::ERROR,
                         "<ErrorDeletingFile" + Slash("delete.txt") + "> (ConflictManager::RemoveObjects)"));
  Picture expected = CommitScenario::Installed();
  expected["/delete.txt"] = "F:old delete";
  EXPECT_EQ(Snapshot(dir_.Path()), expected);
  cm_.UncreateAll(results);
  EXPECT_EQ(Snapshot(dir_.Path()), expected);
  // The search stops at the opening bracket, leaving the number of attempts and the time open.
  EXPECT_NE(InstallLogText(dir_).find("Failed to delete " + Slash("delete.txt") + ".  ("), std::string::npos);
}

TEST_F(ConflictCommitTest, UndoBeforeTheCommitRemovesEveryPlaceholderAndNothingElse) {
  Prepare();
  std::vector<Result> results;
  cm_.UncreateAll(results);
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(Snapshot(dir_.Path()), before_);
  // The flags must go back together with the files, or the plan would still claim placeholders
  // that are no longer on the disk.
  for (const auto& [key, object] : cm_.Objects()) {
    for (const auto& record : object.records) EXPECT_FALSE(record.created) << key;
  }
}

TEST_F(ConflictCommitTest, AFileGivenUpKeepsTheOriginalAndIsLeftOutOfTheChanges) {
  Prepare();
  // The path has to be fetched before the file is given up; afterwards the same call answers with
  // the final name.
  const std::string placeholder = ToPosixPath(cm_.GetWorkingPathForPath(1, P("Data/a.vrk").c_str()));
  ASSERT_TRUE(TestFiles::Exists(placeholder));
  EXPECT_FALSE(cm_.AbandonFile(1, P("Data/a.vrk").c_str()).IsError());
  EXPECT_FALSE(TestFiles::Exists(placeholder));
  EXPECT_EQ(cm_.GetWorkingPathForPath(1, P("Data/a.vrk").c_str()), P("Data/a.vrk"));
  // A new file given up, a file that pass 2 replaces again, one that pass 2 deletes.
  EXPECT_FALSE(cm_.AbandonFile(1, P("New/n1").c_str()).IsError());
  EXPECT_FALSE(cm_.AbandonFile(1, P("replace.txt").c_str()).IsError());
  // With the version of pass 1 given up, what pass 2 finds before it writes is the original under
  // its own name.
  EXPECT_EQ(cm_.GetWorkingPathBeforePass(2, P("replace.txt").c_str()), P("replace.txt"));
  EXPECT_FALSE(cm_.AbandonFile(1, P("temporary.txt").c_str()).IsError());
  // The plan has no entry for keep.txt, so there is nothing to give up and the call must say so.
  EXPECT_EQ(cm_.AbandonFile(1, P("keep.txt").c_str()).severity, Result::ERROR);

  ConflictManager::InfoMap created, modified, createdFolders, modifiedFolders;
  ConflictManager::PathSet deleted, deletedFolders;
  cm_.ComputeNetChanges(created, modified, deleted, createdFolders, modifiedFolders, deletedFolders);
  std::string key;
  // Data/a.vrk keeps its original, New/n1 never comes to exist, and temporary.txt is there neither
  // before nor after, so none of them is a change.
  for (const char* name : {"Data/a.vrk", "New/n1", "temporary.txt"}) {
    MakePathKey(P(name).c_str(), "", key);
    EXPECT_EQ(created.count(key) + modified.count(key) + deleted.count(key), 0u) << name;
  }
  MakePathKey(P("replace.txt").c_str(), "", key);
  // Giving up pass 1 does not touch pass 2, which still replaces the file.
  EXPECT_EQ(modified.count(key), 1u);

  std::vector<Result> results;
  ASSERT_TRUE(cm_.ResolveConflicts(results));
  EXPECT_FALSE(AnyError(results));
  Picture expected = CommitScenario::Installed();
  expected["/Data/a.vrk"] = "F:old a";
  expected.erase("/New/n1");
  EXPECT_EQ(Snapshot(dir_.Path()), expected);
  // New/n2 is part of the plan, but after the commit its placeholder has become the real file, so
  // giving it up is refused.
  EXPECT_EQ(cm_.AbandonFile(1, P("New/n2").c_str()).severity, Result::ERROR);
}

TEST_F(ConflictCommitTest, NetChangesAndTheLogCountWhatTheInstallChangesInTheEnd) {
  Prepare();
  std::vector<Result> results;
  ASSERT_TRUE(cm_.ResolveConflicts(results));
  ConflictManager::InfoMap files;
  ConflictManager::InfoMap folders;
  ConflictManager::PathSet deletedFiles, deletedFolders;
  // One map for created and modified, as the uninstall record takes them.
  cm_.ComputeNetChanges(files, files, deletedFiles, folders, folders, deletedFolders);
  // Turns the keys of a map or a set into paths relative to the install folder, in the container's
  // own order.
  const auto names = [this](const auto& container) {
    std::vector<std::string> list;
    const std::string prefix = P("");
    for (const auto& entry : container) {
      const std::string& key = [](const auto& e) -> const std::string& {
        // The branch must be chosen at compile time, because a set's entry is the string itself
        // and has no member first. The explicit return type hands back a reference to the key in
        // both cases.
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, std::string>) {
          return e;
        } else {
          return e.first;
        }
      }(entry);
      // A key no longer than the prefix, such as that of the install folder itself, has no
      // relative part and is skipped.
      if (key.size() > prefix.size()) list.push_back(ToPosixPath(key.substr(prefix.size())));
    }
    return list;
  };
  using List = std::vector<std::string>;
  // The expected order ignores case: keep2.txt comes before New/Inner/n4, though a capital N sorts
  // before a small k by byte value. temporary.txt is absent because pass 2 deletes what pass 1
  // created.
  EXPECT_EQ(names(files), (List{"Data/a.vrk", "Data/Sub/s.txt", "FileToFolder/inner.txt", "FolderToFile",
                                "keep2.txt", "New/Inner/n4", "New/Inner/n5", "New/n1", "New/n2", "New/n3",
                                "replace.txt", "Replaced/new.txt"}));
  // Replaced is not listed: it existed before and only its contents changed.
  EXPECT_EQ(names(folders), (List{"FileToFolder", "New", "New/Inner"}));
  // FileToFolder is a deleted file here and a new folder above; FolderToFile is the reverse, a new
  // file and a deleted folder.
  EXPECT_EQ(names(deletedFiles), (List{"Data/b.vrk", "delete.txt", "FileToFolder", "FolderToFile/f", "Gone/Deep/g3",
                                       "Gone/g1", "Gone/g2", "Replaced/r1", "Replaced/Sub/r2"}));
  // The links Gone/ln and link count as deleted folders, and the files they lead to appear in no
  // list.
  EXPECT_EQ(names(deletedFolders), (List{"FolderToFile", "Gone", "Gone/Deep", "Gone/ln", "link", "Replaced/Sub"}));

  gInstallLog.Clear();
  cm_.LogChanges();
  const std::string log = InstallLogText(dir_);
  // The log is an HTML page, so the angle brackets of the messages are searched for in their
  // escaped form.
  const size_t folder = log.find("&lt;InstalledFolder" + Slash("FileToFolder") + "&gt;");
  const size_t file = log.find("&lt;InstalledFile" + Slash("Data/a.vrk") + "&gt;");
  const size_t deletedFile = log.find("&lt;DeletedFile" + Slash("delete.txt") + "&gt;");
  const size_t deletedFolder = log.find("&lt;DeletedFolder" + Slash("Gone") + "&gt;");
  // Checking the last position is enough. A text that is not found gives npos, the largest size_t,
  // and any of the other three being npos would break one of the comparisons below.
  EXPECT_NE(deletedFolder, std::string::npos) << log;
  EXPECT_LT(folder, file);
  EXPECT_LT(file, deletedFile);
  EXPECT_LT(deletedFile, deletedFolder);
}

TEST_F(ConflictCommitTest, PlaceholdersTakeAFreshNameWhenTheirsWasTakenAndNeverWriteThroughALink) {
  MakeFile("late");
  ASSERT_FALSE(cm_.AddFile(1, P("late").c_str(), nullptr, nullptr, false).IsError());
  ASSERT_FALSE(cm_.AddFile(1, P("linked").c_str(), nullptr, nullptr, false).IsError());
  ASSERT_FALSE(cm_.AddFolder(1, P("folder").c_str(), nullptr, nullptr, false).IsError());
  // A planned object whose name is another one's working name.
  ASSERT_FALSE(cm_.AddFile(1, P("twin").c_str(), nullptr, nullptr, false).IsError());
  ASSERT_FALSE(cm_.AddFile(1, P("twin.temp").c_str(), nullptr, nullptr, false).IsError());
  // After the plan, something takes three of the names.
  MakeFile("late.temp", "someone else's");
  ASSERT_EQ(symlink(outside_.Path().c_str(), (dir_ / "folder.temp").c_str()), 0);
  ASSERT_TRUE(TestFiles::Write(outside_ / "target", "outside"));
  ASSERT_EQ(symlink((outside_ / "target").c_str(), (dir_ / "linked.temp").c_str()), 0);
  std::vector<Result> results;
  ASSERT_TRUE(cm_.CreateAllObjects(results));
  // Each of these has its plain .temp name taken: three by what was put there after the plan, and
  // twin's by the planned object twin.temp. All must have moved on to a random name with the right
  // stem.
  for (const char* name : {"late", "linked", "folder", "twin"}) {
    std::string stem;
    EXPECT_TRUE(IsRandomName(LastName(cm_.GetWorkingPathForPath(1, P(name).c_str())), "temp", &stem) && stem == name)
        << name;
  }
  for (const char* name : {"late", "linked", "twin", "twin.temp"}) {
    const std::string content = std::string("new ") + name;
    ASSERT_TRUE(TestFiles::Write(ToPosixPath(cm_.GetWorkingPathForPath(1, P(name).c_str())), content));
  }
  ASSERT_TRUE(cm_.ResolveConflicts(results));
  EXPECT_FALSE(AnyError(results));
  EXPECT_EQ(TestFiles::Read(dir_ / "late"), "new late");
  EXPECT_EQ(TestFiles::Read(dir_ / "late.temp"), "someone else's");
  EXPECT_EQ(TestFiles::Read(dir_ / "twin"), "new twin");
  EXPECT_EQ(TestFiles::Read(dir_ / "twin.temp"), "new twin.temp");
  // Writing through linked.temp would have changed this content, and creating something through
  // folder.temp would have added a name to the listing below.
  EXPECT_EQ(TestFiles::Read(outside_ / "target"), "outside");
  EXPECT_EQ(TestFiles::ListNames(outside_.Path()), "target");
  struct stat st;
  // Uses lstat because stat would follow a link and accept one that leads to a folder.
  ASSERT_EQ(lstat((dir_ / "folder").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(ConflictCommitTest, ACreatedThenDeletedFileLeavesNothingAndNoChange) {
  ASSERT_FALSE(cm_.AddFile(1, P("brief.txt").c_str(), nullptr, nullptr, false).IsError());
  ASSERT_FALSE(cm_.DeleteFile(2, P("brief.txt").c_str()).IsError());
  std::vector<Result> results;
  ASSERT_TRUE(cm_.CreateAllObjects(results));
  ASSERT_TRUE(cm_.ResolveConflicts(results));
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "");
  ConflictManager::InfoMap files, folders;
  ConflictManager::PathSet deletedFiles, deletedFolders;
  cm_.ComputeNetChanges(files, files, deletedFiles, folders, folders, deletedFolders);
  EXPECT_TRUE(files.empty() && folders.empty() && deletedFiles.empty() && deletedFolders.empty());
  // The commit renamed it into place, then deleted it.
  const auto& changes = CommitFaultLayer::Changes();
  const auto renamed = std::find_if(changes.begin(), changes.end(), [](const auto& c) { return c.op == "move"; });
  // A match also proves that the list is not empty, which back() below needs.
  ASSERT_NE(renamed, changes.end());
  EXPECT_EQ(ToPosixPath(renamed->destination), dir_ / "brief.txt");
  EXPECT_EQ(ToPosixPath(changes.back().path), dir_ / "brief.txt");
  EXPECT_EQ(changes.back().op, "delete");
}

TEST_F(ConflictCommitTest, AReplacedObjectGoesAsideUnderAFreshTrashNameWhenTheFirstIsTaken) {
  MakeFile("game.exe", "old");
  MakeFile("game.exe.Trash", "someone's");
  ASSERT_FALSE(cm_.AddFile(1, P("game.exe").c_str(), nullptr, nullptr, false).IsError());
  std::vector<Result> results;
  ASSERT_TRUE(cm_.CreateAllObjects(results));
  ASSERT_TRUE(TestFiles::Write(ToPosixPath(cm_.GetWorkingPathForPath(1, P("game.exe").c_str())), "new"));
  ASSERT_TRUE(cm_.ResolveConflicts(results));
  EXPECT_EQ(TestFiles::Read(dir_ / "game.exe"), "new");
  EXPECT_EQ(TestFiles::Read(dir_ / "game.exe.Trash"), "someone's");
  // Only two names are left, so the old file was deleted from its random Trash name and the
  // stranger's file stayed.
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "game.exe game.exe.Trash");
  const auto& changes = CommitFaultLayer::Changes();
  // The first move must be the old file going aside, as the new one can take the name only once it
  // is free.
  const auto aside = std::find_if(changes.begin(), changes.end(), [](const auto& c) { return c.op == "move"; });
  ASSERT_NE(aside, changes.end());
  std::string stem;
  EXPECT_TRUE(IsRandomName(LastName(aside->destination), "Trash", &stem) && stem == "game.exe") << aside->destination;
}

TEST_F(ConflictCommitTest, WithoutObjectsEveryStepDoesNothing) {
  std::vector<Result> results;
  EXPECT_EQ(cm_.GetLastPass(), 0u);
  EXPECT_TRUE(cm_.CreateAllObjects(results));
  EXPECT_TRUE(cm_.ResolveConflicts(results));
  cm_.UncreateAll(results);
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(CommitFaultLayer::Changes().empty());
}

// The bytes written set the time limit; the other two are what the last line in the log must
// report for it.
struct RetryCase {
  u64 bytesWritten;
  u32 attempts;
  u32 elapsedMs;
};

TEST_F(ConflictCommitTest, RetriesStopAt50AttemptsOrAtTheTimeLimitAndLogEveryOne) {
  MakeFile("held");
  // 0.00006 ms per byte written, at least 5 s and at most 300 s; the waits grow by 100 ms.
  const RetryCase cases[] = {{0, 11, 5500}, {100000000, 12, 6600}, {10000000000ull, 50, 122500}};
  // The waits are 100 ms, 200 ms and so on. 0 bytes give the minimum of 5000 ms: 9 waits make
  // 4500, the 10th makes 5500, and attempt 11 is the last. 100000000 bytes give 6000 ms, passed by
  // the 11th wait at 6600. 10000000000 bytes would give 600000 ms, cut to 300000, but 50 attempts
  // with 49 waits end at 122500 first.
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.bytesWritten);
    // A limit once taken stays in force, as the end of this test shows, so each case needs a reset
    // before its own bytes count.
    FakeRetryClock::Reset();
    gInstallerState.bytesWritten = c.bytesWritten;
    CommitFaultLayer::FailMove(1);
    EXPECT_FALSE(MoveWithRetries(P("held").c_str(), P("moved").c_str()));
    CommitFaultLayer::Clear();
    const std::string log = InstallLogText(dir_);
    const std::string move = Slash("held") + " to " + Slash("moved");
    EXPECT_NE(log.find("Error moving " + move + ".  Will retry.  (1 attempt(s) in 0ms)"), std::string::npos);
    EXPECT_NE(log.find("Failed to move " + move + ".  (" + std::to_string(c.attempts) + " attempt(s) in " +
                       std::to_string(c.elapsedMs) + "ms)"),
              std::string::npos)
        << log;
  }
  // The limit is taken once, from the bytes written when it is first needed.
  FakeRetryClock::Reset();
  gInstallerState.bytesWritten = 0;
  CommitFaultLayer::FailRemovalOf("held");
  EXPECT_FALSE(DeleteWithRetries(P("held").c_str()));
  // If the limit were worked out again, the second deletion would go on to 50 attempts; it must
  // stop at 11 like the first.
  gInstallerState.bytesWritten = 10000000000ull;
  EXPECT_FALSE(DeleteWithRetries(P("held").c_str()));
  const std::string log = InstallLogText(dir_);
  EXPECT_NE(log.find("Failed to delete " + Slash("held") + ".  (11 attempt(s) in 5500ms)"), std::string::npos) << log;
  EXPECT_EQ(log.find("(50 attempt(s)"), std::string::npos);
  // Nothing at the path: no attempt, no line.
  EXPECT_FALSE(DeleteWithRetries(P("nothing").c_str()));
  EXPECT_FALSE(MoveWithRetries(P("nothing").c_str(), P("elsewhere").c_str()));
  EXPECT_FALSE(DeleteWithRetries(""));
  // The log was emptied when it was last read, so this page covers only the three calls above.
  EXPECT_EQ(InstallLogText(dir_).find("nothing"), std::string::npos);
  EXPECT_TRUE(TestFiles::Exists(dir_ / "held"));
}

TEST_F(ConflictCommitTest, DeletingALinkRemovesTheLinkAndNeverWhatItLeadsTo) {
  ASSERT_TRUE(TestFiles::Write(outside_ / "precious", "keep"));
  ASSERT_EQ(symlink(outside_.Path().c_str(), (dir_ / "link").c_str()), 0);
  // The link leads to a folder with a file in it, so following it would show as the loss of
  // precious.
  EXPECT_TRUE(DeleteWithRetries(P("link").c_str()));
  EXPECT_FALSE(TestFiles::Exists(dir_ / "link"));
  EXPECT_EQ(TestFiles::Read(outside_ / "precious"), "keep");
}

}  // namespace
