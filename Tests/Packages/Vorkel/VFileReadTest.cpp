/*
 * Builds VRK images in memory from file specs, reads the files back through the VFile calls and
 * compares the result with the content they were built from. The failure tests damage the image
 * before it is opened, mostly at the data position and sector offsets that BuildImage reports, and
 * then check which call fails, what error it leaves or what it did to the buffer. Text supplies
 * content that compresses well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkReaderTestUtil.h"
#include "Support/RecordingIOUnit.h"

namespace {

using VrkTest::BuildImage;
using VrkTest::FileSpec;

// Repeats a phrase of 44 characters, raised by 0, 1 or 2 in turn for each stretch of 997 bytes.
// The result compresses well, yet its sectors differ: byte 0 is 't', while byte 4096 is words[4]
// plus 1, 'r' instead of 'q'.
std::vector<u8> Text(u32 size) {
  std::vector<u8> bytes(size);
  const char* words = "the quick brown fox jumps over the lazy dog ";
  for (u32 i = 0; i < size; ++i) bytes[i] = static_cast<u8>(words[i % 44] + (i / 997) % 3);
  return bytes;
}

constexpr u32 kCompressed = VFILE_BLOCK_COMPRESSED;
constexpr u32 kChecked = VFILE_BLOCK_COMPRESSED | VFILE_BLOCK_SECTOR_CHECKSUMS;

struct LayoutCase {
  const char* what;
  FileSpec spec;
};

TEST(VFileRead, EveryLayoutReadsBackWholeAndInPieces) {
  // The sizes sit around the 4096-byte sector: 10000 leaves a last sector of 1808 bytes, 8192
  // leaves none, and 8193 leaves a single byte.
  const std::vector<LayoutCase> cases = {
      {"raw", {"raw.bin", VrkTest::HalfRandom(1000, 1), 0}},
      {"empty raw", {"empty.bin", {}, 0}},
      {"empty compressed", {"empty.txt", {}, kCompressed}},
      {"three sectors, short last", {"a/three.txt", Text(10000), kCompressed}},
      {"exactly two sectors", {"a/two.txt", Text(8192), kCompressed}},
      {"one byte past two sectors", {"a/twoplus.txt", Text(8193), kCompressed}},
      {"checksummed, one sector raw", {"c.bin", Text(9000), kChecked, true, {1}}},
      {"single unit", {"single.txt", Text(20000), kCompressed | VFILE_BLOCK_SINGLE_UNIT}},
      {"single unit raw inside", {"single.raw", VrkTest::HalfRandom(700, 2), VFILE_BLOCK_ENCRYPTED | VFILE_BLOCK_SINGLE_UNIT}},
      {"enciphered, key adjusted", {"dir\\secret.txt", Text(9000), kCompressed | VFILE_BLOCK_ENCRYPTED | VFILE_BLOCK_KEY_ADJUSTED}},
      {"enciphered stored sectors", {"plain\\cipher.bin", VrkTest::HalfRandom(5000, 3), VFILE_BLOCK_ENCRYPTED}},
      {"enciphered 1 byte", {"one.bin", {0x5A}, VFILE_BLOCK_ENCRYPTED}},
  };
  std::vector<FileSpec> specs;
  for (const LayoutCase& c : cases) specs.push_back(c.spec);
  VFileArchiveHandle archive = VrkTest::OpenBytes(BuildImage(specs).bytes);
  ASSERT_NE(archive, nullptr);
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> whole;
    ASSERT_TRUE(VrkTest::LoadAll(archive, c.spec.name.c_str(), &whole));
    EXPECT_EQ(whole, c.spec.content);
    // Reads of 1000 bytes stay inside a sector until the fifth crosses 4096, reads of 4096 keep to
    // the sector borders, and the first read of 6000 takes one whole sector and part of the next.
    for (u32 chunk : {1000u, 4096u, 6000u}) {
      std::vector<u8> pieces;
      ASSERT_TRUE(VrkTest::ReadInChunks(archive, c.spec.name.c_str(), chunk, &pieces));
      EXPECT_EQ(pieces, c.spec.content) << chunk;
    }
  }
  EXPECT_TRUE(VFileCloseArchive(archive));
}

TEST(VFileRead, ReadingPastTheEndDeliversTheRestAndSetsEndOfFile) {
  VFileArchiveHandle archive = VrkTest::OpenBytes(BuildImage({{"f.txt", Text(5000), kCompressed}}).bytes);
  VFileFileHandle file = nullptr;
  ASSERT_EQ(VFileOpenFileEx(archive, "f.txt", 0, &file), 1u);
  std::vector<u8> buffer(8000);
  u32 got = 0;
  // A short read still returns true; the caller learns of the end from the count and the last
  // error.
  ASSERT_TRUE(VFileReadFile(file, buffer.data(), 8000, &got));
  EXPECT_EQ(got, 5000u);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_END_OF_FILE);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 5000, Text(5000).begin()));
  ASSERT_TRUE(VFileReadFile(file, buffer.data(), 10, &got));
  EXPECT_EQ(got, 0u);
  IOUnit::Release(file);
  EXPECT_TRUE(VFileCloseArchive(archive));
}

// A damaged sector fails the read with the decoder's text and the read's own text.
TEST(VFileRead, CorruptedSectorFailsTheRead) {
  VrkTest::BuiltImage image = BuildImage({{"broken.txt", Text(9000), kCompressed}});
  const VrkTest::BuiltFile& file = image.files[0];
  // The second sector's zlib stream, a few bytes in.
  image.bytes[file.dataPosition + file.offsets[1] + 6] ^= 0x55;
  image.bytes[file.dataPosition + file.offsets[1] + 7] ^= 0x55;
  VFileArchiveHandle archive = VrkTest::OpenBytes(image.bytes, 0, "damaged.vrk");
  std::vector<u8> out;
  EXPECT_FALSE(VrkTest::LoadAll(archive, "broken.txt", &out));
  EXPECT_TRUE(VrkTest::StackHolds("ReadSectors/DecompressData failed"));
  // The first text is the read's own, with the file name and the archive name given at the open;
  // the decoder's text lies elsewhere on the stack.
  EXPECT_EQ(VrkTest::ErrorTexts().front(), "VFileReadFile - broken.txt - damaged.vrk");
  EXPECT_TRUE(VFileCloseArchive(archive));
}

TEST(VFileRead, SectorChecksums) {
  std::vector<u8> content = Text(12288);
  std::memset(content.data() + 4096, 0, 4096);  // Adler-32 (seed 0) of zeros is 0
  // All three sectors are kept raw, so a flipped byte never upsets a decoder and only the checksum
  // can report it.
  const FileSpec spec{"sums.bin", content, kChecked, true, {0, 1, 2}};
  struct Case {
    const char* what;
    u32 sector;        // whose checksum is set
    bool setChecksum;  // to `checksum`
    u32 checksum;
    bool damage;  // flip a byte of that sector
    bool reads;
  };
  const Case cases[] = {
      {"as written", 0, false, 0, false, true},
      {"a zero Adler-32 is stored as all ones and checked", 1, false, 0, false, true},
      {"a wrong value for the zero sector fails", 1, true, 1, false, false},
      {"a damaged sector fails", 2, false, 0, true, false},
      {"a checksum of 0 is not checked", 2, true, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VrkTest::BuiltImage image = BuildImage({spec});
    const VrkTest::BuiltFile& file = image.files[0];
    // With three sectors, offsets[3] is the end of the last one and the start of the checksums,
    // four bytes per sector; the value for the zeroed sector 1 is at sums + 4.
    const u64 sums = file.dataPosition + file.offsets[3];
    // A stored 0 means that the sector is not checked, so a real sum of 0 is written as all ones.
    EXPECT_EQ(Vrk::LoadU32(image.bytes.data() + sums + 4), 0xFFFFFFFFu);
    if (c.setChecksum) Vrk::StoreU32(image.bytes.data() + sums + 4 * c.sector, c.checksum);
    if (c.damage) image.bytes[file.dataPosition + file.offsets[c.sector] + 10] ^= 1;
    VFileArchiveHandle archive = VrkTest::OpenBytes(image.bytes);
    std::vector<u8> out;
    EXPECT_EQ(VrkTest::LoadAll(archive, "sums.bin", &out), c.reads);
    if (c.reads) {
      std::vector<u8> expected = content;
      // Raw sectors map byte for byte, so the damage to sector 2 shows up at byte 2 * 4096 + 10 =
      // 8202 of the output.
      if (c.damage) expected[c.sector * 4096 + 10] ^= 1;
      EXPECT_EQ(out, expected);
    }
    EXPECT_TRUE(VFileCloseArchive(archive));
  }
}

TEST(VFileRead, WholeFileCrcFromAttributes) {
  const std::vector<u8> content = Text(10000);
  FileSpec wrong{"wrong.txt", content, kCompressed};
  wrong.crcGiven = true;
  wrong.crc = 0x12345678;
  FileSpec none{"none.txt", content, kCompressed};
  none.crcGiven = true;
  // A CRC of 0 in the attributes counts as none given, so this file loads.
  none.crc = 0;
  FileSpec rawWrong{"raw.bin", content, 0};
  rawWrong.crcGiven = true;
  rawWrong.crc = 1;
  // Sector checksums take the place of the whole-file check.
  FileSpec sectorChecked{"checked.txt", content, kChecked, true};
  sectorChecked.crcGiven = true;
  sectorChecked.crc = 1;
  VFileArchiveHandle archive = VrkTest::OpenBytes(BuildImage({wrong, none, rawWrong, sectorChecked}).bytes);

  std::vector<u8> out;
  EXPECT_FALSE(VrkTest::LoadAll(archive, "wrong.txt", &out));
  EXPECT_FALSE(VrkTest::LoadAll(archive, "raw.bin", &out));
  EXPECT_TRUE(VrkTest::LoadAll(archive, "none.txt", &out));
  EXPECT_EQ(out, content);
  EXPECT_TRUE(VrkTest::LoadAll(archive, "checked.txt", &out));

  // Only the read that completes the file fails, and the retry inside VFileReadFile
  // cannot pass it, nor can a later read.
  VFileFileHandle file = nullptr;
  ASSERT_EQ(VFileOpenFileEx(archive, "wrong.txt", 0, &file), 1u);
  std::vector<u8> piece(6000);
  u32 got = 0;
  // The first 6000 of 10000 bytes pass because the CRC can be judged only once the last byte is
  // in; the second read completes the file, fails and reports 0 bytes.
  EXPECT_TRUE(VFileReadFile(file, piece.data(), 6000, &got));
  EXPECT_FALSE(VFileReadFile(file, piece.data(), 6000, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(VFileReadFile(file, piece.data(), 6000, &got));
  IOUnit::Release(file);
  EXPECT_TRUE(VFileCloseArchive(archive));
}

// The table is refused before any sector is read, and nothing lands outside the buffer.
TEST(VFileRead, DamagedOffsetTablesAreRefusedBeforeAnySectorIsRead) {
  struct Case {
    const char* what;
    u32 entry;
    i64 delta;  // added to the entry (relative to the written value)
    bool absolute;
    u32 value;
  };
  // Three sectors kept raw, 4096 + 4096 + 808 bytes, with a checksum table.
  const Case cases[] = {
      {"not increasing", 2, 0, true, 0},  // value set below as offsets[1]
      {"past the stored size", 3, 13, false, 0},
      {"checksum table past the stored size", 4, 1, false, 0},
      {"first entry inside the table", 0, 0, true, 4},
      {"a sector stored larger than it decodes", 2, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VrkTest::BuiltImage image = BuildImage({{"t.bin", Text(8000 + 1000), kChecked, true, {0, 1, 2}}});
    const VrkTest::BuiltFile& built = image.files[0];
    // Three checksums take 12 bytes after offsets[3], so adding 13 there passes the stored size by
    // one. Adding 1 to entry 2 makes sector 1 take 4097 stored bytes for 4096 decoded ones.
    u32 value = c.absolute ? c.value : static_cast<u32>(built.offsets[c.entry] + c.delta);
    if (c.entry == 2 && c.absolute) value = built.offsets[1];
    VrkTest::PatchOffset(&image, 0, c.entry, value);

    RecordingIOUnit* unit = RecordingIOUnit::Create(image.bytes);
    VFileArchiveHandle archive = nullptr;
    ASSERT_TRUE(VFileOpenArchiveIOUnit(unit, "t.vrk", 0, 0, &archive));
    VFileFileHandle file = nullptr;
    ASSERT_EQ(VFileOpenFileEx(archive, "t.bin", 0, &file), 1u);
    // Drops the calls made by the two opens, so that the list below holds only those of the read.
    unit->TakeCalls();
    // 64 marker bytes on each side of the 9000 show a write outside the range handed to the read.
    std::vector<u8> buffer(64 + 9000 + 64, 0xAB);
    u32 got = 0;
    EXPECT_FALSE(VFileReadFile(file, buffer.data() + 64, 9000, &got));
    for (u32 i = 0; i < 64; ++i) ASSERT_EQ(buffer[i], 0xAB);
    for (u32 i = 64 + 9000; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB);
    // Searching with rfind at position 0 is a prefix test. The space after the data position keeps
    // 32 from matching 320.
    for (const std::string& call : unit->TakeCalls()) {
      // Only the table itself: "r <data position> <at most count + 2 words>".
      EXPECT_EQ(call.rfind("r " + std::to_string(built.dataPosition) + " ", 0), 0u) << call;
    }
    IOUnit::Release(file);
    EXPECT_TRUE(VFileCloseArchive(archive));
    IOUnit::Release(unit);
  }
}

TEST(VFileRead, RecordsThatCannotDescribeAFile) {
  VrkTest::BuiltImage image =
      BuildImage({{"raw.bin", Text(200), 0}, {"flags.txt", Text(300), kCompressed}, {"gone.txt", Text(10), 0}});
  // A file kept raw must have equal sizes; 216 stored bytes for 200 of content are refused at the
  // open.
  VrkTest::PatchBlock(&image.bytes, 0, [](VRKBlockEntry* e) { e->storedSize = 216; });
  VrkTest::PatchBlock(&image.bytes, 1, [](VRKBlockEntry* e) { e->flags |= VFILE_BLOCK_IMPLODED; });
  VrkTest::PatchBlock(&image.bytes, 2, [](VRKBlockEntry* e) { e->flags &= ~VFILE_BLOCK_EXISTS; });
  VFileArchiveHandle archive = VrkTest::OpenBytes(image.bytes);
  VFileFileHandle file = nullptr;
  EXPECT_EQ(VFileOpenFileEx(archive, "raw.bin", 0, &file), 0u);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_FILE_INVALID);
  EXPECT_EQ(VFileOpenFileEx(archive, "gone.txt", 0, &file), 0u);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_FILE_INVALID);
  std::vector<u8> out;
  // For the record with both compression flags the test accepts a refusal at the open as well as
  // at the read.
  EXPECT_FALSE(VrkTest::LoadAll(archive, "flags.txt", &out));
  EXPECT_TRUE(VFileCloseArchive(archive));
}

}  // namespace
