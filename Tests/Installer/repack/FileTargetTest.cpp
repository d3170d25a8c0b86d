// The plain-file targets: outputs declared to the conflict manager, written at their
// working paths and committed into place; what stays of an output that is not whole or is
// given up; names that would leave the target folder; the bytes they add to the install;
// the fork target's two forks and its version trailer; the waiting for a running
// application and the touched bundle.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RepackTargetTesting.h"
#include "Support/WriteFaultLayer.h"
#include "repack/FileTarget.h"
#include "repack/ForkTarget.h"

extern char** environ;

namespace {

// The pattern repeats every 61 bytes, which does not divide the piece sizes used here. 4096 leaves
// a remainder of 9, so a piece written at the wrong place or twice shows up in the comparison.
std::string Bytes(size_t size, char seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i % 61);
  return data;
}

// Gives an empty string when the attribute is missing, and also when it is longer than 32 bytes,
// as getxattr then fails instead of cutting it short.
std::string FinderBytes(const std::string& path) {
  char bytes[32] = {};
  const ssize_t n = getxattr(path.c_str(), "user.com.apple.FinderInfo", bytes, sizeof bytes);
  return n < 0 ? "" : std::string(bytes, static_cast<size_t>(n));
}

// The little-endian ":VER" trailer of a data fork.
std::string VersionTrailer(u32 flags, const char* type, const char* creator) {
  // Lowest byte first, whatever the byte order of the machine: 0x000B000B becomes 0B 00 0B 00.
  auto word = [](u32 value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  // Packs the first character into the highest byte, so "APPL" is 0x4150504C, and word then stores
  // it reversed as "LPPA". The casts through u8 keep a character above 127 from spreading its sign
  // into the other bytes.
  auto code = [](const char* text) {
    return (static_cast<u32>(static_cast<u8>(text[0])) << 24) | (static_cast<u32>(static_cast<u8>(text[1])) << 16) |
           (static_cast<u32>(static_cast<u8>(text[2])) << 8) | static_cast<u32>(static_cast<u8>(text[3]));
  };
  // Five words of 4 bytes and 12 bytes of padding make the 32 bytes by which a data fork gets
  // shorter when its trailer is dropped.
  return word(ForkTarget::kTrailerMagic) + word(0) + word(flags) + word(code(type)) + word(code(creator)) +
         std::string(12, '\0');
}

class FileTargetTest : public RepackTargetTest {
 protected:
  void SetUp() override {
    RepackTargetTest::SetUp();
    WriteFaultLayer::Install();
  }
  void TearDown() override {
    // The faults are lifted first, so that the base class does not clean up while writes still
    // fail.
    WriteFaultLayer::Clear();
    RepackTargetTest::TearDown();
  }

  // ConflictCheck of the outputs, then their placeholders, as before Execute.
  void Plan(RepackTarget& target, const std::vector<const char*>& names) {
    // A failed ASSERT leaves only this helper and not the calling test, which then goes on without
    // placeholders; the first failure reported is the one to look at.
    for (const char* name : names) ASSERT_EQ(target.ConflictCheckFile(name).severity, Result::SUCCESS) << name;
    std::vector<Result> results;
    ASSERT_TRUE(gConflictManager.CreateAllObjects(results));
  }
  void Commit() {
    std::vector<Result> results;
    ASSERT_TRUE(gConflictManager.ResolveConflicts(results));
    // Every result is reported as a failure, even one that comes with a true return.
    for (const Result& result : results) ADD_FAILURE() << result.message;
  }
};

// The 10000 bytes go out as 4096, 4096 and 1808. They take three blocks, which is why bytesWritten
// ends at 12288 and not at 10000.
TEST_F(FileTargetTest, AnOutputIsWrittenInPiecesUnderItsWorkingNameAndCommittedIntoPlace) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "Data"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "Data/Readme.txt", "the old readme"));
  std::unique_ptr<RepackTarget> target;
  ASSERT_EQ(FileTarget::Create(target, replace_, nullptr).severity, Result::SUCCESS);
  EXPECT_TRUE(target->CanWriteInPieces());
  Plan(*target, {"Data\\Readme.txt"});

  const std::string content = Bytes(10000, 'a');
  ASSERT_EQ(target->Open("Data\\Readme.txt", "Readme.txt", content.size(), "type_and_creator/TEXTttxt").severity,
            Result::SUCCESS);
  for (size_t at = 0; at < content.size(); at += 4096) {
    const std::string piece = content.substr(at, 4096);
    ASSERT_EQ(target->Write(piece.data(), static_cast<u32>(piece.size())).severity, Result::SUCCESS);
  }
  EXPECT_EQ(TestFiles::Read(dir_ / "Data/Readme.txt"), "the old readme") << "nothing is final before the commit";
  ASSERT_EQ(target->Close().severity, Result::SUCCESS);
  EXPECT_EQ(TestFiles::Read(WorkingPath("Data\\Readme.txt")), content);
  // The hint given to Open ends up as type and creator, 8 bytes, followed by 24 zero bytes: Finder
  // info is 32 bytes long.
  EXPECT_EQ(FinderBytes(WorkingPath("Data\\Readme.txt")), "TEXTttxt" + std::string(24, '\0'));
  // Counted in the 4 KiB blocks the file takes.
  EXPECT_EQ(gInstallerState.bytesWritten, 12288u);
  EXPECT_EQ(StatusLines(), (std::vector<std::string>{"<InstallingReadme.txt>"}));
  EXPECT_EQ(target->ReleaseTarget().severity, Result::SUCCESS);

  Commit();
  EXPECT_EQ(TestFiles::Read(dir_ / "Data/Readme.txt"), content);
  // The working file has become the final one, so nothing is left beside it.
  EXPECT_EQ(TestFiles::ListNames(dir_ / "Data"), "Readme.txt");
}

