// Walks over folders: listing order, link typing, and removal of whole trees that never
// reaches through a link and keeps going past a failure.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Support/FaultLayer.h"
#include "Support/TempDir.h"
#include "System/File/File.h"

namespace {

using Listing = std::vector<std::pair<std::string, bool>>;

// Callback that both ForEachFile and ProcessDirFast accept. The second argument of either call
// comes back as entry->context, so it must point to a Listing here. Returning true asks for the
// next entry; a callback that returns false makes ForEachFile itself return false.
bool Collect(const File::ListEntry* entry) {
  static_cast<Listing*>(entry->context)->emplace_back(entry->name, entry->isDirectory != 0);
  return true;
}

// Takes its argument by value, so the caller's listing keeps the order the walk gave it. A
// folder's listing order is up to the file system, so whole listings are compared only after this
// sort by name.
Listing Sorted(Listing listing) {
  std::sort(listing.begin(), listing.end());
  return listing;
}

class FileTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    FaultLayer::Install();
  }
  // Runs even when an ASSERT has ended the test early, so a delete fault set by one test cannot
  // reach the next.
  void TearDown() override { FaultLayer::Clear(); }

  TempDir dir_;
};

TEST_F(FileTreeTest, ForEachFileReportsFoldersAfterTheListing) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "sub"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "one", ""));
  ASSERT_TRUE(TestFiles::Write(dir_ / "two", ""));
  Listing listing;
  ASSERT_TRUE(File::ForEachFile(dir_.Path().c_str(), &listing, Collect, false));
  // Exactly three entries, so "." and ".." are not reported. ASSERT, because the checks below
  // index up to listing[2].
  ASSERT_EQ(listing.size(), 3u);
  // "one" and "two" may come in either order, so only their type is checked; the folder alone has
  // a fixed place, the last.
  EXPECT_FALSE(listing[0].second);
  EXPECT_FALSE(listing[1].second);
  EXPECT_EQ(listing[2], std::make_pair(std::string("sub"), true));

  auto stop = [](const File::ListEntry*) { return false; };
  // The null context is fine here because this callback never looks at its entry.
  EXPECT_FALSE(File::ForEachFile(dir_.Path().c_str(), nullptr, stop, false));
}

TEST_F(FileTreeTest, ListDirectoryFillsBothQueuesWithFullNames) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "sub"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "file", ""));
  // The target is relative to the link's own folder, so this link leads to the folder "sub" and
  // still has to land in the files queue.
  ASSERT_EQ(symlink("sub", (dir_ / "link").c_str()), 0);
  File::DirectoryQueues queues;
  // The queued names are this string with the entry's name put after it, so the slash at the end
  // has to be part of it.
  const std::string path = dir_.Path() + "/";
  ASSERT_TRUE(File::ListDirectory(&queues, &path));
  std::vector<std::string> files(queues.files.begin(), queues.files.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{path + "file", path + "link"})) << "links are listed as files";
  EXPECT_EQ(std::vector<std::string>(queues.directories.begin(), queues.directories.end()),
            std::vector<std::string>{path + "sub"});
}

// The queues hold paths, where '\' is a separator: a name holding one cannot be put
// there without naming something else.
TEST_F(FileTreeTest, ListDirectoryLeavesOutNamesThatPathsCannotHold) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "sub"));
  // A single folder whose name contains a backslash, beside "sub" and not inside it. Queued as a
  // path it would read as "deeper" within the real "sub".
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "sub\\deeper"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "sub\\file", ""));
  ASSERT_TRUE(TestFiles::Write(dir_ / "plain", ""));
  File::DirectoryQueues queues;
  const std::string path = dir_.Path() + "/";
  testing::internal::CaptureStderr();
  const bool listed = File::ListDirectory(&queues, &path);
  // The capture ends before the first ASSERT, so a failed listing cannot leave stderr redirected
  // for the tests that follow.
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(listed);
  EXPECT_EQ(std::vector<std::string>(queues.files.begin(), queues.files.end()), std::vector<std::string>{path + "plain"});
  EXPECT_EQ(std::vector<std::string>(queues.directories.begin(), queues.directories.end()),
            std::vector<std::string>{path + "sub"});
  // Leaving a name out does not fail the call, so the log line is the only sign the caller gets of
  // it.
  EXPECT_NE(log.find("left out " + path + "sub\\file"), std::string::npos) << log;
  EXPECT_NE(log.find("left out " + path + "sub\\deeper"), std::string::npos) << log;
}

