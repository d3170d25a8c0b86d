// Lookups by path: roots, canonical keys, free space, folders, read-only files, and
// paths that do not fit where they must go.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/FaultLayer.h"
#include "Support/FifoRelease.h"
#include "Support/TempDir.h"
#include "System/File/File.h"
#include "System/File/FileStack.h"

namespace {

class FilePathTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Valid()); }
  TempDir dir_;
};

// The root of a path below /Volumes takes in the disk name and the separator after it, if there is
// one: /Volumes/Disk is 13 characters and /Volumes/Disk/ is 14. Case and the kind of slash do not
// matter, but the first part must match as a whole, so /Volumesx/a has just the one-character
// root.
TEST(FileRootTest, RootLengths) {
  const struct {
    const char* path;
    u32 length;
  } cases[] = {
      {"/Users/x", 1},       {"relative/path", 0}, {"/Volumes/Disk/a", 14}, {"/Volumes/Disk", 13},
      {"\\volumes\\Disk\\", 14}, {"/Volumesx/a", 1}, {"/Volumes", 1},         {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(File::GetRootLength(c.path), c.length) << c.path;
  EXPECT_EQ(File::GetRootLength(nullptr), 0u);
}

TEST_F(FilePathTest, CanonicalKeyOfARelativePath) {
  // The working directory belongs to the whole process. It is put back before the results are
  // compared, so that a wrong key does not leave later tests in a folder that is about to go.
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_TRUE(File::SetWorkingDirectory(dir_.Path().c_str()));
  // The dot and the doubled separator vanish and Dir is cancelled by the part after it, which
  // leaves sub/file.txt below the working directory. None of these folders exists, so the key is
  // worked out from the text.
  const std::string key = File::GetCanonicalKey("Sub\\.\\Dir\\..\\\\File.TXT");
  ASSERT_TRUE(File::SetWorkingDirectory(saved));

  std::string expected = dir_.Path() + "/sub/file.txt";
  // The key is lower case throughout, including the part that comes from the temporary folder.
  for (char& c : expected) c = static_cast<char>(tolower(c));
  EXPECT_EQ(key, expected);
  EXPECT_EQ(File::GetCanonicalKey("/A/B/../C/."), "/a/c");
  EXPECT_EQ(File::GetCanonicalKey(("/" + std::string(1100, 'x')).c_str()), "") << "too long for the key, never cut";
  EXPECT_EQ(File::GetCanonicalKey(nullptr), "");
}

TEST_F(FilePathTest, FreeSpaceOfAMissingPathIsThatOfTheFolderAbove) {
  struct statvfs fs;
  ASSERT_EQ(statvfs(dir_.Path().c_str(), &fs), 0);
  // Blocks available to ordinary users times the block unit, as a double because EXPECT_NEAR
  // compares doubles.
  const double expected = static_cast<double>(fs.f_bavail) * fs.f_frsize;
  const u64 existing = File::GetFreeSpace(dir_.Path().c_str());
  // Three parts are missing, so the lookup has to climb more than one level before it finds a
  // folder to ask.
  const u64 missing = File::GetFreeSpace((dir_ / "not/there/yet").c_str());
  EXPECT_GT(existing, 0u);
  // Other programs may write in between: allow some drift.
  EXPECT_NEAR(static_cast<double>(existing), expected, 64.0 * 1024 * 1024);
  EXPECT_NEAR(static_cast<double>(missing), expected, 64.0 * 1024 * 1024);

  ASSERT_EQ(statvfs("/", &fs), 0);
  EXPECT_NEAR(static_cast<double>(File::GetFreeSpace("/no-such-top-folder/x")),
              static_cast<double>(fs.f_bavail) * fs.f_frsize, 64.0 * 1024 * 1024)
      << "the walk goes up to the root itself";
  EXPECT_EQ(File::GetFreeSpace(""), 0u);
  EXPECT_EQ(File::GetFreeSpace(nullptr), 0u);
}

TEST_F(FilePathTest, CreateDirectory) {
  const std::string deep = dir_ / "a/b/c";
  // The failed call comes first, while the parents are still missing; the order of these calls
  // matters.
  EXPECT_FALSE(File::CreateDirectory(deep.c_str(), false)) << "without recursion the parents must exist";
  EXPECT_TRUE(File::CreateDirectory(deep.c_str(), true));
  EXPECT_TRUE(File::IsDirectory(deep.c_str()));
  EXPECT_TRUE(File::CreateDirectory(deep.c_str(), true)) << "all there already";
  EXPECT_TRUE(File::CreateDirectory(deep.c_str(), false));

  ASSERT_TRUE(TestFiles::Write(dir_ / "file", ""));
  File::SetLastError(0);
  // A plain file stands where a parent folder is needed, which recursion cannot get round.
  EXPECT_FALSE(File::CreateDirectory((dir_ / "file/sub").c_str(), true));
  EXPECT_EQ(File::GetLastError(), 8u);
  EXPECT_TRUE(File::RemoveDirectory(deep.c_str()));
  // Only c was removed, so a still holds b.
  EXPECT_FALSE(File::RemoveDirectory((dir_ / "a").c_str())) << "not empty";
  EXPECT_FALSE(File::RemoveDirectory(nullptr));
}

// Threads that create the same folders at the same moment each find some of them made by
// another between looking and creating; every one of them must still succeed.
TEST_F(FilePathTest, CreateDirectoryRacingAnotherCreator) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  // The file stack is built by the first call, which must come from one thread.
  ASSERT_TRUE(File::IsDirectory(dir_.Path().c_str()));
  for (int round = 0; round < kRounds; ++round) {
    // A new name each round, so that all the folders are missing again when the threads start.
    const std::string deep = dir_ / ("round" + std::to_string(round) + "/a/b/c/d/e");
    // A starting gate: each thread counts itself in and spins until the count reaches zero, so
    // that the last to arrive releases the others and the calls overlap as much as possible.
    std::atomic<int> waiting{kThreads};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) {
        }
        if (!File::CreateDirectory(deep.c_str(), true)) failures.fetch_add(1);
      });
    }
    // The threads use the gate, the failure count and the path by reference, so they must end
    // before the round does.
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(failures.load(), 0) << "round " << round;
    ASSERT_TRUE(TestFiles::Exists(deep));
  }
}