// Close compares what arrived with the 3000 bytes announced. In the first row the second piece
// runs into the limit of 1000; in the second row no write fails, but only 1000 bytes came. Both
// end in the same error.
TEST_F(FileTargetTest, AnOutputThatIsNotWholeIsEmptiedAndAnAbandonedOneLeavesTheOriginal) {
  struct Case {
    const char* name;
    u32 allowedBytes;  // of writes to the working file; all when ~0
    u32 pieces;        // of 1000 bytes, of the 3000 announced
  };
  const Case cases[] = {
      {"a write that fails part of the way", 1000, 3},
      {"a cancel after the first piece", ~0u, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one folder and one output name, so the plan of the row before has to go, and
    // the byte count starts at zero again.
    gConflictManager.Reset();
    gInstallerState.bytesWritten = 0;
    ASSERT_TRUE(TestFiles::Write(dir_ / "Patch.txt", "the original"));
    std::unique_ptr<RepackTarget> target;
    ASSERT_EQ(FileTarget::Create(target, replace_, nullptr).severity, Result::SUCCESS);
    Plan(*target, {"Patch.txt"});
    const std::string working = WorkingPath("Patch.txt");
    // Set after Plan, because the working path is first known once the output is planned.
    WriteFaultLayer::FailWritesTo(working, c.allowedBytes);

    ASSERT_EQ(target->Open("Patch.txt", "Patch.txt", 3000, "").severity, Result::SUCCESS);
    Result written;
    const std::string piece = Bytes(1000, 'p');
    for (u32 i = 0; i < c.pieces; ++i) written.Keep(target->Write(piece.data(), 1000));
    const Result closed = target->Close();
    // The verdict is taken from Close and not from the single writes, since in the cancel row
    // every write succeeds.
    EXPECT_EQ(closed.severity, Result::ERROR);
    EXPECT_EQ(closed.message, "<ErrorWriting" + working + "> <ContactTechSupport> (FileTarget::Close)");
    // What was written does not stand as the file: the placeholder is empty again.
    EXPECT_EQ(TestFiles::Read(working), "");
    EXPECT_EQ(gInstallerState.bytesWritten, 0u);
    WriteFaultLayer::Clear();

    // Inside a nonfatal scope the install goes on without the file: it is given up, and
    // the commit leaves the original alone.
    EXPECT_EQ(target->AbandonOutput("Patch.txt").severity, Result::SUCCESS);
    // Giving up removes the placeholder as well. Left in place, the commit would have an empty
    // file to put over the original.
    EXPECT_FALSE(TestFiles::Exists(working));
    Commit();
    EXPECT_EQ(TestFiles::Read(dir_ / "Patch.txt"), "the original");
    EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "Patch.txt");
  }
}