TEST_F(FileTreeTest, ProcessDirFastTypesLinks) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "folder"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "file", ""));
  ASSERT_EQ(symlink("folder", (dir_ / "to-folder").c_str()), 0);
  ASSERT_EQ(symlink("file", (dir_ / "to-file").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir_ / "dangling").c_str()), 0);

  Listing byTarget;
  // With false as the last argument the link's target decides: "to-folder" counts as a folder, and
  // "dangling" has no target to take a type from.
  ASSERT_TRUE(File::ProcessDirFast(dir_.Path().c_str(), &byTarget, Collect, false));
  EXPECT_EQ(Sorted(byTarget), (Listing{{"file", false}, {"folder", true}, {"to-file", false}, {"to-folder", true}}))
      << "links are typed by their targets, dangling ones skipped";

  // A second listing, because Collect appends and would otherwise mix both walks.
  Listing asFiles;
  ASSERT_TRUE(File::ProcessDirFast(dir_.Path().c_str(), &asFiles, Collect, true));
  EXPECT_EQ(Sorted(asFiles),
            (Listing{{"dangling", false}, {"file", false}, {"folder", true}, {"to-file", false}, {"to-folder", false}}));

  EXPECT_FALSE(File::ProcessDirFast((dir_ / "missing").c_str(), &asFiles, Collect, true));
  EXPECT_EQ(File::GetLastError(), 8u);
}

TEST_F(FileTreeTest, RemoveDirectoryTreeKeepsGoingPastAFailedDelete) {
  const std::string root = dir_ / "root";
  ASSERT_TRUE(TestFiles::MakeDirectories(root + "/sub/keep"));
  ASSERT_TRUE(TestFiles::MakeDirectories(root + "/other/deeper"));
  ASSERT_TRUE(TestFiles::Write(root + "/a.txt", ""));
  ASSERT_TRUE(TestFiles::Write(root + "/sub/b.txt", ""));
  ASSERT_TRUE(TestFiles::Write(root + "/sub/keep/stuck.txt", ""));
  ASSERT_TRUE(TestFiles::Write(root + "/sub/keep/z.txt", ""));
  ASSERT_TRUE(TestFiles::Write(root + "/other/deeper/d.txt", ""));
  // "stuck.txt" cannot go, so "keep", "sub" and the root cannot either: a folder that still holds
  // something cannot be removed.
  FaultLayer::FailDeleteOf("stuck.txt");

  EXPECT_FALSE(File::RemoveDirectoryTree(root.c_str(), 0));
  // Only the chain down to the stuck file is left. "a.txt", "sub/b.txt", the sibling "z.txt" and
  // the whole "other" branch are gone, wherever the failure fell in the walk.
  EXPECT_EQ(TestFiles::ListNames(root), "sub");
  EXPECT_EQ(TestFiles::ListNames(root + "/sub"), "keep");
  EXPECT_EQ(TestFiles::ListNames(root + "/sub/keep"), "stuck.txt");

  FaultLayer::Clear();
  // With the fault cleared, a second call finishes a half-removed tree. The root is given with a
  // trailing backslash, which has to work as a separator.
  EXPECT_TRUE(File::RemoveDirectoryTree((root + "\\").c_str(), 0));
  EXPECT_FALSE(TestFiles::Exists(root));
}

TEST_F(FileTreeTest, RemoveDirectoryTreeRemovesLinksNeverTheirTargets) {
  const std::string outside = dir_ / "precious";
  ASSERT_TRUE(TestFiles::MakeDirectories(outside + "/inner"));
  ASSERT_TRUE(TestFiles::Write(outside + "/keep.txt", "keep"));
  const std::string root = dir_ / "root";
  ASSERT_TRUE(TestFiles::MakeDirectories(root + "/sub"));
  ASSERT_EQ(symlink(outside.c_str(), (root + "/to-folder").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (root + "/sub/to-file").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (root + "/dangling").c_str()), 0);

  EXPECT_TRUE(File::RemoveDirectoryTree(root.c_str(), 0));
  // A folder must be empty before it can go, so the missing root also proves that all three links
  // were removed, the dangling one included.
  EXPECT_FALSE(TestFiles::Exists(root));
  EXPECT_EQ(TestFiles::ListNames(outside), "inner keep.txt");
  EXPECT_EQ(TestFiles::Read(outside + "/keep.txt"), "keep");

  // A link given as the tree itself is not a folder to empty.
  const std::string link = dir_ / "link";
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
  EXPECT_FALSE(File::RemoveDirectoryTree(link.c_str(), 0));
  // A trailing slash makes the system follow the link to its folder, so this spelling needs its
  // own check beside the bare one.
  EXPECT_FALSE(File::RemoveDirectoryTree((link + "/").c_str(), 0));
  EXPECT_EQ(TestFiles::ListNames(outside), "inner keep.txt");

  EXPECT_FALSE(File::RemoveDirectoryTree((outside + "/keep.txt").c_str(), 0)) << "a file is not a tree";
}

