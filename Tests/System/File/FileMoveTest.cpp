// Moves and copies never replace, never leave a cut copy behind, and across volumes
// never leave a thing in two places or in none.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <utility>

#include "Support/FaultLayer.h"
#include "Support/FifoRelease.h"
#include "Support/TempDir.h"
#include "System/File/File.h"

namespace {

// The fault layer stays installed for the whole process, so TearDown clears the faults and
// watchers that a test leaves set, even when an assertion ended it early.
class FileMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    FaultLayer::Install();
  }
  void TearDown() override { FaultLayer::Clear(); }

  TempDir dir_;
};

TEST_F(FileMoveTest, MoveNeverReplaces) {
  const std::string from = dir_ / "from";
  const std::string to = dir_ / "to";
  ASSERT_TRUE(TestFiles::Write(from, "new"));
  ASSERT_TRUE(TestFiles::Write(to, "old"));
  // Cleared first so that the code read below must come from this Move.
  File::SetLastError(0);
  EXPECT_FALSE(File::Move(from.c_str(), to.c_str()));
  EXPECT_EQ(File::GetLastError(), 8u);
  EXPECT_EQ(TestFiles::Read(from), "new");
  EXPECT_EQ(TestFiles::Read(to), "old");

  // A dangling link is something too.
  const std::string link = dir_ / "link";
  ASSERT_EQ(symlink("nowhere", link.c_str()), 0);
  // A check that follows links would find nothing at this name and let the move replace the link.
  EXPECT_FALSE(File::Move(from.c_str(), link.c_str()));
  EXPECT_EQ(TestFiles::Read(from), "new");
  char target[16] = {};
  // Seven is the length of "nowhere", so the link still has its old target.
  EXPECT_EQ(readlink(link.c_str(), target, sizeof target - 1), 7);

  EXPECT_TRUE(File::Move(from.c_str(), (dir_ / "free").c_str()));
  EXPECT_EQ(TestFiles::Read(dir_ / "free"), "new");
  EXPECT_FALSE(TestFiles::Exists(from));
  EXPECT_FALSE(File::Move((dir_ / "missing").c_str(), (dir_ / "elsewhere").c_str()));
}

// The injected short read makes the source end before its full size. The copy must then fail and
// remove what it had begun to write, while the source keeps all 5000 bytes.
TEST_F(FileMoveTest, CopyWithAShortReadLeavesNoDestination) {
  const std::string from = dir_ / "shrinking.dat";
  const std::string to = dir_ / "copy";
  ASSERT_TRUE(TestFiles::Write(from, std::string(5000, 's')));
  FaultLayer::ShortenReadsOf("shrinking.dat", 1);
  EXPECT_FALSE(File::Copy(from.c_str(), to.c_str(), false));
  EXPECT_FALSE(TestFiles::Exists(to));
  EXPECT_EQ(TestFiles::Read(from).size(), 5000u);

  // The same call without the fault succeeds, so the fault was the cause. As this form refuses an
  // existing destination, it also proves that nothing was left behind.
  FaultLayer::Clear();
  EXPECT_TRUE(File::Copy(from.c_str(), to.c_str(), false));
  EXPECT_EQ(TestFiles::Read(to), std::string(5000, 's'));
}

TEST_F(FileMoveTest, CopyOntoAnExistingFile) {
  const std::string from = dir_ / "from";
  const std::string to = dir_ / "to";
  ASSERT_TRUE(TestFiles::Write(from, "new"));
  ASSERT_TRUE(TestFiles::Write(to, "old"));
  EXPECT_FALSE(File::Copy(from.c_str(), to.c_str(), false));
  // An existing destination gives 4 here, where Move gives 8; a missing source gives 2 below.
  // Callers that tell these cases apart depend on the codes.
  EXPECT_EQ(File::GetLastError(), 4u);
  EXPECT_EQ(TestFiles::Read(to), "old") << "a refused copy leaves what was there";
  EXPECT_TRUE(File::Copy(from.c_str(), to.c_str(), true));
  EXPECT_EQ(TestFiles::Read(to), "new");
  EXPECT_FALSE(File::Copy((dir_ / "missing").c_str(), (dir_ / "x").c_str(), false));
  EXPECT_EQ(File::GetLastError(), 2u);
}