// Abort reports success for an unfinished output, where Close would report an error. Only the
// second attempt counts: 3000 bytes take one block of 4096, and the 2000 aborted bytes add
// nothing.
TEST_F(FileTargetTest, AbortEmptiesTheOutputForAnotherAttempt) {
  std::unique_ptr<RepackTarget> target;
  ASSERT_EQ(FileTarget::Create(target, replace_, nullptr).severity, Result::SUCCESS);
  Plan(*target, {"Retry.bin"});
  const std::string first = Bytes(5000, 'x');
  ASSERT_EQ(target->Open("Retry.bin", "Retry.bin", 5000, "").severity, Result::SUCCESS);
  ASSERT_EQ(target->Write(first.data(), 2000).severity, Result::SUCCESS);
  EXPECT_EQ(target->Abort().severity, Result::SUCCESS);
  EXPECT_EQ(TestFiles::Read(WorkingPath("Retry.bin")), "");

  const std::string second = Bytes(3000, 'y');
  ASSERT_EQ(target->Open("Retry.bin", "Retry.bin", 3000, "").severity, Result::SUCCESS);
  ASSERT_EQ(target->Write(second.data(), 3000).severity, Result::SUCCESS);
  ASSERT_EQ(target->Close().severity, Result::SUCCESS);
  EXPECT_EQ(TestFiles::Read(WorkingPath("Retry.bin")), second);
  EXPECT_EQ(gInstallerState.bytesWritten, 4096u);
}

// The check looks at where the whole name leads, so the second row is refused although it starts
// inside Data. An absolute path and an empty name are refused too. Messages show the name with
// forward slashes.
TEST_F(FileTargetTest, NamesThatWouldLeaveTheTargetFolderAreRefused) {
  std::unique_ptr<RepackTarget> target;
  ASSERT_EQ(FileTarget::Create(target, replace_, nullptr).severity, Result::SUCCESS);
  const std::string root = ToPosixPath(root_);
  struct Case {
    const char* name;
    const char* shown;
  };
  const Case refused[] = {
      {"..\\Escaped.txt", "../Escaped.txt"},
      {"Data/../../Escaped.txt", "Data/../../Escaped.txt"},
      {"\\etc\\passwd", "/etc/passwd"},
      {"", ""},
  };
  for (const Case& c : refused) {
    const Result checked = target->ConflictCheckFile(c.name);
    EXPECT_EQ(checked.severity, Result::ERROR) << c.name;
    EXPECT_EQ(checked.message, std::string("The name \"") + c.shown + "\" would be written outside the folder \"" +
                                   root + "\". <ContactTechSupport> (FileTarget::ConflictCheckFile)");
    // Open repeats the check on its own, so a caller that skipped ConflictCheckFile is stopped
    // before anything is written.
    const Result opened = target->Open(c.name, c.name, 10, "");
    EXPECT_EQ(opened.severity, Result::ERROR) << c.name;
    EXPECT_NE(opened.message.find("(FileTarget::Open)"), std::string::npos) << opened.message;
  }
  // A refused name must not reach the conflict manager, which would otherwise make a placeholder
  // for it.
  EXPECT_TRUE(gConflictManager.Objects().empty());

  // Inside a "root" target, names are full paths.
  gInstallerState.targetRoot = "";
  const std::string full = root_ + "Full.txt";
  EXPECT_EQ(target->ConflictCheckFile(full.c_str()).severity, Result::SUCCESS);
  EXPECT_EQ(gConflictManager.GetStateAfterPass(kPass, full.c_str()), 1);
}