// A path longer than the room it gets is refused with code 8, never cut: cut short,
// this one would name the folder instead of the file.
TEST_F(FilePathTest, LongPathsAreRefusedNotCut) {
  ASSERT_TRUE(TestFiles::Write(dir_ / "f", "file"));
  // Each "./" adds two characters and stays in the same folder, so the finished path is over 1100
  // characters long and still names the file f.
  std::string longPath = dir_.Path() + "/";
  while (longPath.size() < 1100) longPath += "./";
  longPath += "f";

  File::FileInfo info{};
  File::SetLastError(0);
  EXPECT_FALSE(File::GetFileInfo(longPath.c_str(), &info));
  EXPECT_EQ(File::GetLastError(), 8u);
  // This call has no separate way to report failure, so a refused path reads as missing.
  EXPECT_EQ(File::GetFileType(longPath.c_str()), static_cast<u32>(File::kTypeMissing));
  EXPECT_FALSE(File::Delete(longPath.c_str()));
  // The worst case for a cut path: it would name the folder, and the whole tree would be removed.
  EXPECT_FALSE(File::RemoveDirectoryTree(longPath.c_str(), 0));
  EXPECT_TRUE(TestFiles::Exists(dir_ / "f"));

  // Opening sizes its buffer to the path.
  File::File* file = nullptr;
  // The very path refused above opens here, which shows that it was valid and that only its length
  // was in the way.
  ASSERT_TRUE(File::Open(longPath.c_str(), 0x1001, &file));
  EXPECT_EQ(File::GetInfo(file)->size, 4u);
  EXPECT_TRUE(File::Close(file));
}

TEST_F(FilePathTest, IsReadOnly) {
  const std::string writable = dir_ / "writable";
  ASSERT_TRUE(TestFiles::Write(writable, ""));
  EXPECT_FALSE(File::IsReadOnly(writable.c_str()));
  EXPECT_FALSE(File::IsReadOnly(dir_.Path().c_str()));
  // A missing file is not read-only, so false does not mean that the path can be written to.
  EXPECT_FALSE(File::IsReadOnly((dir_ / "missing").c_str()));
  EXPECT_FALSE(TestFiles::Exists(dir_ / "missing")) << "the probe creates nothing";

  // Opening a FIFO for writing would block here until a reader came.
  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(File::IsReadOnly(fifo.c_str()));

  const std::string locked = dir_ / "locked";
  ASSERT_TRUE(TestFiles::Write(locked, ""));
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  // Root may write to a file whatever its mode, so the expectation holds only for other users.
  if (geteuid() != 0) {
    EXPECT_TRUE(File::IsReadOnly(locked.c_str()));
  }
}