// Copying a file onto itself, under whatever name, would cut it before reading it.
TEST_F(FileMoveTest, CopyOntoTheSameFileChangesNothing) {
  const struct {
    const char* label;
    const char* source;
    const char* destination;
    bool hardLink;
  } cases[] = {
      {"the same name", "Data.bin", "Data.bin", false},
      {"a source found under another case", "data.bin", "Data.bin", false},
      {"a destination found under another case", "Data.bin", "DATA.BIN", false},
      {"a hard link to the source", "Data.bin", "link.bin", true},
  };
  // The overwrite flag is on in each case, so the refusal comes from source and destination being
  // one file and not from the destination being there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string data = dir_ / "Data.bin";
    ASSERT_TRUE(TestFiles::Write(data, "precious"));
    if (c.hardLink) {
      // Two names for one file: comparing paths, even without case, cannot reveal it, so the copy
      // has to compare the files themselves.
      ASSERT_EQ(link(data.c_str(), (dir_ / "link.bin").c_str()), 0);
    }
    File::SetLastError(0);
    EXPECT_FALSE(File::Copy((dir_ / c.source).c_str(), (dir_ / c.destination).c_str(), true));
    EXPECT_EQ(File::GetLastError(), 8u);
    EXPECT_EQ(TestFiles::Read(data), "precious");
    // The full listing also shows that no file spelled DATA.BIN or data.bin was added beside the
    // original.
    EXPECT_EQ(TestFiles::ListNames(dir_.Path()), c.hardLink ? "Data.bin link.bin" : "Data.bin");
    unlink(data.c_str());
    // Only the last case makes this name; in the others the call fails and the result is ignored.
    unlink((dir_ / "link.bin").c_str());
  }
}

// The old destination stays whole until the complete copy takes its place, so a failure
// (or a crash) on the way leaves it as it was.
TEST_F(FileMoveTest, OverwriteKeepsTheOldDestinationUntilTheCopyIsComplete) {
  const std::string from = dir_ / "from";
  const std::string to = dir_ / "to";
  ASSERT_TRUE(TestFiles::Write(from, std::string(5000, 'n')));
  ASSERT_TRUE(TestFiles::Write(to, "old"));
  // Takes what a reader of the destination would see during the copy.
  std::string whileWriting;
  FaultLayer::Watch([&](File::FileOp op, const std::string&, bool done) {
    // The watcher is called before and after a request; looking before a write catches the moment
    // when the copy is under way. Each write stores again, so the value kept is from the last one.
    if (op == File::kOpWriteAt && !done) whileWriting = TestFiles::Read(to);
  });
  EXPECT_TRUE(File::Copy(from.c_str(), to.c_str(), true));
  // The watcher refers to local variables, so it is removed before they go out of scope.
  FaultLayer::Watch(nullptr);
  EXPECT_EQ(whileWriting, "old");
  EXPECT_EQ(TestFiles::Read(to), std::string(5000, 'n'));
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "from to") << "no working file is left";

  // The first half replaced the content, so the old text is put back before the failing run.
  ASSERT_TRUE(TestFiles::Write(to, "old"));
  FaultLayer::ShortenReadsOf("from", 1);
  EXPECT_FALSE(File::Copy(from.c_str(), to.c_str(), true));
  EXPECT_EQ(TestFiles::Read(to), "old");
  // A failed overwrite has to remove its working file as well, not just leave the destination
  // alone.
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "from to");
}

TEST_F(FileMoveTest, OverwriteReplacesALinkNeverItsTarget) {
  const std::string from = dir_ / "from";
  const std::string target = dir_ / "target";
  const std::string link = dir_ / "link";
  ASSERT_TRUE(TestFiles::Write(from, "new"));
  // Source and target get different modes, so the checks below can tell whether the result took
  // its mode from the source and whether the target's was touched.
  ASSERT_EQ(chmod(from.c_str(), 0755), 0);
  ASSERT_TRUE(TestFiles::Write(target, "target"));
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(symlink("target", link.c_str()), 0);

  EXPECT_TRUE(File::Copy(from.c_str(), link.c_str(), true));
  struct stat st;
  // lstat looks at the name itself; stat would report a regular file even if the link were still
  // there.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself is replaced";
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(TestFiles::Read(link), "new");
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(TestFiles::Read(target), "target");
}

// Opening a FIFO for reading normally waits for a writer, so the copy has to refuse it without
// such a wait, with or without overwriting.
TEST_F(FileMoveTest, CopyOfAFifoFailsAtOnce) {
  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const bool overwrite : {false, true}) {
    // Starts as true, so the check below passes only if Copy ran and returned false.
    bool copied = true;
    const std::string copy = dir_ / "copy";
    EXPECT_TRUE(ReturnsWithoutWaitingOn(fifo, [&] { copied = File::Copy(fifo.c_str(), copy.c_str(), overwrite); }));
    EXPECT_FALSE(copied);
    EXPECT_FALSE(TestFiles::Exists(copy));
  }
}

