/*
 * Reads files through the parallel sector reader and checks that splitting a read into jobs
 * changes neither the bytes nor the reported failures. Images are built in memory and opened
 * first; an Observed object then sets the processor count and collects a trace of the load that
 * follows, so the expectations can look at job ranges, workers and failed jobs. The trace list has
 * no lock, so the threaded test at the end sets the processor count by hand and records nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Packages/Vorkel/IOSectorReadUnit.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkReaderTestUtil.h"

namespace {

using VrkTest::BuildImage;
using VrkTest::FileSpec;

std::vector<SectorReadTrace> traces;

void Record(const SectorReadTrace& trace) { traces.push_back(trace); }

// Injects a processor count and records every read of the calling thread's test.
struct Observed {
  explicit Observed(u32 processors) {
    traces.clear();
    IOSectorReadUnit::SetProcessorCountForTesting(processors);
    IOSectorReadUnit::SetObserverForTesting(Record);
  }
  // Also runs when an ASSERT leaves the test early, so neither setting reaches the next test. The
  // traces stay until the next Observed clears them.
  ~Observed() {
    IOSectorReadUnit::SetObserverForTesting(nullptr);
    IOSectorReadUnit::SetProcessorCountForTesting(0);
  }
};

constexpr u32 kSector = 4096;

TEST(VFileParallelRead, JobSplits) {
  struct Case {
    u32 sectors;
    u32 processors;
    std::vector<u32> shares;
  };
  // Seven sectors stay in one job and eight make two, so these shares give a job no fewer than
  // four sectors. The remainder goes to the first jobs: 38 sectors over 3 jobs are 12 each with 2
  // left, hence 13, 13, 12. For 100 sectors and 16 processors the table still expects only eight
  // jobs: 8 * 12 leaves 4, so four jobs take 13.
  const Case cases[] = {
      {7, 4, {7}},
      {8, 4, {4, 4}},
      {10, 4, {5, 5}},
      {10, 1, {10}},
      {38, 3, {13, 13, 12}},
      {100, 16, {13, 13, 13, 13, 12, 12, 12, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sectors) + " sectors, " + std::to_string(c.processors) + " processors");
    const std::vector<u8> content = VrkTest::HalfRandom(c.sectors * kSector - 100, c.sectors);
    VFileArchiveHandle archive = VrkTest::OpenBytes(BuildImage({{"f.bin", content, VFILE_BLOCK_COMPRESSED}}).bytes);
    Observed observed(c.processors);
    std::vector<u8> out;
    ASSERT_TRUE(VrkTest::LoadAll(archive, "f.bin", &out));
    EXPECT_EQ(out, content);
    ASSERT_EQ(traces.size(), 1u);
    const SectorReadTrace& t = traces[0];
    EXPECT_EQ(t.sectors, c.sectors);
    ASSERT_EQ(t.jobs, c.shares.size());
    EXPECT_EQ(t.workers, t.jobs - 1);
    u32 first = 0;
    // The ranges must join without gap or overlap, each job starting where the one before it
    // ended.
    for (u32 j = 0; j < t.jobs; ++j) {
      EXPECT_EQ(t.jobFirst[j], first);
      EXPECT_EQ(t.jobEnd[j] - t.jobFirst[j], c.shares[j]) << "job " << j;
      first = t.jobEnd[j];
    }
    EXPECT_TRUE(VFileCloseArchive(archive));
  }
}

// A compressed run whose stored bytes do not fit the rest of the window is read into the
// tail of its own output and decoded from there.
TEST(VFileParallelRead, RunsLargerThanTheWindowDecodeFromTheirOutput) {
  const std::vector<u8> content = VrkTest::HalfRandom(120 * kSector, 7);
  VrkTest::BuiltImage image = BuildImage({{"big.bin", content, VFILE_BLOCK_COMPRESSED | VFILE_BLOCK_ENCRYPTED}});
  // More than two windows of stored bytes means that even two jobs have more than one window each
  // on average.
  ASSERT_GT(image.files[0].storedSize, 2 * IOSectorReadUnit::kStagingWindowSize);
  VFileArchiveHandle archive = VrkTest::OpenBytes(image.bytes);
  for (u32 processors : {1u, 2u}) {
    Observed observed(processors);
    std::vector<u8> out;
    ASSERT_TRUE(VrkTest::LoadAll(archive, "big.bin", &out));
    EXPECT_EQ(out, content);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_GT(traces[0].tailRuns, 0u) << processors;
    EXPECT_EQ(traces[0].failedJobs, 0u);
  }
  EXPECT_TRUE(VFileCloseArchive(archive));
}

// Every split gives the same bytes as the calling thread alone, for mixed runs of
// compressed and stored sectors with checksums, and a damaged sector fails only its job.
TEST(VFileParallelRead, ParallelAndSerialAgree) {
  std::vector<u8> content = VrkTest::HalfRandom(77 * kSector + 5, 3);
  FileSpec spec{"mixed.bin", content, VFILE_BLOCK_COMPRESSED | VFILE_BLOCK_SECTOR_CHECKSUMS, true, {0, 5, 6, 40, 76, 77}};
  VrkTest::BuiltImage image = BuildImage({spec});
  VFileArchiveHandle archive = VrkTest::OpenBytes(image.bytes);
  for (u32 processors : {1u, 2u, 3u, 8u, 64u}) {
    Observed observed(processors);
    std::vector<u8> out;
    ASSERT_TRUE(VrkTest::LoadAll(archive, "mixed.bin", &out)) << processors;
    EXPECT_EQ(out, content) << processors;
  }
  EXPECT_TRUE(VFileCloseArchive(archive));

  const VrkTest::BuiltFile& built = image.files[0];
  // Sector 40 is in the raw list, so no decoder can stumble over the flipped bit and the sector
  // checksum has to catch it.
  image.bytes[built.dataPosition + built.offsets[40] + 3] ^= 0x10;
  archive = VrkTest::OpenBytes(image.bytes);
  Observed observed(8);
  std::vector<u8> out;
  EXPECT_FALSE(VrkTest::LoadAll(archive, "mixed.bin", &out));
  ASSERT_FALSE(traces.empty());
  EXPECT_EQ(traces.back().failedJobs, 1u);
  EXPECT_TRUE(VFileCloseArchive(archive));
}

// Several threads read different files of one archive, and one file, at once.
TEST(VFileParallelRead, ThreadsReadOneArchive) {
  std::vector<FileSpec> specs;
  for (u32 i = 0; i < 4; ++i) {
    specs.push_back({"file" + std::to_string(i), VrkTest::HalfRandom((20 + 9 * i) * kSector + i, i),
                     VFILE_BLOCK_COMPRESSED | VFILE_BLOCK_SECTOR_CHECKSUMS, i % 2 == 0, {3}});
  }
  VFileArchiveHandle archive = VrkTest::OpenBytes(BuildImage(specs).bytes);
  IOSectorReadUnit::SetProcessorCountForTesting(4);
  std::atomic<int> wrong{0};
  VFileFileHandle shared = nullptr;
  ASSERT_EQ(VFileOpenFileEx(archive, "file1", 0, &shared), 1u);
  std::vector<std::thread> threads;
  for (u32 t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (u32 round = 0; round < 5; ++round) {
        const FileSpec& spec = specs[(t + round) % specs.size()];
        std::vector<u8> out;
        if (!VrkTest::LoadAll(archive, spec.name.c_str(), &out) || out != spec.content) wrong++;
        u64 size = 0;
        if (!shared->GetSize(&size) || size != specs[1].content.size()) wrong++;
        std::vector<u8> piece(3 * kSector);
        u32 got = 0;
        // The position is passed with each call, so the threads share this handle without sharing
        // a read position. Sectors 2 to 4 are read, with the raw sector 3 in the middle.
        if (!shared->Read(piece.data(), 2 * kSector, 3 * kSector, &got) ||
            !std::equal(piece.begin(), piece.end(), specs[1].content.begin() + 2 * kSector)) {
          wrong++;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  IOSectorReadUnit::SetProcessorCountForTesting(0);
  EXPECT_EQ(wrong.load(), 0);
  IOUnit::Release(shared);
  EXPECT_TRUE(VFileCloseArchive(archive));
}

}  // namespace
