/*
 * Writes files into archives in sectors and checks both the stored bytes and what the reader makes
 * of them. The tests create an archive in memory or on disk, write files with different layouts
 * and compression lists, and close it before they look at its bytes or open it again. They compare
 * sector offsets and checksums directly, parallel against serial output, one whole archive against
 * a stored fixture, and many combinations through the reader and a separate checker.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Packages/Vorkel/VrkLayout.h"
#include "Packages/Vorkel/VrkLookup.h"
#include "Packages/Vorkel/VrkWriterTestUtil.h"
#include "Packages/crypto/Hash.h"
#include "Support/TempDir.h"
#include "System/File/File.h"

namespace {

using namespace VrkWriterTest;

// Must equal the sector size of the created archives, since TablesOf works out the number of
// sectors from it.
constexpr u32 kSector = 4096;
constexpr u32 kCompressed = VFILE_BLOCK_COMPRESSED;
constexpr u32 kSingle = VFILE_BLOCK_COMPRESSED | VFILE_BLOCK_SINGLE_UNIT;

// Goes from the name to its hash entry and from there to the record. The record is copied out
// under the archive's lock, so the caller can use it after the lock is gone. A missing name fails
// the test and gives a zeroed record.
ArchiveFileRecord RecordOf(VFileArchiveHandle handle, const char* name) {
  Archive* archive = ArchiveOf(handle);
  MutexLock lock(&archive->mutex);
  const i32 index = Vrk::FindHashEntry(archive, name, true, nullptr);
  EXPECT_GE(index, 0) << name;
  return index < 0 ? ArchiveFileRecord{} : archive->records[archive->hashEntries[index].blockIndex];
}

// The offset table (count + 2 values) and the decoded checksum table of a sectored file.
struct StoredTables {
  std::vector<u32> offsets;
  std::vector<u32> checksums;
};

StoredTables TablesOf(const std::vector<u8>& image, const ArchiveFileRecord& record) {
  StoredTables tables;
  // Rounds up, so 12288 bytes give 3 sectors and 12289 give 4.
  const u32 count = (record.fileSize + kSector - 1) / kSector;
  const u8* stored = image.data() + record.dataPosition;
  for (u32 i = 0; i < count + 2; ++i) tables.offsets.push_back(Vrk::LoadU32(stored + 4 * i));
  // Value i of the offsets is where sector i starts and value i + 1 where it ends. The checksum
  // table follows the last sector: it starts at value count and ends at value count + 1. Equal
  // values mean that no table is stored.
  const u32 size = tables.offsets[count + 1] - tables.offsets[count];
  if (size > 0) {
    std::vector<u8> decoded(count * 4);
    // Passes in the room in the buffer and comes back as the decoded length, one 4-byte checksum
    // for each sector.
    u32 length = count * 4;
    EXPECT_TRUE(Compression::Decompress(decoded.data(), &length, stored + tables.offsets[count], size));
    EXPECT_EQ(length, count * 4);
    for (u32 i = 0; i < count; ++i) tables.checksums.push_back(Vrk::LoadU32(decoded.data() + 4 * i));
  }
  return tables;
}

TEST(IOSectorWriteUnit, SectorChecksumsOnlyWhereNoCoderChecks) {
  RecordingIOUnit* unit = nullptr;
  VFileArchiveHandle archive = CreateInMemory(&unit);
  // Noise does not get smaller when compressed and is stored as it is, while text shrinks, so one
  // file holds both kinds of sector.
  const std::vector<u8> mixed = Concat({Noise(kSector, 1), Text(kSector), Noise(kSector, 2)});
  ASSERT_TRUE(WriteFile(archive, "mixed", mixed, kCompressed));
  ASSERT_TRUE(WriteFile(archive, "zlib only", Text(3 * kSector), kCompressed));
  ASSERT_TRUE(VFileCloseArchive(archive));

  archive = Reopen(unit, 0);
  const ArchiveFileRecord record = RecordOf(archive, "mixed");
  EXPECT_EQ(record.flags, VFILE_BLOCK_EXISTS | kCompressed | VFILE_BLOCK_SECTOR_CHECKSUMS);
  const StoredTables tables = TablesOf(unit->Data(), record);
  // Three sectors need 3 + 2 offsets of 4 bytes, so the first sector starts at byte 20.
  EXPECT_EQ(tables.offsets[0], 5u * 4);
  // The noise sectors are stored raw and checked; the zlib sector checks itself.
  EXPECT_EQ(tables.offsets[1] - tables.offsets[0], kSector);
  EXPECT_LT(tables.offsets[2] - tables.offsets[1], kSector);
  EXPECT_EQ(tables.offsets[3] - tables.offsets[2], kSector);
  const u8* stored = unit->Data().data() + record.dataPosition;
  ASSERT_EQ(tables.checksums.size(), 3u);
  // The checksum is taken over the sector's bytes as stored, starting from 0. A compressed sector
  // has 0 in its place.
  EXPECT_EQ(tables.checksums[0], ChecksumAdler32(stored + tables.offsets[0], kSector, 0));
  EXPECT_EQ(tables.checksums[1], 0u);
  EXPECT_EQ(tables.checksums[2], ChecksumAdler32(stored + tables.offsets[2], kSector, 0));
  // The last offset is the end of the checksum table, so the stored size counts both tables as
  // well as the sectors.
  EXPECT_EQ(record.storedSize, tables.offsets[4]);

  const ArchiveFileRecord zlibOnly = RecordOf(archive, "zlib only");
  EXPECT_EQ(zlibOnly.flags, VFILE_BLOCK_EXISTS | kCompressed | VFILE_BLOCK_SECTOR_CHECKSUMS);
  const StoredTables none = TablesOf(unit->Data(), zlibOnly);
  // The file carries the checksum flag even so, but with nothing to check its table has length 0.
  EXPECT_EQ(none.offsets[3], none.offsets[4]);
  EXPECT_TRUE(none.checksums.empty());

  std::vector<u8> content;
  EXPECT_TRUE(LoadFile(archive, "mixed", &content));
  EXPECT_EQ(content, mixed);
  EXPECT_TRUE(LoadFile(archive, "zlib only", &content));
  EXPECT_EQ(content, Text(3 * kSector));
  EXPECT_TRUE(VFileCloseArchive(archive));
  IOUnit::Release(unit);
}

TEST(IOSectorWriteUnit, ParallelAndSerialCompressionWriteTheSameArchive) {
  // 64 sectors in one write go to several jobs; written sector by sector, to one.
  const std::vector<u8> data = Concat({Text(20 * kSector), Noise(20 * kSector), Text(24 * kSector - 100, 3)});
  std::vector<u8> images[2];
  for (int serial = 0; serial < 2; ++serial) {
    RecordingIOUnit* unit = nullptr;
    VFileArchiveHandle archive = CreateInMemory(&unit);
    // The last argument is the size of each write: 0 passes all the data at once, kSector one
    // sector at a time.
    ASSERT_TRUE(WriteFile(archive, "big", data, kCompressed, serial ? kSector : 0));
    ASSERT_TRUE(VFileCloseArchive(archive));
    images[serial] = unit->Data();
    archive = Reopen(unit, 0);
    std::vector<u8> content;
    EXPECT_TRUE(LoadFile(archive, "big", &content));
    EXPECT_EQ(content, data);
    EXPECT_TRUE(VFileCloseArchive(archive));
    IOUnit::Release(unit);
  }
  // Equal images mean that the way the work was split leaves no trace in the archive.
  EXPECT_EQ(images[0], images[1]);
}

TEST(IOSectorWriteUnit, GoldenArchiveWithTheSparseCoder) {
  RecordingIOUnit* unit = nullptr;
  VFileArchiveHandle archive = CreateInMemory(&unit);
  const VFileCompressionEntry sparse = {CompressionMethod::kSparse, 0};
  ASSERT_TRUE(VFileSetCompressionMethods(archive, 1, &sparse));
  std::vector<u8> runs(5 * kSector + 123, 0);
  // Sets one byte in every 700 to a value from 1 to 30, which leaves long runs of zeros between
  // them. The 20603 bytes fill five sectors and 123 bytes of a sixth.
  for (u32 i = 0; i < runs.size(); i += 700) runs[i] = static_cast<u8>(i / 700 + 1);
  ASSERT_TRUE(WriteFile(archive, "data\\runs.bin", runs, kCompressed));
  ASSERT_TRUE(WriteFile(archive, "data\\single.bin", std::vector<u8>(3000, 0), kSingle));
  ASSERT_TRUE(WriteFile(archive, "noise.bin", Noise(2 * kSector + 7), kCompressed));
  ASSERT_TRUE(WriteFile(archive, "plain.txt", Text(300), 0));
  ASSERT_TRUE(VFileCreateDeleteMarker(archive, "removed.txt"));
  ASSERT_TRUE(VFileCloseArchive(archive));

  const std::string path = std::string(QUORVANE_FIXTURES) + "/vrk-golden/sparse.vrk";
  // With the variable set, the fixture is first replaced by this run's archive, which is how it is
  // renewed after a wanted change of format.
  if (std::getenv("QUORVANE_WRITE_GOLDEN") != nullptr) {
    TestFiles::Write(path, std::string(unit->Data().begin(), unit->Data().end()));
  }
  const std::string golden = TestFiles::Read(path);
  EXPECT_EQ(std::string(unit->Data().begin(), unit->Data().end()), golden);
  IOUnit::Release(unit);
  int status = 0;
  // The checker reads the fixture on disk, which the comparison above ties to the archive just
  // written.
  const std::string report = RunChecker(path, "", &status);
  EXPECT_EQ(status, 0) << report;
}

// Every compression list the writer takes, with every layout, read back through the reader
// and checked by the independent checker against the files it should hold.
TEST(IOSectorWriteUnit, EveryMaskAndLayoutReadsBackAndPassesTheChecker) {
  // One entry can combine coders: 0x22 is 0x20 and 0x02 together. Several entries, as in the last
  // case, form a list of separate choices.
  struct Case {
    const char* label;
    std::vector<VFileCompressionEntry> list;
  } cases[] = {
      {"none", {}},
      {"zlib", {{0x02, 0}}},
      {"zlib-best", {{0x02, 1}}},
      {"bzip2", {{0x10, 0}}},
      {"sparse", {{0x20, 0}}},
      {"sparse+zlib", {{0x22, 0}}},
      {"sparse+bzip2", {{0x30, 0}}},
      {"zlib+bzip2", {{0x12, 0}}},
      {"zlib|bzip2|sparse", {{0x02, 2}, {0x10, 0}, {0x20, 0}}},
  };
  struct File {
    const char* name;
    std::vector<u8> data;
    u32 flags;
  };
  std::vector<u8> zeros(9 * kSector, 0);
  for (u32 i = 0; i < zeros.size(); i += 1000) zeros[i] = 7;
  // Each of the three layouts appears with an empty file. The sectored ones also cover a size of
  // exactly two sectors and one of 8193 bytes, whose last sector holds a single byte.
  const File files[] = {
      {"raw\\text.txt", Text(10000), 0},
      {"raw\\empty", {}, 0},
      {"single\\text.txt", Text(9000, 5), kSingle},
      {"single\\noise.bin", Noise(5000), kSingle},
      {"single\\empty", {}, kSingle},
      {"sectored\\mixed.bin", Concat({Text(12 * kSector), Noise(10 * kSector), zeros}), kCompressed},
      {"sectored\\exact.bin", Text(2 * kSector), kCompressed},
      {"sectored\\tail.bin", Noise(2 * kSector + 1), kCompressed},
      {"sectored\\empty", {}, kCompressed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string path = dir / "archive.vrk";
    VFileArchiveHandle archive = CreateOnDisk(path);
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(VFileSetCompressionMethods(archive, static_cast<u32>(c.list.size()), c.list.data()));
    for (const File& f : files) {
      // Writes of 3000 bytes do not line up with sectors: the second covers bytes 3000 to 5999 and
      // crosses the boundary at 4096.
      ASSERT_TRUE(WriteFile(archive, f.name, f.data, f.flags, 3000)) << f.name;
      // The same content goes into a plain folder tree, with '/' for the archive's '\', so the
      // checker can compare the archive with files that did not pass through the writer.
      std::string disk = dir / ("expected/" + std::string(f.name));
      for (char& ch : disk) {
        if (ch == '\\') ch = '/';
      }
      TestFiles::MakeDirectories(disk.substr(0, disk.rfind('/')));
      ASSERT_TRUE(TestFiles::Write(disk, std::string(f.data.begin(), f.data.end())));
    }
    ASSERT_TRUE(VFileCloseArchive(archive));

    ASSERT_TRUE(VFileOpenArchive(path.c_str(), 0, 0, &archive));
    for (const File& f : files) {
      std::vector<u8> content;
      EXPECT_TRUE(LoadFile(archive, f.name, &content)) << f.name;
      EXPECT_EQ(content, f.data) << f.name;
    }
    EXPECT_TRUE(VFileCloseArchive(archive));
    int status = 0;
    // Passing the expected tree makes the checker compare contents too; the test wants both a zero
    // status and "OK" in the report.
    const std::string report = RunChecker(path, dir / "expected", &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("OK"), std::string::npos) << report;
  }
}

}  // namespace