TEST_F(FileTargetTest, OutputsOf4GiBAndMoreAreRefused) {
  std::unique_ptr<RepackTarget> file;
  std::unique_ptr<RepackTarget> fork;
  ASSERT_EQ(FileTarget::Create(file, replace_, nullptr).severity, Result::SUCCESS);
  ASSERT_EQ(ForkTarget::Create(fork, replace_, nullptr).severity, Result::SUCCESS);
  Plan(*file, {"Huge.bin"});
  const std::string expected = "<File" + ToPosixPath(root_) + "Huge.bin" + "IsOver4GB> <ContactTechSupport> ";
  // The 1 has to be 64 bits wide before the shift; shifting a 32-bit integer by 32 is undefined.
  const Result tooLarge = file->Open("Huge.bin", "Huge.bin", u64{1} << 32, "");
  EXPECT_EQ(tooLarge.severity, Result::ERROR);
  EXPECT_EQ(tooLarge.message, expected + "(FileTarget::Open)");
  // Cut to 32 bits this size would be 5, so the row fails if the size is narrowed before it is
  // compared.
  const Result forkTooLarge = fork->Open("Huge.bin", "DF.Huge.bin", (u64{1} << 32) + 5, "");
  EXPECT_EQ(forkTooLarge.message, expected + "(ForkTarget::Open)");
  // The largest size that fits is taken.
  EXPECT_EQ(file->Open("Huge.bin", "Huge.bin", 0xFFFFFFFF, "").severity, Result::SUCCESS);
  // Nothing was written of the announced size, so the output is ended with Abort; Close would call
  // it incomplete.
  EXPECT_EQ(file->Abort().severity, Result::SUCCESS);
}

TEST_F(FileTargetTest, AForkTargetWritesEachForkWholeAndHonoursTheVersionTrailer) {
  std::unique_ptr<RepackTarget> target;
  ASSERT_EQ(ForkTarget::Create(target, replace_, nullptr).severity, Result::SUCCESS);
  EXPECT_FALSE(target->CanWriteInPieces());
  Plan(*target, {"Game.app\\Icon"});
  const std::string working = WorkingPath("Game.app\\Icon");
  // The resource fork lives in a hidden file next to the data: for "dir/name" this gives
  // "dir/.name.rsrc".
  const std::string sidecar =
      working.substr(0, working.rfind('/') + 1) + "." + working.substr(working.rfind('/') + 1) + ".rsrc";

  // Trailer flags 0, 1 and 3 with Finder flags 11: 32 bytes shorter, typed and flagged.
  const std::string data = Bytes(4 << 20, 'd');
  // The low half of the flags, 0x000B, is binary 1011, hence flags 0, 1 and 3; the high half
  // carries the Finder flags, also 11. The content is 4194304 bytes, and 4194336 with the trailer.
  const std::string withTrailer = data + VersionTrailer(0x000B000B, "APPL", "DkHv");
  ASSERT_EQ(target->Open("Game.app\\Icon", "Data\\DF.Icon", withTrailer.size(), "").severity, Result::SUCCESS);
  ASSERT_EQ(target->Write(withTrailer.data(), static_cast<u32>(withTrailer.size())).severity, Result::SUCCESS);
  ASSERT_EQ(target->Close().severity, Result::SUCCESS);
  EXPECT_EQ(TestFiles::Read(working), data);
  // The length 10 is given because the text contains a zero byte, at which a plain C string would
  // end. Type and creator take 8 bytes, the Finder flags 2 with the high byte first, and 22 zeros
  // fill up to 32.
  EXPECT_EQ(FinderBytes(working), std::string("APPLDkHv\0\x0B", 10) + std::string(22, '\0'));
  // The declared size, in 4 KiB blocks.
  EXPECT_EQ(gInstallerState.bytesWritten, (4u << 20) + 4096u);

  // The same output from a resource-fork source fills the other fork of the same file; a
  // trailer means nothing there.
  const std::string resources = Bytes(100, 'r') + VersionTrailer(0x1, "TEXT", "ttxt");
  // The prefix of the source name picks the fork, and its case does not matter: "rf." works like
  // "RF.". All 132 bytes are kept, trailer included.
  ASSERT_EQ(target->Open("Game.app\\Icon", "rf.Icon", resources.size(), "").severity, Result::SUCCESS);
  ASSERT_EQ(target->Write(resources.data(), static_cast<u32>(resources.size())).severity, Result::SUCCESS);
  ASSERT_EQ(target->Close().severity, Result::SUCCESS);
  EXPECT_EQ(TestFiles::Read(sidecar), resources);
  EXPECT_EQ(TestFiles::Read(working), data);

  // A trailer without its drop flag stays in the data; a second write starts again at 0.
  const std::string kept = Bytes(50, 'k') + VersionTrailer(0x0, "APPL", "DkHv");
  ASSERT_EQ(target->Open("Game.app\\Icon", "DF.Icon", kept.size(), "").severity, Result::SUCCESS);
  ASSERT_EQ(target->Write(data.data(), 500).severity, Result::SUCCESS);
  ASSERT_EQ(target->Write(kept.data(), static_cast<u32>(kept.size())).severity, Result::SUCCESS);
  ASSERT_EQ(target->Close().severity, Result::SUCCESS);
  // Only the first 82 bytes, 50 of data and 32 of trailer, are compared; what follows them from
  // the longer first write is left open.
  EXPECT_EQ(TestFiles::Read(working).substr(0, kept.size()), kept);

  // The folder part is passed over: it is "Icon.rsrc", the last name, that lacks a prefix. The
  // extension does not stand in for one.
  const Result unnamed = target->Open("Game.app\\Icon", "Data\\Icon.rsrc", 10, "");
  EXPECT_EQ(unnamed.severity, Result::ERROR);
  EXPECT_EQ(unnamed.message,
            "Couldn't identify destination fork of \"Data/Icon.rsrc\"; the destination filename wasn't prefixed "
            "with either \"DF.\" or \"RF.\" <ContactTechSupport> (ForkTarget::Open)");
}

