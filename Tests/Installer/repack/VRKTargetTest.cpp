// The archive target: outputs written in pieces into one archive at its working path and
// read back through the library and the independent checker; which outputs are
// compressed; sizes it must refuse; empty outputs, delete markers, outputs that fail to
// close or are aborted; the flushes that keep the install's byte count up; the release;
// the copy of stored files; the container names it takes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Packages/Vorkel/VrkWriterTestUtil.h"
#include "RepackTargetTesting.h"
#include "app/StartupStateForTesting.h"
#include "base/VRKArchive.h"
#include "base/VRKEnumerator.h"
#include "repack/VRKTarget.h"

namespace {

constexpr const char* kContainer = "Data\\Patch.VRK";
constexpr u32 kPiece = 0x80000;

// Turns bytes into a string for comparing; VrkWriterTest::Text is another function, which makes
// data of a given size.
std::string Text(const std::vector<u8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

u64 FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<u64>(info.st_size) : 0;
}

// What an archive holds, read through the library.
class ArchiveReader {
 public:
  explicit ArchiveReader(const std::string& path) { VFileOpenArchive(path.c_str(), 1, 0, &archive_); }
  ~ArchiveReader() {
    if (archive_ != nullptr) VFileCloseArchive(archive_);
  }
  bool Opened() const { return archive_ != nullptr; }