// /tmp and /dev/shm are different volumes on most machines.
class FileMoveAcrossVolumesTest : public FileMoveTest {
 protected:
  // Compares the device numbers of both folders. On one volume a move can be a plain rename, and
  // the tests below would pass without reaching the copy and removal they are about, so they are
  // skipped.
  void SetUp() override {
    FileMoveTest::SetUp();
    ASSERT_TRUE(other_.Valid());
    struct stat here;
    struct stat there;
    ASSERT_EQ(stat(dir_.Path().c_str(), &here), 0);
    ASSERT_EQ(stat(other_.Path().c_str(), &there), 0);
    if (here.st_dev == there.st_dev) GTEST_SKIP() << dir_.Path() << " and /dev/shm are on the same volume";
  }

  TempDir other_{"/dev/shm"};
};

TEST_F(FileMoveAcrossVolumesTest, MovesAFileWithItsFork) {
  const std::string from = dir_ / "file";
  const std::string to = other_ / "file";
  ASSERT_TRUE(TestFiles::Write(from, "content"));
  // Written under its name on disk, to show that the move finds the sidecar by itself.
  ASSERT_TRUE(TestFiles::Write(dir_ / ".file.rsrc", "fork"));
  ASSERT_TRUE(File::Move(from.c_str(), to.c_str()));
  EXPECT_EQ(TestFiles::Read(to), "content");
  EXPECT_EQ(TestFiles::Read(other_ / ".file.rsrc"), "fork");
  // Both the file and its sidecar must have left the source folder.
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "");

  ASSERT_TRUE(TestFiles::Write(from, "again"));
  // The destination is still there from the first move, so the copying path has to check for it
  // too, before any content is changed.
  EXPECT_FALSE(File::Move(from.c_str(), to.c_str())) << "no replacing across volumes either";
  EXPECT_EQ(TestFiles::Read(to), "content");
}

// Across volumes a move is a copy followed by removal of the source. When that last step fails,
// the finished copy has to be deleted again, or the file would exist twice.
TEST_F(FileMoveAcrossVolumesTest, FailedSourceRemovalTakesTheCopyBack) {
  const std::string from = dir_ / "file";
  const std::string to = other_ / "file";
  ASSERT_TRUE(TestFiles::Write(from, "content"));
  FaultLayer::FailDeleteOf(from);
  EXPECT_FALSE(File::Move(from.c_str(), to.c_str()));
  EXPECT_EQ(TestFiles::Read(from), "content");
  EXPECT_FALSE(TestFiles::Exists(to));
}