// A FIFO put in the file's place after the call has looked at it must neither make the
// call wait nor pass for a read-only file.
TEST_F(FilePathTest, IsReadOnlyNeverWaitsOnAFifoPutInPlace) {
  FaultLayer::Install();
  const std::string path = dir_ / "swapped";
  ASSERT_TRUE(TestFiles::Write(path, "data"));
  bool swapped = false;
  // Swaps the file just before the open request goes further down, which is later than any check
  // of its type. The flag limits this to one swap, and the path test leaves other opens alone.
  FaultLayer::Watch([&](File::FileOp op, const std::string& subject, bool done) {
    if (op != File::kOpOpen || done || swapped || subject != path) return;
    swapped = unlink(path.c_str()) == 0 && mkfifo(path.c_str(), 0600) == 0;
  });
  // Starts as true, so the last check needs a real answer from the call.
  bool readOnly = true;
  EXPECT_TRUE(ReturnsWithoutWaitingOn(path, [&] { readOnly = File::IsReadOnly(path.c_str()); }));
  // This fixture has no TearDown to do it, and the watcher refers to locals of this test.
  FaultLayer::Clear();
  // Without the swap the call would have met a plain file, and the other checks would prove
  // nothing.
  EXPECT_TRUE(swapped);
  EXPECT_FALSE(readOnly);
}

TEST_F(FilePathTest, RunningExecutableIsNotReadOnly) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  // readlink does not end the text with a zero; one byte was kept free for it.
  self[length] = '\0';
  const int fd = open(self, O_WRONLY | O_CLOEXEC);
  // Saved at once, since close may change errno.
  const int error = errno;
  if (fd >= 0) close(fd);
  if (fd >= 0 || error != ETXTBSY) GTEST_SKIP() << "this kernel does not refuse writers of a running program";
  // Opening the program for writing fails because it is running, not because of its permissions,
  // so a failed open alone must not be taken as read-only.
  EXPECT_FALSE(File::IsReadOnly(self));
}

TEST_F(FilePathTest, TypesOfPaths) {
  ASSERT_TRUE(TestFiles::Write(dir_ / "f", ""));
  EXPECT_TRUE(File::IsPlainFile((dir_ / "f").c_str()));
  EXPECT_FALSE(File::IsPlainFile(dir_.Path().c_str()));
  EXPECT_TRUE(File::IsDirectory(dir_.Path().c_str()));
  EXPECT_FALSE(File::IsDirectory(nullptr));
  EXPECT_FALSE(File::IsPlainFile(nullptr));
  EXPECT_EQ(File::GetFileType((dir_ / "none").c_str()), static_cast<u32>(File::kTypeMissing));

  File::FileInfo info{};
  ASSERT_TRUE(File::GetFileInfo(dir_.Path().c_str(), &info));
  EXPECT_EQ(info.attributes, File::kAttributeDirectory);
  EXPECT_EQ(info.type, static_cast<u32>(File::kTypeDirectory));
  EXPECT_EQ(info.regular, 0);
  File::SetLastError(0);
  EXPECT_FALSE(File::GetFileInfo((dir_ / "none").c_str(), &info));
  // The info still describes the folder from the call above, so a failed lookup must overwrite the
  // type and not leave the old one.
  EXPECT_EQ(info.type, static_cast<u32>(File::kTypeMissing));
  EXPECT_EQ(File::GetLastError(), 8u);
  EXPECT_FALSE(File::SetWorkingDirectory(nullptr));
}

TEST_F(FilePathTest, FileTimesAreSixtyFourBit) {
  const std::string path = dir_ / "dated";
  File::File* file = nullptr;
  ASSERT_TRUE(File::Open(path.c_str(), 0x402, &file));
  // 2040-01-01, past the 32-bit end of Unix time.
  const NanoTime time = (2208988800LL - Time::kUnixSecondsAt2000) * Time::kNanosecondsPerSecond;
  // Seconds are counted from 2000 here, hence the subtraction above; a signed 32-bit Unix time
  // ends at 2147483647, below the 2208988800 used.
  File::FileInfo wanted{};
  wanted.modificationTime = time;
  File::FileRequest request{};
  request.op = File::kOpSetFileTimes;
  request.file = file;
  request.info = &wanted;
  // Names the one field to apply, so the zeros in the rest of the info are not meant as times.
  request.setMask = File::kSetModificationTime;
  EXPECT_TRUE(FileStack::Send(&request));
  EXPECT_TRUE(File::Close(file));
  File::FileInfo info{};
  ASSERT_TRUE(File::GetFileInfo(path.c_str(), &info));
  EXPECT_EQ(info.modificationTime, time);
  // The general time field carries the modification time as well.
  EXPECT_EQ(info.time, time);

  // A request with the reserved operation is refused with code 9.
  File::FileRequest reserved{};
  reserved.op = File::kOpReserved;
  EXPECT_FALSE(FileStack::Send(&reserved));
  EXPECT_EQ(File::GetLastError(), 9u);
}

}  // namespace