  // Sorted; a delete marker is listed as "name (marker)".
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    VRKEnumerator listing;
    if (listing.Open(archive_, "", VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES | VFILE_ENUM_DELETE_MARKERS).IsError()) {
      // The failure texts are no names that a test expects, so a listing that fails cannot pass
      // for an empty archive.
      return {"(no listing)"};
    }
    for (;;) {
      std::string name;
      bool marker = false;
      if (listing.Enumerate(&name, &marker).IsError()) return {"(listing failed)"};
      // An empty name without an error marks the end of the listing.
      if (name.empty()) break;
      names.push_back(marker ? name + " (marker)" : name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Content(const char* name) {
    std::vector<u8> bytes;
    return VrkWriterTest::LoadFile(archive_, name, &bytes) ? Text(bytes) : "(unreadable)";
  }
  // The bytes the file takes in the archive; 0 when it cannot be opened.
  u32 StoredSize(const char* name) {
    // The 0 for a failed open would satisfy a less-than check, so the tests also compare the
    // content of a file whose stored size they check.
    VFileFileHandle file = nullptr;
    if (VFileOpenFileEx(archive_, name, 0, &file) == 0) return 0;
    const u32 stored = VFileGetFileCompressedSize(file);
    IOUnit::Release(file);
    return stored;
  }

 private:
  VFileArchiveHandle archive_ = nullptr;
};

// The tests drive one target, held by target_, through Open, Write and Close or Abort to
// ReleaseTarget, then read the archive at the working path. Nothing is committed, so that is where
// the archive stays. Make prepares a target on a new placeholder, and Put runs one whole output
// through target_.
class VRKTargetTest : public RepackTargetTest {
 protected:
  void TearDown() override {
    target_.reset();
    RepackTargetTest::TearDown();
  }

  // A target on kContainer, declared and given its placeholder as before Execute.
  VRKTarget& Make(const char* options = "") {
    target_.reset();
    const Result created = VRKTarget::Create(target_, root_, kContainer, replace_, nullptr, options);
    // EXPECT and not ASSERT, since ASSERT returns without a value and this method has to return a
    // reference.
    EXPECT_EQ(created.severity, Result::SUCCESS) << created.message;
    // The declaration has to come first: CreateAllObjects makes placeholders for what has been
    // declared, and the target writes its archive at that path.
    EXPECT_EQ(target_->ConflictCheckTarget().severity, Result::SUCCESS);
    std::vector<Result> results;
    EXPECT_TRUE(gConflictManager.CreateAllObjects(results));
    return static_cast<VRKTarget&>(*target_);
  }
  std::string Working() const { return WorkingPath(kContainer); }
  // One output in pieces of at most piece bytes; the worst result.
  Result Put(const char* name, const std::vector<u8>& data, u32 piece = kPiece, const char* options = "") {
    Result result = target_->Open(name, name, data.size(), options);
    if (result.IsError()) return result;
    // Empty data makes no Write at all. Otherwise the last piece is what remains: 1000 bytes with
    // the default piece are one write of 1000, and 4 MiB are 8 writes.
    for (size_t at = 0; at < data.size() && !result.IsError(); at += piece) {
      const u32 count = static_cast<u32>(std::min<size_t>(piece, data.size() - at));
      result.Keep(target_->Write(data.data() + at, count));
    }
    // Keep holds on to the worse result, so a successful Abort does not hide the failed Write
    // before it.
    result.Keep(result.IsError() ? target_->Abort() : target_->Close());
    return result;
  }
  std::unique_ptr<RepackTarget> target_;
};

TEST_F(VRKTargetTest, OutputsArriveInPiecesAndTheReleaseWritesAWholeArchive) {
  VRKTarget& target = Make();
  EXPECT_TRUE(target.CanWriteInPieces());
  const std::vector<u8> large = VrkWriterTest::Text(0x400000);
  const std::vector<u8> small = VrkWriterTest::Noise(1000);
  ASSERT_EQ(Put("Data\\Large.dat", large).severity, Result::SUCCESS);
  ASSERT_EQ(Put("Readme.txt", small, 0x400000).severity, Result::SUCCESS);
  // Counts the bytes handed over, 4194304 + 1000, before compression; the installer's own count
  // below follows the size of the file instead.
  EXPECT_EQ(target.GetBytesWritten(), large.size() + small.size());
  ASSERT_EQ(target.ReleaseTarget().severity, Result::SUCCESS);
  // One line for the archive, though two outputs went into it.
  EXPECT_EQ(StatusLines(), (std::vector<std::string>{"<InstallingPatch.VRK>"}));
  // The archive file's growth is what the install wrote.
  EXPECT_EQ(gInstallerState.bytesWritten, FileSize(Working()));

  {
    ArchiveReader archive(Working());
    ASSERT_TRUE(archive.Opened());
    EXPECT_EQ(archive.Names(), (std::vector<std::string>{"Data\\Large.dat", "Readme.txt"}));
    EXPECT_EQ(archive.Content("Data\\Large.dat"), Text(large));
    EXPECT_EQ(archive.Content("Readme.txt"), Text(small));
    EXPECT_LT(archive.StoredSize("Data\\Large.dat"), large.size() / 4) << "compressed";
  }
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "expected/Data"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "expected/Data/Large.dat", Text(large)));
  ASSERT_TRUE(TestFiles::Write(dir_ / "expected/Readme.txt", Text(small)));
  int status = 0;
  const std::string report = VrkWriterTest::RunChecker(Working(), dir_ / "expected", &status);
  EXPECT_EQ(status, 0) << report;
}

// Whether an output is stored raw goes by the last extension of its name, in any case of letters:
// Intro.BIK and Bundle.Zip are stored, while Notes.mp3.txt and the plain name mp3 are not. The
// data is the same compressible text for all, so the stored size shows which way each one went.
TEST_F(VRKTargetTest, DataThatIsCompressedAlreadyIsStoredAsItIs) {
  struct Case {
    const char* name;
    bool stored;
  };
  const Case cases[] = {
      {"Music\\Theme.mp3", true}, {"Movies\\Intro.BIK", true}, {"Inner.VRK", true},       {"Clip.avi", true},
      {"Bundle.Zip", true},       {"Cinematic.smk", true},     {"Data\\Text.txt", false}, {"mp3", false},
      {"Notes.mp3.txt", false},
  };
  const std::vector<u8> data = VrkWriterTest::Text(8192);
  struct Setting {
    const char* options;
    const char* nondestructive;
    bool compressing;
  };
  // Compression is turned off in two ways, by the target's option and by the nondestructive
  // startup option; neither changes the files that are stored raw anyway.
  const Setting settings[] = {{"", nullptr, true}, {"disable_compression/1", nullptr, false}, {"", "1", false}};
  for (const Setting& setting : settings) {
    SCOPED_TRACE(std::string(setting.options) + (setting.nondestructive != nullptr ? " nondestructive" : ""));
    // Each round uses the same container, so the declaration of the round before is dropped first.
    gConflictManager.Reset();
    const ScopedStartupOption nondestructive(StartupOption::kNondestructive, setting.nondestructive);
    VRKTarget& target = Make(setting.options);
    for (const Case& c : cases) ASSERT_EQ(Put(c.name, data).severity, Result::SUCCESS) << c.name;
    ASSERT_EQ(target.ReleaseTarget().severity, Result::SUCCESS);
    ArchiveReader archive(Working());
    for (const Case& c : cases) {
      EXPECT_EQ(archive.Content(c.name), Text(data)) << c.name;
      if (c.stored) {
        EXPECT_EQ(archive.StoredSize(c.name), data.size()) << c.name;
      } else if (setting.compressing) {
        EXPECT_LT(archive.StoredSize(c.name), data.size()) << c.name;
      } else {
        // Sectors kept raw, with their table: nothing shrinks.
        EXPECT_GT(archive.StoredSize(c.name), data.size()) << c.name;
      }
    }
  }
}

// After an overrun, Write and Close both fail, each with its own tag, and the output gets no
// entry. The outputs that follow in the same archive are not affected.
TEST_F(VRKTargetTest, MoreBytesThanAnnouncedAreAnOverrunAndLeaveNoEntry) {
  struct Case {
    const char* name;
    u64 announced;
    // 60 and 40 fill the announced 100 exactly; the 1 after them is the overrun.
    std::vector<u32> writes;
    const char* failedTag;  // null: the output is whole
  };
  const Case cases[] = {
      {"Announced.bin", 100, {150}, "(VRKTarget::Write/overrun)"},
      {"Pieces.bin", 100, {60, 40, 1}, "(VRKTarget::Write/overrun)"},
      // Without a size, the first piece says how large the file is.
      {"Unknown.bin", RepackTarget::kUnknownSize, {100, 1}, "(VRKTarget::Write/overrun)"},
      {"UnknownWhole.bin", RepackTarget::kUnknownSize, {100}, nullptr},
  };
  VRKTarget& target = Make();
  const std::vector<u8> data = VrkWriterTest::Noise(150);
  for (const Case& c : cases) {
    ASSERT_EQ(target.Open(c.name, c.name, c.announced, "").severity, Result::SUCCESS) << c.name;
    Result written;
    // Keep holds the error through any later writes. Each write starts at the front of data, as
    // only the counts matter here.
    for (u32 count : c.writes) written.Keep(target.Write(data.data(), count));
    const Result closed = target.Close();
    if (c.failedTag == nullptr) {
      EXPECT_EQ(written.severity, Result::SUCCESS) << c.name;
      EXPECT_EQ(closed.severity, Result::SUCCESS) << c.name;
      continue;
    }
    // Messages name an output by the archive's final path in slash form, not its working path,
    // followed by the name in the archive.
    const std::string subject = ToPosixPath(root_ + kContainer) + " : " + c.name;
    EXPECT_EQ(written.severity, Result::ERROR) << c.name;
    EXPECT_EQ(written.message, "<ErrorWriting" + subject + "> <ContactTechSupport> " + c.failedTag);
    EXPECT_EQ(closed.severity, Result::ERROR) << c.name;
    EXPECT_EQ(closed.message, "<ErrorWriting" + subject + "> <ContactTechSupport> (VRKTarget::Close/incomplete)");
  }
  ASSERT_EQ(target.ReleaseTarget().severity, Result::SUCCESS);
  ArchiveReader archive(Working());
  EXPECT_EQ(archive.Names(), (std::vector<std::string>{"UnknownWhole.bin"}));
}

TEST_F(VRKTargetTest, SizesOf4GiBAndMoreAreRefused) {
  VRKTarget& target = Make();
  // The first size that does not fit in 32 bits. u64{1} matters: shifting a 32-bit 1 by 32 is
  // undefined.
  const Result refused = target.Open("Huge.bin", "Huge.bin", u64{1} << 32, "");
  EXPECT_EQ(refused.severity, Result::ERROR);
  EXPECT_EQ(refused.message,
            "<File" + ToPosixPath(root_ + kContainer) + " : Huge.binIsOver4GB> <ContactTechSupport> (VRKTarget::Open)");
  EXPECT_EQ(target.Close().severity, Result::SUCCESS) << "nothing was opened";
}

TEST_F(VRKTargetTest, AnEmptyOutputIsAnEmptyFileUnlessADeleteMarkerStandsForIt) {
  VRKTarget& target = Make();
  // Put makes no Write for empty data, so the entry comes from Open and Close alone, and the
  // options given to Open decide between an empty file and a marker.
  ASSERT_EQ(Put("Empty.txt", {}).severity, Result::SUCCESS);
  ASSERT_EQ(Put("Removed.txt", {}, kPiece, "delete_marker/1").severity, Result::SUCCESS);
  ASSERT_EQ(target.Open("Missing.txt", "Missing.txt", 10, "").severity, Result::SUCCESS);
  EXPECT_EQ(target.Close().severity, Result::ERROR) << "ten bytes were announced and none came";
  ASSERT_EQ(target.ReleaseTarget().severity, Result::SUCCESS);
  ArchiveReader archive(Working());
  // Missing.txt is absent: an announced size that never arrives is a failure and not an empty
  // file.
  EXPECT_EQ(archive.Names(), (std::vector<std::string>{"Empty.txt", "Removed.txt (marker)"}));
  EXPECT_EQ(archive.Content("Empty.txt"), "");
}

TEST_F(VRKTargetTest, AnOutputThatCannotBeFinishedOrIsAbortedLeavesNoEntry) {
  VRKTarget& target = Make();
  const std::vector<u8> data = VrkWriterTest::Text(3 * kPiece);
  ASSERT_EQ(Put("Kept.txt", VrkWriterTest::Noise(500)).severity, Result::SUCCESS);

  // Half of what was announced: the library cannot finish the file.
  ASSERT_EQ(target.Open("Short.dat", "Short.dat", 100, "").severity, Result::SUCCESS);
  // 50 of 100 bytes: unlike an overrun, the shortfall shows only in Close, whose message has the
  // tag without /incomplete.
  ASSERT_EQ(target.Write(data.data(), 50).severity, Result::SUCCESS);
  const Result closed = target.Close();
  EXPECT_EQ(closed.severity, Result::ERROR);
  const std::string tail = ToPosixPath(root_ + kContainer) + " : Short.dat> <ContactTechSupport> (VRKTarget::Close)";
  EXPECT_EQ(closed.message.substr(0, 6), "<Error") << closed.message;
  EXPECT_EQ(closed.message.substr(closed.message.size() - tail.size()), tail) << closed.message;
  // The unit went with the failed close; nothing is left to release twice.
  EXPECT_EQ(target.Abort().severity, Result::SUCCESS);

  // An output aborted part of the way, as for a read that will be retried.
  ASSERT_EQ(target.Open("Retried.dat", "Retried.dat", data.size(), "").severity, Result::SUCCESS);
  // One of three pieces has been written when the abort comes, so Abort has to see that no entry
  // remains; the listing below shows that it did.
  ASSERT_EQ(target.Write(data.data(), kPiece).severity, Result::SUCCESS);
  EXPECT_EQ(target.Abort().severity, Result::SUCCESS);
  // Aborted before anything arrived: the entry of an earlier output of that name stays.
  ASSERT_EQ(target.Open("Kept.txt", "Kept.txt", 500, "").severity, Result::SUCCESS);
  EXPECT_EQ(target.Abort().severity, Result::SUCCESS);
  EXPECT_EQ(target.AbandonOutput("Retried.dat").severity, Result::SUCCESS);

  ASSERT_EQ(target.ReleaseTarget().severity, Result::SUCCESS);
  {
    ArchiveReader archive(Working());
    EXPECT_EQ(archive.Names(), (std::vector<std::string>{"Kept.txt"}));
  }
  int status = 0;
  const std::string report = VrkWriterTest::RunChecker(Working(), "", &status);
  EXPECT_EQ(status, 0) << report;
}

TEST_F(VRKTargetTest, Every64MiBTheArchiveIsFlushedAndItsGrowthCounted) {
  VRKTarget& target = Make("disable_compression/1");
  // Noise with compression off makes the archive grow by at least the 16 MiB of each output, so
  // the sizes can be reckoned: 48 MiB after the third, 64 MiB and the tables after the fourth.
  const std::vector<u8> data = VrkWriterTest::Noise(16 << 20);
  const char* names[] = {"A.bin", "B.bin", "C.bin", "D.bin", "E.bin"};
  std::vector<u64> counted;
  for (const char* name : names) {
    ASSERT_EQ(Put(name, data).severity, Result::SUCCESS) << name;
    counted.push_back(gInstallerState.bytesWritten);
  }
  // Only the fourth output takes the total past 64 MiB.
  EXPECT_EQ(counted[0], 0u);
  EXPECT_EQ(counted[2], 0u);
  EXPECT_GE(counted[3], u64{64} << 20);
  // The fifth output adds its 16 MiB after the flush, and they are counted only by the release.
  EXPECT_EQ(counted[4], counted[3]);
  ASSERT_EQ(target.ReleaseTarget().severity, Result::SUCCESS);
  EXPECT_EQ(gInstallerState.bytesWritten, FileSize(Working()));
  EXPECT_GT(gInstallerState.bytesWritten, u64{80} << 20);
}

TEST_F(VRKTargetTest, TheReleaseFinishesOnlyAnArchiveThePhaseWroteAndTypesIt) {
  // A phase that writes nothing into the archive (every phase but Execute) leaves it alone.
  VRKTarget& unused = Make("type_and_creator/VRKaDkHv");
  EXPECT_EQ(unused.ReleaseTarget().severity, Result::SUCCESS);
  EXPECT_EQ(FileSize(Working()), 0u) << "the placeholder stays as it was";
  // No attribute at all: an archive that was not written does not get its type and creator either.
  EXPECT_EQ(getxattr(Working().c_str(), "user.com.apple.FinderInfo", nullptr, 0), -1);

  // Makes a target without declaring it or creating placeholders, so it works on the file that is
  // there. Every call destroys the target before, and references to that one must not be used
  // afterwards.
  auto another = [this](const char* options) -> RepackTarget& {
    target_.reset();
    EXPECT_EQ(VRKTarget::Create(target_, root_, kContainer, replace_, nullptr, options).severity, Result::SUCCESS);
    return *target_;
  };
  RepackTarget& typed = another("type_and_creator/VRKaDkHv");
  ASSERT_EQ(Put("Readme.txt", VrkWriterTest::Text(100)).severity, Result::SUCCESS);
  ASSERT_EQ(typed.ReleaseTarget().severity, Result::SUCCESS);
  char finder[32] = {};
  ASSERT_EQ(getxattr(Working().c_str(), "user.com.apple.FinderInfo", finder, sizeof finder), 32);
  // The Finder's 32 bytes begin with the four-character type, VRKa, and the four-character
  // creator, DkHv.
  EXPECT_EQ(std::string(finder, 8), "VRKaDkHv");

  // A second target on the same archive in the phase adds to what the first wrote.
  RepackTarget& second = another("");
  ASSERT_EQ(Put("Second.txt", VrkWriterTest::Text(100)).severity, Result::SUCCESS);
  ASSERT_EQ(second.ReleaseTarget().severity, Result::SUCCESS);
  ArchiveReader archive(Working());
  EXPECT_EQ(archive.Names(), (std::vector<std::string>{"Readme.txt", "Second.txt"}));
}

TEST_F(VRKTargetTest, StoredFilesAreCopiedAsTheyAre) {
  const std::string sourcePath = dir_ / "Source.VRK";
  const std::vector<u8> sound = VrkWriterTest::Text(70000);
  {
    VFileArchiveHandle source = VrkWriterTest::CreateOnDisk(sourcePath);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(VrkWriterTest::WriteFile(source, "Sound\\Theme.wav", sound, VFILE_BLOCK_COMPRESSED));
    // Closing finishes the source archive, so that it can be opened again for reading.
    ASSERT_TRUE(VFileCloseArchive(source));
  }
  VRKArchive source;
  ASSERT_EQ(source.Open(sourcePath.c_str(), 6000).severity, Result::SUCCESS);
  VRKFile file;
  ASSERT_EQ(file.OpenFromArchive("Sound\\Theme.wav", source.GetHandle()).severity, Result::SUCCESS);

  VRKTarget& target = Make();
  // Takes the place of Open, Write and Close for this output. The count goes up by the full 70000
  // bytes although the source is stored compressed.
  ASSERT_EQ(target.DoVRKCopy(file, "Sound\\Theme.wav").severity, Result::SUCCESS);
  EXPECT_EQ(target.GetBytesWritten(), sound.size());
  file.Close();
  ASSERT_EQ(target.ReleaseTarget().severity, Result::SUCCESS);
  ArchiveReader archive(Working());
  EXPECT_EQ(archive.Content("Sound\\Theme.wav"), Text(sound));
}

TEST_F(VRKTargetTest, TheContainerMustNameAnArchiveInsideTheTargetFolder) {
  const std::string root = ToPosixPath(root_);
  struct Case {
    const char* container;
    std::string error;
  };
  const Case cases[] = {
      {"..\\Outside.VRK", "The name \"../Outside.VRK\" would be written outside the folder \"" + root +
                              "\". <ContactTechSupport> (VRKTarget::Create)"},
      {"/tmp/Outside.VRK", "The name \"/tmp/Outside.VRK\" would be written outside the folder \"" + root +
                               "\". <ContactTechSupport> (VRKTarget::Create)"},
      {"", "The archive of a vrk target is left unspecified. <ContactTechSupport> (VRKTarget::Create)"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<RepackTarget> made;
    const Result created = VRKTarget::Create(made, root_, c.container, replace_, nullptr, "");
    EXPECT_EQ(created.severity, Result::ERROR) << c.container;
    EXPECT_EQ(created.message, c.error);
    // A refused container leaves no target behind, so callers need to check the result before they
    // use it.
    EXPECT_EQ(made, nullptr);
  }
  // Inside a "root" target the container is a full path.
  std::unique_ptr<RepackTarget> made;
  // With an empty root there is no folder to stay inside, so a full path of the kind refused above
  // is accepted.
  ASSERT_EQ(VRKTarget::Create(made, "", "/games/Data/Patch.VRK", replace_, nullptr, "").severity, Result::SUCCESS);
  EXPECT_EQ(static_cast<VRKTarget&>(*made).GetArchivePath(), "\\games\\Data\\Patch.VRK");
}

TEST_F(VRKTargetTest, TheOptionsSetTheFactors) {
  struct Case {
    const char* options;
    // The options are key and value in turn, divided by slashes. 0.5 stands when compression_ratio
    // is absent, is not a number or is spelled with other capitals. In the row with two slashes
    // together the value of type_and_creator is empty, so the reading stops before
    // compression_ratio.
    float sizeFactor;
  };
  const Case cases[] = {
      {"", 0.5f},
      {"compression_ratio/0.25", 0.25f},
      {"type_and_creator/VRKaDkHv/compression_ratio/0.8", 0.8f},
      {"compression_ratio/not a number", 0.5f},
      // The pairs end at the first empty field.
      {"type_and_creator//compression_ratio/0.8", 0.5f},
      {"Compression_Ratio/0.8", 0.5f},
  };
  for (const Case& c : cases) {
    std::unique_ptr<RepackTarget> made;
    ASSERT_EQ(VRKTarget::Create(made, root_, kContainer, replace_, nullptr, c.options).severity, Result::SUCCESS);
    EXPECT_EQ(made->GetSizeFactor(), c.sizeFactor) << c.options;
    EXPECT_EQ(made->GetDurationFactor(), 6.0f);
  }
}

}  // namespace