// Moves a tree with nested folders, an empty folder, a link and unusual modes, each of which a
// copy of plain contents alone would lose.
TEST_F(FileMoveAcrossVolumesTest, MovesAFolderTree) {
  const std::string from = dir_ / "tree";
  const std::string to = other_ / "tree";
  ASSERT_TRUE(TestFiles::MakeDirectories(from + "/sub/empty"));
  ASSERT_TRUE(TestFiles::Write(from + "/a", "A"));
  ASSERT_TRUE(TestFiles::Write(from + "/sub/b", "B"));
  // The target is relative and stays correct only if the tree keeps its shape and the link text is
  // copied unchanged.
  ASSERT_EQ(symlink("../a", (from + "/sub/link").c_str()), 0);
  ASSERT_TRUE(TestFiles::Write(from + "/run", "#!/bin/sh\n"));
  ASSERT_EQ(chmod((from + "/run").c_str(), 0755), 0);
  ASSERT_EQ(chmod((from + "/sub").c_str(), 0700), 0);
  // An empty folder without write permission: removing it needs write access to its parent, not to
  // the folder itself.
  ASSERT_EQ(chmod((from + "/sub/empty").c_str(), 0500), 0);
  ASSERT_TRUE(File::Move(from.c_str(), to.c_str()));
  EXPECT_FALSE(TestFiles::Exists(from));
  struct stat st;
  // The expected modes are those set on the source above, so the copy must carry them over and not
  // use defaults for new entries.
  for (const auto& [path, mode] : {std::pair<std::string, mode_t>{"/run", 0755}, {"/sub", 0700}, {"/sub/empty", 0500}}) {
    ASSERT_EQ(stat((to + path).c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, mode) << path << ": a moved program stays runnable, a private folder private";
  }
  EXPECT_EQ(TestFiles::Read(to + "/a"), "A");
  EXPECT_EQ(TestFiles::Read(to + "/sub/b"), "B");
  EXPECT_EQ(TestFiles::ListNames(to + "/sub"), "b empty link");
  char target[16] = {};
  // Four is the length of "../a"; following the link instead would have left a regular file, and
  // readlink would give -1.
  EXPECT_EQ(readlink((to + "/sub/link").c_str(), target, sizeof target - 1), 4) << "a link moves as a link";
  EXPECT_STREQ(target, "../a");
}

// Names read from the source's folders stay names: a '\' in one never leads the copy,
// or the removal after it, out of the tree.
TEST_F(FileMoveAcrossVolumesTest, MovesATreeWhoseNamesHoldBackslashes) {
  // Stands beside the tree, exactly where the file name below would lead if its backslashes were
  // taken for separators.
  const std::string outside = dir_ / "outside";
  ASSERT_TRUE(TestFiles::MakeDirectories(outside));
  ASSERT_TRUE(TestFiles::Write(outside + "/precious", "keep"));
  const std::string from = dir_ / "tree";
  const std::string to = other_ / "tree";
  ASSERT_TRUE(TestFiles::MakeDirectories(from + "/a\\b"));
  // A single file name as the disk sees it. Read as a path from the tree, it would be
  // ../outside/precious, so the copy would take "keep" in place of "inside" and the removal would
  // delete the wrong file.
  ASSERT_TRUE(TestFiles::Write(from + "/..\\outside\\precious", "inside"));
  // Backslashes in a folder name and in a file below it check that the names stay intact at each
  // level of the descent.
  ASSERT_TRUE(TestFiles::Write(from + "/a\\b/c\\d", "deeper"));
  // Covers a link whose own name ends in a backslash and whose target holds one.
  ASSERT_EQ(symlink("..\\outside", (from + "/a\\b/link\\").c_str()), 0);

  ASSERT_TRUE(File::Move(from.c_str(), to.c_str()));
  EXPECT_FALSE(TestFiles::Exists(from));
  EXPECT_EQ(TestFiles::ListNames(to), "..\\outside\\precious a\\b");
  EXPECT_EQ(TestFiles::Read(to + "/..\\outside\\precious"), "inside");
  EXPECT_EQ(TestFiles::Read(to + "/a\\b/c\\d"), "deeper");
  char target[16] = {};
  // Ten is the length of ..\outside, with the backslash counted once; the target is copied as
  // text.
  EXPECT_EQ(readlink((to + "/a\\b/link\\").c_str(), target, sizeof target - 1), 10);
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "outside");
  EXPECT_EQ(TestFiles::Read(outside + "/precious"), "keep");
  // A name that escaped during the copy would show up beside the tree on this volume.
  EXPECT_EQ(TestFiles::ListNames(other_.Path()), "tree");
}

// Unlike a single file, a tree can fail halfway through its removal, when some sources are already
// gone. Deleting the whole copy would then lose those files, so the copy keeps what the source has
// lost and gives up what the source still holds.
TEST_F(FileMoveAcrossVolumesTest, FailedTreeRemovalLeavesEveryFileOnce) {
  const std::string from = dir_ / "tree";
  const std::string to = other_ / "tree";
  ASSERT_TRUE(TestFiles::MakeDirectories(from + "/sub"));
  ASSERT_TRUE(TestFiles::Write(from + "/a", "A"));
  ASSERT_TRUE(TestFiles::Write(from + "/sub/stuck", "S"));
  ASSERT_TRUE(TestFiles::Write(from + "/sub/c", "C"));
  // Part of the name is enough to select the file; here it stands in a subfolder, so the removal
  // fails below the top level.
  FaultLayer::FailDeleteOf("stuck");
  EXPECT_FALSE(File::Move(from.c_str(), to.c_str()));
  for (const char* name : {"/a", "/sub/stuck", "/sub/c"}) {
    const bool inSource = TestFiles::Exists(from + name);
    const bool inCopy = TestFiles::Exists(to + name);
    // Unequal flags mean one place and not the other: both true would be a duplicate, both false a
    // loss. The test does not say where /a and /sub/c end up, as that depends on the order of
    // removal.
    EXPECT_NE(inSource, inCopy) << name << " must be in exactly one place";
  }
  // The file that could not be deleted must be the one left in the source.
  EXPECT_TRUE(TestFiles::Exists(from + "/sub/stuck"));
}

}  // namespace
