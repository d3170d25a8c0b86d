// Reading the inputs of a repack again after failed reads: the retries and their log
// lines, the archives of both channels reopened without caching while the retries last
// and normally afterwards, the limits (49 attempts, 60 seconds from the first retry, a
// cancel, an archive that cannot be reopened), and the reopening itself, which keeps
// priorities and views, leaves folder archives alone and never creates an archive file.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "RepackOpTesting.h"
#include "Support/InstallLogLines.h"
#include "Support/ReadFaultLayer.h"
#include "phases/InstallLog.h"
#include "repack/RepackInputsRetry.h"

namespace {

using namespace RepackOpTesting;
using std::string;

constexpr const char* kRetrying = "Error encountered. Retrying: ";

// The same size and seed give the same bytes. The product alone would repeat every 256 bytes, so
// the shifted index is mixed in: with seed 1, byte 0 is 1 and byte 512 is 1 ^ 1 = 0.
string Bytes(size_t size, u32 seed) {
  string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + seed) ^ (i >> 9));
  return data;
}

// Least significant byte first, whatever the host's order: 0x100000 becomes 00 00 10 00. The brace
// list makes a string of four characters, so zero bytes are kept.
string U32(u32 v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// The block header: size 24, version 4, the type, the source's CRC and size, the target's
// size.
string BlockHeader(u8 type, u32 sourceCRC, u32 sourceSize, u32 targetSize) {
  // The length 3 is needed because the second byte is zero, where a plain literal would end. 3 + 1
  // + 3 * 4 + 8 bytes make the 24 that the first field states.
  return string("\x18\x00\x04", 3) + static_cast<char>(type) + U32(sourceCRC) + U32(sourceSize) + U32(targetSize) +
         string(8, '\0');
}

// The unit types of every archive on the stacks, channel 0 first: "file", "alig", or "-"
// for an entry without a handle.
string UnitTypes() {
  string types;
  for (unsigned channel = 0; channel < InstallerState::kArchiveChannels; ++channel) {
    for (const ArchiveStackEntry& entry : gInstallerState.GetArchiveStack(channel)) {
      IOUnit* unit = nullptr;
      if (!types.empty()) types += " ";
      // An archive that gives no unit is listed as "-" too; the folder archive in the last test
      // shows up this way.
      if (entry.archive == nullptr || !VFileGetArchiveIOUnit(entry.archive, &unit)) {
        types += "-";
        continue;
      }
      const u32 type = unit->GetType();
      types += type == kIOAlignUnitType ? "alig" : type == kIOFileUnitType ? "file" : "other";
    }
  }
  return types;
}

u32 gNow = 0;
const RepackRetryClock kFakeClock{[] { return gNow; }};

// The two archives hold three ways to the same 1 MiB output: the bytes themselves, a block that
// carries them, and a patch that rebuilds them from the first.
class RepackRetryTest : public RepackTargetTest {
 protected:
  void SetUp() override {
    RepackTargetTest::SetUp();
    ReadFaultLayer::Install();
    gNow = 1000;
    SetRepackRetryClock(&kFakeClock);
    gInstallLog.Clear();
    // 0x100000 is the 1048576 that the size attributes and the expected calls spell out, so they
    // have to change together.
    big_ = Bytes(0x100000, 1);
    // A block that carries its whole target, and one that adds nothing to its source.
    const u32 size = static_cast<u32>(big_.size());
    whole_ = BlockHeader(1, 0, 0, size) + big_;
    const u32 crc = static_cast<u32>(crc32(0, reinterpret_cast<const Bytef*>(big_.data()), size));
    // The lengths after the magic are 64 bits wide, written as two halves: 12 bytes of control
    // data, size bytes of differences, size bytes of result. The control data is one triple of
    // 4-byte values: add size difference bytes to the source, copy 0 extra bytes, move 0 in the
    // source. As the differences are all zero, the result equals the source.
    const string same = BlockHeader(2, crc, size, size) + "BSDIFF40" + U32(12) + U32(0) + U32(size) + U32(0) +
                        U32(size) + U32(0) + U32(size) + U32(0) + U32(0) + string(size, '\0');
    inputs_ = dir_ / "Inputs.VRK";
    patches_ = dir_ / "Patches.VRK";
    ASSERT_TRUE(MakeArchive(inputs_, {{"Data\\Big.bin", big_}, {"Data\\Whole.ptc", whole_}}));
    ASSERT_TRUE(MakeArchive(patches_, {{"Data\\Same.ptc", same}}));
  }
  void TearDown() override {
    ReadFaultLayer::Clear();
    SetRepackRetryClock(nullptr);
    gInstallLog.Clear();
    RepackTargetTest::TearDown();
  }

  // A byte in the middle of the stored bytes of a file of the inputs archive, away from
  // the header and the tables that reopening the archive reads.
  std::pair<u64, u64> DataRange(const char* name) {
    // Uses a handle of its own that is not on the stacks, so UnitTypes does not see it. Big.bin is
    // stored uncompressed, which puts the byte 524288 bytes into its data. The tests ask for the
    // range before they arm the fault, as this read must succeed.
    VFileArchiveHandle archive = nullptr;
    EXPECT_TRUE(VFileOpenArchive(inputs_.c_str(), 1, 0, &archive));
    VFileFileHandle file = nullptr;
    EXPECT_NE(VFileOpenFileEx(archive, name, 0, &file), 0u);
    const u64 middle = VFileGetFileOffset(file) + VFileGetFileCompressedSize(file) / 2;
    IOUnit::Release(file);
    VFileCloseArchive(archive);
    return {middle, middle + 1};
  }
  void PushBoth() {
    PushArchive(0, inputs_);
    PushArchive(1, patches_);
  }
  std::vector<string> RetryLines() {
    std::vector<string> retries;
    for (const string& line : TakeInstallLogLines(dir_ / "log.html")) {
      if (line.rfind(kRetrying, 0) == 0) retries.push_back(line);
    }
    return retries;
  }
  // The message as the log holds it, with its angle brackets written as HTML entities; the result
  // checked in the test of the limits carries the same text with plain ones.
  string MediaError(const char* name) const {
    return "&lt;MediaError" + std::to_string(ReadFaultLayer::MediaError()) + "Reading" + name + "in" + inputs_ +
           "onDisk/&gt; &lt;ContactTechSupport&gt; (Converter::Load)";
  }

  string big_;
  string whole_;
  string inputs_;
  string patches_;
};

TEST_F(RepackRetryTest, AFailedReadIsRetriedThroughArchivesReopenedWithoutCaching) {
  const struct {
    const char* type;
    std::vector<const char*> attributes;
    const char* failing;  // the input whose stored bytes cannot be read three times
    // The raw conversion opens its output before it reads, so its three failed attempts each leave
    // an open and an abort. The other two open the output only after their inputs are loaded, so
    // their failures never reach the target.
    std::vector<string> calls;
  } rows[] = {
      {"raw",
       {"from", "Data\\Big.bin"},
       "Data\\Big.bin",
       {"open out from Data\\Big.bin 1048576", "abort", "open out from Data\\Big.bin 1048576", "abort",
        "open out from Data\\Big.bin 1048576", "abort", "open out from Data\\Big.bin 1048576", "write 1048576",
        "close"}},
      {"copypatch", {"from", "Data\\Whole.ptc"}, "Data\\Whole.ptc",
       {"open out from Data\\Whole.ptc 1048576", "write 1048576", "close"}},
      // The source is read after the patch in every attempt.
      {"patch", {"from", "Data\\Big.bin", "input1", "Data\\Same.ptc"}, "Data\\Big.bin",
       {"open out from Data\\Big.bin 1048576", "write 1048576", "close"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    ResetGlobals();
    gInstallLog.Clear();
    PushBoth();
    RecordingTarget& target = UseRecordingTarget(false);
    const auto [from, to] = DataRange(row.failing);
    ReadFaultLayer::FailReads("Inputs.VRK", from, to, 3);
    std::vector<string> unitsAtFailure;
    // Called at the failing read, before any reopening that it causes, so the first entry shows
    // the cached units and the next two the uncached ones.
    ReadFaultLayer::OnFailure([&](u32) { unitsAtFailure.push_back(UnitTypes()); });
    std::vector<const char*> attributes = {"type", row.type, "to", "out", "size", "1048576"};
    attributes.insert(attributes.end(), row.attributes.begin(), row.attributes.end());
    const std::unique_ptr<RepackOp> op = MakeRepack(attributes);
    op->Validate();
    const Result result = op->Execute();
    EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
    EXPECT_EQ(ReadFaultLayer::FailureCount(), 3u);
    EXPECT_EQ(target.calls, row.calls);
    ASSERT_EQ(target.outputs.size(), 1u);
    EXPECT_TRUE(target.outputs[0].second == big_);
    // The first attempt reads through the archives as the archive elements opened them.
    EXPECT_EQ(unitsAtFailure, (std::vector<string>{"file file", "alig alig", "alig alig"}));
    EXPECT_EQ(UnitTypes(), "file file") << "opened normally again at the end";
    // Index 5 is the first letter after the folder and its separator, which tells Big.bin from
    // Whole.ptc. The message writes the name with a forward slash.
    const string line = kRetrying + MediaError(row.failing[5] == 'B' ? "Data/Big.bin" : "Data/Whole.ptc");
    EXPECT_EQ(RetryLines(), (std::vector<string>{line, line, line}));
  }
}

// The fault does not wear off here, so each row ends by its own limit, and the operation fails
// with the error of the read whichever limit it was.
TEST_F(RepackRetryTest, RetriesStopAfter49AttemptsAfter60SecondsOnACancelOrWhenAnArchiveCannotBeReopened) {
  enum Stop { kAttempts, kTime, kCancel, kArchiveGone };
  const struct {
    const char* name;
    Stop stop;
    // The last failure is not followed by a retry, so the log has one line fewer: 48 for 49
    // attempts, none when the archive has gone.
    u32 failures;
    const char* unitsAfter;
  } rows[] = {
      {"49 attempts", kAttempts, 49, "file file"},
      {"60 seconds from the first retry", kTime, 4, "file file"},
      {"a cancel", kCancel, 2, "file file"},
      {"an archive file that has gone", kArchiveGone, 1, "- file"},
  };
  const string copy = dir_ / "Inputs.copy";
  ASSERT_TRUE(TestFiles::Write(copy, TestFiles::Read(inputs_)));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ResetGlobals();
    gInstallLog.Clear();
    // The last row deletes the inputs archive, so every row starts by writing it back from the
    // copy.
    ASSERT_TRUE(TestFiles::Write(inputs_, TestFiles::Read(copy)));
    PushBoth();
    RecordingTarget& target = UseRecordingTarget(true);
    const auto [from, to] = DataRange("Data\\Big.bin");
    ReadFaultLayer::FailReads("Inputs.VRK", from, to, ~0u);
    ReadFaultLayer::OnFailure([&](u32) {
      // The clock stands at 1025 at the first failure, where the retries begin. The next failures
      // come 25, 50 and 75 after that; 75 is past 60, so the fourth is the last.
      if (row.stop == kTime) gNow += 25;
      // The count includes the failure being reported, so the cancel arrives after one retry has
      // been logged.
      if (row.stop == kCancel && ReadFaultLayer::FailureCount() == 2) gInstallerEngine.cancelRequested = true;
      // The open handle keeps working after the unlink, but the path can no longer be opened, so
      // the first reopening fails and no second read is made.
      if (row.stop == kArchiveGone) unlink(inputs_.c_str());
    });
    const std::unique_ptr<RepackOp> op = MakeRepack({"from", "Data\\Big.bin", "to", "out", "size", "1048576"});
    op->Validate();
    const Result result = op->Execute();
    const u32 failures = ReadFaultLayer::FailureCount();
    // The count is taken first. From here on reads work again, so the operation below fails for
    // want of the archive and not through the fault.
    ReadFaultLayer::Clear();
    EXPECT_EQ(result.severity, Result::ERROR);
    EXPECT_EQ(result.message, "<MediaError" + std::to_string(ReadFaultLayer::MediaError()) +
                                  "ReadingData/Big.binin" + inputs_ + "onDisk/> <ContactTechSupport> (Converter::Load)");
    EXPECT_EQ(failures, row.failures);
    EXPECT_EQ(RetryLines().size(), row.failures - 1);
    EXPECT_TRUE(target.outputs.empty());
    EXPECT_EQ(UnitTypes(), row.unitsAfter);
    if (row.stop == kArchiveGone) {
      EXPECT_FALSE(TestFiles::Exists(inputs_)) << "never created again";
      // Its entry no longer holds an archive: nothing is found there.
      const std::unique_ptr<RepackOp> next = MakeRepack({"from", "Data\\Whole.ptc", "size", "1"});
      next->Validate();
      EXPECT_EQ(next->Execute().message,
                "<Error2OpeningData/Whole.ptcInArchive<none>> <ContactTechSupport> (Converter::OpenInput)");
    }
  }
}

TEST_F(RepackRetryTest, ReopeningKeepsPrioritiesAndViewsLeavesFolderArchivesAndCreatesNoArchiveFile) {
  const string viewed = dir_ / "Viewed.VRK";
  ASSERT_TRUE(MakeArchive(viewed, {{"Sub\\Inner.txt", "inner"}, {"Top.txt", "top"}}));
  ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "Folder"));
  ASSERT_TRUE(TestFiles::Write(dir_ / "Folder/Loose.txt", "loose"));
  PushArchive(0, inputs_);
  PushArchive(0, viewed, "Sub");
  PushArchive(1, dir_ / "Folder");
  const ArchiveStack& channel0 = gInstallerState.GetArchiveStack(0);
  const ArchiveStack& channel1 = gInstallerState.GetArchiveStack(1);
  // Kept to show that the folder's handle survives; the other handles are read from the stacks
  // anew after each reopening, because that replaces them.
  const VFileArchiveHandle folder = channel1[0].archive;
  auto priority = [](VFileArchiveHandle archive) {
    i32 value = 0;
    VFileGetArchivePriority(archive, &value);
    return value;
  };
  auto holds = [](VFileArchiveHandle archive, const char* name) {
    VFileFileHandle file = nullptr;
    const bool found = VFileOpenFileEx(archive, name, 0, &file) != 0;
    IOUnit::Release(file);
    return found;
  };
  const i32 archivePriority = priority(channel0[0].archive);
  const i32 viewPriority = priority(channel0[1].archive);
  ASSERT_EQ(UnitTypes(), "file file -");

  ASSERT_TRUE(ReopenOpenArchives(ArchiveCaching::kUncached));
  EXPECT_EQ(UnitTypes(), "alig alig -");
  EXPECT_EQ(priority(channel0[0].archive), archivePriority);
  EXPECT_EQ(priority(channel0[1].archive), viewPriority);
  EXPECT_TRUE(holds(channel0[0].archive, "Data\\Big.bin"));
  // Still the view: its names are those below its sub path.
  EXPECT_TRUE(holds(channel0[1].archive, "Inner.txt"));
  EXPECT_FALSE(holds(channel0[1].archive, "Top.txt"));
  EXPECT_EQ(channel1[0].archive, folder);
  EXPECT_TRUE(holds(folder, "Loose.txt"));

  ASSERT_EQ(unlink(inputs_.c_str()), 0);
  // False although only one archive failed; the view on the other file is still reopened with
  // caching.
  EXPECT_FALSE(ReopenOpenArchives(ArchiveCaching::kNormal));
  EXPECT_FALSE(TestFiles::Exists(inputs_));
  EXPECT_EQ(UnitTypes(), "- file -") << "the walk goes on after the archive that failed";
  EXPECT_TRUE(holds(channel0[1].archive, "Inner.txt"));
  EXPECT_EQ(priority(channel0[1].archive), viewPriority);
}

}  // namespace