// Close fails because 700 bytes were announced and no Write came. With 0 announced, the same two
// calls succeed.
TEST_F(FileTargetTest, AForkThatNeverArrivedIsNotKept) {
  std::unique_ptr<RepackTarget> target;
  ASSERT_EQ(ForkTarget::Create(target, replace_, nullptr).severity, Result::SUCCESS);
  Plan(*target, {"Sound"});
  ASSERT_EQ(target->Open("Sound", "DF.Sound", 700, "").severity, Result::SUCCESS);
  EXPECT_EQ(target->Close().severity, Result::ERROR);
  EXPECT_EQ(gInstallerState.bytesWritten, 0u);
  // An empty fork is whole without a write.
  ASSERT_EQ(target->Open("Sound", "DF.Sound", 0, "").severity, Result::SUCCESS);
  EXPECT_EQ(target->Close().severity, Result::SUCCESS);
}

TEST_F(FileTargetTest, PlainTargetsAreNoArchives) {
  // Both factories have the same signature, so one loop can hold both targets to the same answers.
  for (auto create : {&FileTarget::Create, &ForkTarget::Create}) {
    std::unique_ptr<RepackTarget> target;
    ASSERT_EQ(create(target, replace_, nullptr).severity, Result::SUCCESS);
    VFileArchiveHandle archive = nullptr;
    const Result asked = target->GetVRKArchive(archive);
    EXPECT_EQ(asked.severity, Result::ERROR);
    EXPECT_EQ(asked.message, "Current target is not an VRK archive. (RepackTarget::DoVRKCopy)");
    VRKFile file;
    EXPECT_EQ(target->DoVRKCopy(file, "x").message,
              "Current target is not an VRK archive. (RepackTarget::GetVRKArchive)");
  }
}