// On Linux '\' is part of a name. A name read from a folder stays a name: it never
// becomes a path that leads out of the tree.
TEST_F(FileTreeTest, RemoveDirectoryTreeTakesNamesAsTheyAre) {
  const std::string outside = dir_ / "outside";
  ASSERT_TRUE(TestFiles::MakeDirectories(outside));
  ASSERT_TRUE(TestFiles::Write(outside + "/precious", "keep"));
  const std::string tree = dir_ / "tree";
  ASSERT_TRUE(TestFiles::MakeDirectories(tree + "/sub"));
  // Read as a path, this name would be tree/../outside, the folder that must survive. Here it is
  // one folder directly in the tree.
  ASSERT_TRUE(TestFiles::MakeDirectories(tree + "/..\\outside"));
  ASSERT_TRUE(TestFiles::Write(tree + "/..\\outside\\precious", "file"));
  ASSERT_TRUE(TestFiles::Write(tree + "/..\\outside/precious", "in a folder"));
  // From "sub" two steps up are needed: tree/sub/../../outside/precious would again be the file
  // outside the tree.
  ASSERT_TRUE(TestFiles::Write(tree + "/sub/..\\..\\outside\\precious", "deeper"));

  EXPECT_TRUE(File::RemoveDirectoryTree(tree.c_str(), 0));
  EXPECT_FALSE(TestFiles::Exists(tree));
  EXPECT_EQ(TestFiles::ListNames(outside), "precious");
  EXPECT_EQ(TestFiles::Read(outside + "/precious"), "keep");
}

// Another process swaps a folder of the tree for a link to a folder outside it, at the
// moment the walk lists it or between the listing of its parent and its own.
TEST_F(FileTreeTest, RemoveDirectoryTreeNeverEntersAFolderThatTurnsIntoALink) {
  const struct {
    const char* label;
    bool afterParentListing;
    bool removed;  // a link in place of a listed folder stays; one found before is removed
  } cases[] = {
      {"swapped as it is listed", false, false},
      {"swapped after its parent was listed", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a folder of its own, since the first one leaves its root and the link in it
    // behind.
    TempDir dir;
    ASSERT_TRUE(dir.Valid());
    const std::string outside = dir / "outside";
    ASSERT_TRUE(TestFiles::MakeDirectories(outside));
    ASSERT_TRUE(TestFiles::Write(outside + "/precious", "keep"));
    const std::string root = dir / "root";
    const std::string swapped = root + "/swapped";
    ASSERT_TRUE(TestFiles::MakeDirectories(swapped));
    ASSERT_TRUE(TestFiles::Write(swapped + "/own", ""));
    bool done = false;
    // The watcher is told of an operation both before and after it runs. The done flag makes the
    // swap happen once, and only folder listings can trigger it.
    FaultLayer::Watch([&](File::FileOp op, const std::string& subject, bool after) {
      if (op != File::kOpProcessDirFast || done) return;
      const bool listsSwapped = subject.find("swapped") != std::string::npos;
      // The && parts bind tighter than the ?:, so each case has its own condition: the second
      // swaps after a listing of some other folder, here the root, and the first just before
      // "swapped" itself is listed.
      if (c.afterParentListing ? after && !listsSwapped : !after && listsSwapped) {
        // The real folder moves out of the tree and a link to "outside" takes its name. done turns
        // true only when both steps succeed.
        done = rename(swapped.c_str(), (dir / "moved").c_str()) == 0 && symlink(outside.c_str(), swapped.c_str()) == 0;
      }
    });

    EXPECT_EQ(File::RemoveDirectoryTree(root.c_str(), 0), c.removed);
    // The watcher holds references to locals of this pass, so it has to go before they do. The
    // check above is an EXPECT so that a failure still gets here.
    FaultLayer::Watch(nullptr);
    // Without this a swap that never took place could go unnoticed, as an ordinary removal also
    // gives the second case's result.
    EXPECT_TRUE(done);
    EXPECT_EQ(TestFiles::Exists(root), !c.removed);
    EXPECT_EQ(TestFiles::ListNames(outside), "precious");
    EXPECT_EQ(TestFiles::Read(outside + "/precious"), "keep");
  }
}

}  // namespace