TEST_F(FileTargetTest, AnInfoPlistTouchesItsBundleAfterTheInstall) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "Game.app/Contents"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "Game.app/Contents/Info.plist", "<plist/>"));
  // Set after the folders are filled, since creating an entry renews the time of the folder it
  // goes into.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const char* path : {"Game.app", "Game.app/Contents"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / path).c_str(), old, 0), 0);
  }
  std::unique_ptr<RepackTarget> target;
  ASSERT_EQ(FileTarget::Create(target, replace_, nullptr).severity, Result::SUCCESS);
  // The last name is matched without regard to case. The folder that gets the new time is the
  // bundle, two levels up, and not Contents.
  EXPECT_EQ(target->PostflightFile("Game.app\\Contents\\info.PLIST").severity, Result::SUCCESS);
  auto modified = [this](const char* path) {
    struct stat info {};
    EXPECT_EQ(stat((dir_ / path).c_str(), &info), 0);
    return info.st_mtim.tv_sec;
  };
  EXPECT_GT(modified("Game.app"), 1000000000);
  EXPECT_EQ(modified("Game.app/Contents"), 1000000000);

  // Put back to the old time, or the touch from the first half would hide whether this second name
  // causes one.
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "Game.app").c_str(), old, 0), 0);
  EXPECT_EQ(target->PostflightFile("Game.app\\Contents\\Resources.plist").severity, Result::SUCCESS);
  EXPECT_EQ(modified("Game.app"), 1000000000);
}

// A running copy of the game holds its files: Preflight waits until it has quit, showing
// why, and a cancel ends the wait.
class RunningApplication {
 public:
  // Copies sleep to the wanted path so that a real process runs from exactly that file. It ends by
  // itself after 30 seconds should the test die before Quit. When the copy or the start fails,
  // pid_ is zero and Started says so.
  explicit RunningApplication(const std::string& executable) {
    const std::string copy = "cp /bin/sleep '" + executable + "' && chmod +x '" + executable + "'";
    if (std::system(copy.c_str()) != 0) return;
    char seconds[] = "30";
    char* argv[] = {const_cast<char*>(executable.c_str()), seconds, nullptr};
    // posix_spawn returns the error and may leave the pid undefined, so it is set back to zero by
    // hand.
    if (posix_spawn(&pid_, executable.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~RunningApplication() { Quit(); }
  bool Started() const { return pid_ != 0; }
  void Quit() {
    // Makes a second call harmless, as the destructor follows an explicit Quit. The check matters:
    // kill with pid 0 would signal the whole process group, the test included.
    if (pid_ == 0) return;
    kill(pid_, SIGKILL);
    // Reaps the child; until then it would linger as a zombie and its pid would still exist.
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

TEST_F(FileTargetTest, PreflightWaitsWhileTheApplicationOfTheOutputRuns) {
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "Game.app/Contents/MacOS"));
  RunningApplication game(dir_ / "Game.app/Contents/MacOS/Game");
  ASSERT_TRUE(game.Started());
  std::unique_ptr<RepackTarget> target;
  ASSERT_EQ(FileTarget::Create(target, replace_, nullptr).severity, Result::SUCCESS);
  // A file that was not there before the install holds nothing up.
  EXPECT_EQ(target->PreflightFile("Game.app\\Contents\\MacOS\\New").severity, Result::SUCCESS);
  EXPECT_TRUE(StatusLines().empty());

  // Preflight blocks this thread, so another one has to end the game. The 1.5 seconds give the
  // wait time to show its status lines first.
  std::thread quit([&game] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    game.Quit();
  });
  EXPECT_EQ(target->PreflightFile("Game.app\\Contents\\MacOS\\Game").severity, Result::SUCCESS);
  // Joined before game is used again, as pid_ is shared between the threads without a lock.
  quit.join();
  std::vector<std::string> lines = StatusLines();
  // At least three because the number of lines shown during the wait depends on timing. Fixed are
  // the first two, the reason and an empty line, and the last, which returns to the ordinary
  // status.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "<WaitingForFileClose>");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines.back(), "<PreparingToInstall>");

  RunningApplication again(dir_ / "Game.app/Contents/MacOS/Game");
  ASSERT_TRUE(again.Started());
  // Set before the call while the process keeps running, so a result can only come from the cancel
  // and not from the application having quit.
  gInstallerEngine.cancelRequested = true;
  const Result canceled = target->PreflightFile("Game.app\\Contents\\MacOS\\Game");
  EXPECT_EQ(canceled.severity, Result::CANCEL);
  EXPECT_EQ(canceled.message, "<FilesMustBeClosed>");
}

}  // namespace
