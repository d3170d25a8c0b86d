/*
 * Exercises changes to an archive through the public calls and checks what survives them: hash
 * table sizes and probing, creation, replacement, deletion, write-back on close, and behaviour
 * when writes fail or files stay incomplete. A typical case writes into a RecordingIOUnit or a
 * disk file, closes the archive so that its tables are written back, then reopens the same bytes
 * and reads them as a fresh reader would. The memory unit outlives each archive opened on it, so a
 * test can inspect its bytes between opens and releases it last. Some cases also look straight
 * into the Archive's entries and records, where the public calls would hide a leftover or a wrong
 * slot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/IOVrkUnit.h"
#include "Packages/Vorkel/VrkConstants.h"
#include "Packages/Vorkel/VrkCrypt.h"
#include "Packages/Vorkel/VrkHashInsert.h"
#include "Packages/Vorkel/VrkLookup.h"
#include "Packages/Vorkel/VrkRawArchive.h"
#include "Packages/Vorkel/VrkWriterTestUtil.h"
#include "Support/TempDir.h"
#include "System/File/File.h"

namespace {

using namespace VrkWriterTest;

// kCompressed gives a file stored in sectors; kSingle adds the flag that stores it as one unit, so
// the two take different paths through the writer.
constexpr u32 kCompressed = VFILE_BLOCK_COMPRESSED;
constexpr u32 kSingle = VFILE_BLOCK_COMPRESSED | VFILE_BLOCK_SINGLE_UNIT;

// The bytes must hold a complete header from start on, since only a pointer is handed to the
// decoder and no length.
VRKHeader HeaderOf(const std::vector<u8>& bytes, u64 start = 0) { return Vrk::DecodeHeader(bytes.data() + start); }

// Looks the name up under the archive's mutex, but the returned pointer outlives that lock. It
// points into archive->records, so a later create, delete or close can invalidate it: use it at
// once or copy the record.
const ArchiveFileRecord* RecordOf(VFileArchiveHandle handle, const char* name) {
  Archive* archive = ArchiveOf(handle);
  MutexLock lock(&archive->mutex);
  const i32 index = Vrk::FindHashEntry(archive, name, true, nullptr);
  if (index < 0) return nullptr;
  const u32 block = archive->hashEntries[index].blockIndex;
  // An entry's block index may lie past the records, and such an entry counts as having no record,
  // just like a name that is not found.
  return block < archive->records.size() ? &archive->records[block] : nullptr;
}

std::string ReadDiskFile(const std::string& path) { return TestFiles::Read(path); }

// Each expected size is a power of two above the block count, so there is a slot to spare even at
// 65535 blocks in 65536 entries. It is not simply the next power: 100 blocks get 256 entries, not
// 128, and 32767 get 65536.
TEST(VFileWriteHashSize, WriteBackRule) {
  const struct {
    u32 blocks;
    u32 entries;
  } cases[] = {{1, 4},         {3, 4},         {4, 8},         {100, 256},      {32767, 65536},
               {32768, 65536}, {65535, 65536}, {65536, 131072}, {40000, 65536}};
  for (const auto& c : cases) EXPECT_EQ(WriteBackHashSize(c.blocks), c.entries) << c.blocks;
}

TEST(VFileWriteHashSize, ArchivesOfOneFileAndOfFortyThousand) {
  // With the two special files added, these make 3, 100 and 40000 blocks, which the rule above
  // turns into tables of 4, 256 and 65536 entries.
  for (u32 files : {1u, 98u, 39998u}) {
    RecordingIOUnit* unit = nullptr;
    VFileArchiveHandle archive = CreateInMemory(&unit);
    ASSERT_NE(archive, nullptr);
    for (u32 i = 0; i < files; ++i) {
      const std::string name = "dir\\file" + std::to_string(i);
      ASSERT_TRUE(WriteFile(archive, name.c_str(), {}, 0)) << name;
    }
    // The close writes the tables and the header, so the header is decoded from the unit's bytes
    // only after it.
    ASSERT_TRUE(VFileCloseArchive(archive));
    // The files, the listfile and the attributes.
    const VRKHeader header = HeaderOf(unit->Data());
    EXPECT_EQ(header.blockTableSize, files + 2);
    EXPECT_EQ(header.hashTableSize, WriteBackHashSize(files + 2));
    VFileArchiveHandle reopened = Reopen(unit, 0);
    ASSERT_NE(reopened, nullptr);
    // The name was written with a backslash and is looked up with a slash; both spellings must
    // hash to the same entry. The last file is the one checked, as it went in when the table was
    // fullest.
    EXPECT_EQ(VFileFindFile(reopened, ("dir/file" + std::to_string(files - 1)).c_str(), 0, nullptr),
              VFILE_FOUND_IN_ARCHIVE);
    EXPECT_TRUE(VFileCloseArchive(reopened));
    IOUnit::Release(unit);
  }
}

// Fills a table of n entries completely, each name where a linear probe would put it.
void FillTable(Archive* archive, u32 n) {
  // n must be a power of two, because the home slots below are taken with the mask n - 1.
  archive->ResetTables(n);
  struct Item {
    u32 home;
    std::string name;
  };
  std::vector<Item> items;
  for (u32 i = 0; i < n; ++i) {
    std::string name = "fill\\" + std::to_string(i);
    items.push_back({Vrk::HashName(name.c_str(), Vrk::kHashIndex) & (n - 1), name});
  }
  // Sorting by home slot lets one forward pass do the probing: each name goes to its home or, if
  // that is taken, to the next slot after the run before it. Any gap the pass leaves lies below
  // the home of the names still to come.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.home < b.home; });
  // Names whose probe runs off the end wait here until the pass is over, since the slots at the
  // front may still be claimed by names that live there. With n = 4 and homes 1, 3, 3, 3, the
  // first two names take slots 1 and 3, and the other two wrap into 0 and 2.
  std::vector<Item> wrapped;
  u64 cursor = 0;
  for (const Item& item : items) {
    cursor = std::max<u64>(cursor, item.home);
    if (cursor >= n) {
      wrapped.push_back(item);
      continue;
    }
    const u64 checks = Vrk::HashNameChecks(item.name.c_str());
    // The 64-bit check value is split into its low and high halves. The block index is the current
    // record count, so the entry has to be written before its record is appended.
    archive->hashEntries[cursor++] = {static_cast<u32>(checks), static_cast<u32>(checks >> 32), 0, 0, 0,
                                      static_cast<u32>(archive->records.size())};
    // The records are bare placeholders: they exist, share one position and have no content, so a
    // table of 65536 entries costs no file data.
    archive->records.push_back({archive->archiveStart + 44, 0, 0, VFILE_BLOCK_EXISTS, 0, 0, {}, 0});
    // The name has to be registered too. Growing the table needs each name to work out its new
    // home slot, which the check values in the entry do not give.
    archive->names.insert({item.name, true});
  }
  // This cursor only moves forward, and the search for a free slot needs no bound: n names go into
  // n slots, so each wrapped name still has one left.
  u32 free = 0;
  for (const Item& item : wrapped) {
    while (archive->hashEntries[free].blockIndex != Vrk::kHashEntryFree) ++free;
    const u64 checks = Vrk::HashNameChecks(item.name.c_str());
    archive->hashEntries[free] = {static_cast<u32>(checks), static_cast<u32>(checks >> 32), 0, 0, 0,
                                  static_cast<u32>(archive->records.size())};
    archive->records.push_back({archive->archiveStart + 44, 0, 0, VFILE_BLOCK_EXISTS, 0, 0, {}, 0});
    archive->names.insert({item.name, true});
  }
}

// Names that all start their probe at slot in a table of size entries.
std::vector<std::string> NamesAtSlot(u32 count, u32 slot, u32 size) {
  std::vector<std::string> names;
  for (u32 i = 0; names.size() < count; ++i) {
    const std::string name = "probe" + std::to_string(i);
    // The mask is the right one even where size is no power of two, but then it cannot produce
    // every slot. For size 6 the mask is 5, which gives 0, 1, 4 and 5; asking for slot 2 would
    // loop forever.
    if ((Vrk::HashName(name.c_str(), Vrk::kHashIndex) & (size - 1)) == slot) names.push_back(name);
  }
  return names;
}

// The reader takes hash tables of any size; insertion and removal must probe them as
// the lookup does, wrapping at the table's end.
TEST(VFileWriteHashSize, TablesOfAnySizeTheReaderTakes) {
  const struct {
    u32 size;
    u32 slot;  // where the colliding names start
    // Enough names to make long probes. In the table of 5, three names starting at slot 4 take 4,
    // 0 and 1; in the table of 8, five names starting at 6 take 6, 7, 0, 1 and 2. The other two
    // cases stay clear of the end.
    u32 names;
  } cases[] = {{6, 1, 4}, {12, 3, 6}, {5, 4, 3}, {8, 6, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "table of " << c.size);
    RecordingIOUnit* unit = RecordingIOUnit::Create(VrkTest::RawArchive({}, {}, c.size));
    VFileArchiveHandle archive = Reopen(unit);
    ASSERT_NE(archive, nullptr);
    const std::vector<std::string> names = NamesAtSlot(c.names, c.slot, c.size);
    for (const std::string& name : names) ASSERT_TRUE(WriteFile(archive, name.c_str(), Text(10), 0)) << name;
    // Had the table grown, it would have a new size and the checks below would no longer test the
    // odd one.
    ASSERT_EQ(ArchiveOf(archive)->hashEntries.size(), c.size);
    for (const std::string& name : names) {
      EXPECT_EQ(VFileFindFile(archive, name.c_str(), 0, nullptr), VFILE_FOUND_IN_ARCHIVE) << name;
    }
    // The first name's entry lies before the others on their probe.
    EXPECT_EQ(VFileDeleteFile(archive, names[0].c_str(), 0), 1u);
    // The later names were placed by probing past the first one's slot, so the removal must leave
    // something there that a probe steps over. A slot that looked never used would end the search
    // early and lose them all.
    for (size_t i = 1; i < names.size(); ++i) {
      EXPECT_EQ(VFileFindFile(archive, names[i].c_str(), 0, nullptr), VFILE_FOUND_IN_ARCHIVE) << names[i];
    }
    EXPECT_TRUE(VFileCloseArchive(archive));

    // The same checks again on the written-back tables, this time with the contents, so that a
    // wrong block index would show as well.
    archive = Reopen(unit, 0);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(VFileFindFile(archive, names[0].c_str(), 0, nullptr), VFILE_FOUND_NONE);
    for (size_t i = 1; i < names.size(); ++i) {
      std::vector<u8> content;
      EXPECT_TRUE(LoadFile(archive, names[i].c_str(), &content)) << names[i];
      EXPECT_EQ(content, Text(10));
    }
    EXPECT_TRUE(VFileCloseArchive(archive));
    IOUnit::Release(unit);
  }
}

TEST(VFileWriteGrowth, FullTablesGrowAndKeepEveryName) {
  for (u32 size : {4u, 65536u}) {
    RecordingIOUnit* unit = nullptr;
    VFileArchiveHandle archive = CreateInMemory(&unit);
    ASSERT_NE(archive, nullptr);
    FillTable(ArchiveOf(archive), size);
    ASSERT_TRUE(WriteFile(archive, "one more", Text(100), 0));
    // Growth is not always a doubling: a full table of 4 jumps straight to 65536 entries, while
    // one of 65536 goes to 131072.
    const u32 grown = size == 4 ? 65536 : 131072;
    EXPECT_EQ(ArchiveOf(archive)->hashEntries.size(), grown);
    // Checks all 4 names of the small table but only every 1024th of the large one, 64 in total,
    // spread over the whole range.
    for (u32 i = 0; i < size; i += std::max<u32>(1, size / 64)) {
      const std::string name = "fill\\" + std::to_string(i);
      EXPECT_EQ(VFileFindFile(archive, name.c_str(), 0, nullptr), VFILE_FOUND_IN_ARCHIVE) << name;
    }
    EXPECT_EQ(VFileFindFile(archive, "one more", 0, nullptr), VFILE_FOUND_IN_ARCHIVE);
    ASSERT_TRUE(VFileCloseArchive(archive));
    IOUnit::Release(unit);
  }
}

TEST(VFileWriteGrowth, FailsWhenTheListfileIsIncomplete) {
  RecordingIOUnit* unit = nullptr;
  VFileArchiveHandle archive = CreateInMemory(&unit);
  ASSERT_NE(archive, nullptr);
  Archive* a = ArchiveOf(archive);
  FillTable(a, 4);
  // One entry no longer has a known name.
  a->names.erase(a->names.begin());
  // Erasing the name and clearing this flag go together: the archive now knows that it holds an
  // entry it cannot name, and so cannot place that entry in a larger table.
  a->listfileComplete = false;
  testing::internal::CaptureStderr();
  VFileFileHandle file = nullptr;
  EXPECT_FALSE(VFileCreateFile(archive, "one more", 10, 0, &file));
  // The comparison is for the whole output, so the failed create must report exactly once and
  // print nothing else.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VFileCreateFile: unable to insert an entry into the hash table!\n");
  EXPECT_EQ(file, nullptr);
  // The refusal has to come before the old table is touched; a half-made larger table would lose
  // the entries already there.
  EXPECT_EQ(a->hashEntries.size(), 4u);
  // Nor can the write-back add its special files; it says so and fails.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(VFileCloseArchive(archive));
  const std::string report = testing::internal::GetCapturedStderr();
  // Both messages are expected, so the write-back goes on to the attributes after the listfile has
  // failed. The report is searched, not compared, as other lines may stand around these.
  EXPECT_NE(report.find("*** WriteArchiveChanges: creating listfile failed\n"), std::string::npos) << report;
  EXPECT_NE(report.find("*** WriteArchiveChanges: creating attributes file failed\n"), std::string::npos) << report;
  IOUnit::Release(unit);
}

TEST(VFileWriteCreate, ReplaceOfAnExistingName) {
  RecordingIOUnit* unit = nullptr;
  VFileArchiveHandle archive = CreateInMemory(&unit);
  ASSERT_TRUE(WriteFile(archive, "Data/Old.txt", Text(5000, 1), kCompressed));
  ASSERT_TRUE(VFileCloseArchive(archive));

  archive = Reopen(unit);
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(WriteFile(archive, "other", Text(10), 0));
  // The same name in another spelling is the same entry: refused without an error code.
  VFileError::SetLast(0);
  VFileFileHandle file = nullptr;
  EXPECT_FALSE(VFileCreateFile(archive, "DATA\\old.txt", 10, 0, &file));
  // The zero set before the call must still be there. A caller can tell this refusal from other
  // failures only by the missing error code.
  EXPECT_EQ(VFileGetLastError(), 0u);
  const std::vector<u8> replacement = Noise(7000, 2);
  ASSERT_TRUE(WriteFile(archive, "data\\old.txt", replacement, kCompressed | VFILE_CREATE_REPLACE));
  ASSERT_TRUE(VFileCloseArchive(archive));

  archive = Reopen(unit, 0);
  std::vector<u8> content;
  ASSERT_TRUE(LoadFile(archive, "Data/Old.txt", &content));
  EXPECT_EQ(content, replacement);
  // The old block is gone: the two files, the listfile and the attributes.
  EXPECT_EQ(ArchiveOf(archive)->records.size(), 4u);
  const ArchiveFileRecord* record = RecordOf(archive, "data\\old.txt");
  ASSERT_NE(record, nullptr);
  // The replace flag steers the create and is not stored in the record, while the writer adds the
  // sector checksum flag by itself to the sectored file.
  EXPECT_EQ(record->flags, VFILE_BLOCK_EXISTS | kCompressed | VFILE_BLOCK_SECTOR_CHECKSUMS);
  EXPECT_TRUE(VFileCloseArchive(archive));
  IOUnit::Release(unit);
}


TEST(VFileWriteCreate, SpaceAtTheDataEndIsReused) {
  RecordingIOUnit* unit = nullptr;
  VFileArchiveHandle archive = CreateInMemory(&unit);
  ASSERT_TRUE(WriteFile(archive, "first", Noise(1000), 0));
  ASSERT_TRUE(WriteFile(archive, "second", Text(9000), kCompressed));
  // The position is copied out as a number, because the record pointer must not be used after the
  // delete that follows.
  const u64 secondAt = RecordOf(archive, "second")->dataPosition;
  // Data begins at 44 in this archive, and the first file is stored raw, so its 1000 bytes put the
  // second one at 1044.
  EXPECT_EQ(secondAt, 44u + 1000u);
  EXPECT_EQ(VFileDeleteFile(archive, "second", 0), 1u);
  VFileFileHandle file = nullptr;
  ASSERT_TRUE(VFileCreateFile(archive, "third", 10, 0, &file));
  // Deleting the last file in the data area moves the data end back to 1044, and the next create
  // starts there.
  EXPECT_EQ(VFileGetFileOffset(file), secondAt);
  ASSERT_TRUE(IOUnit::Append(file, "0123456789", 10));
  ASSERT_TRUE(IOUnit::Release(file));
  ASSERT_TRUE(VFileCloseArchive(archive));

  archive = Reopen(unit, 0);
  std::vector<u8> content;
  ASSERT_TRUE(LoadFile(archive, "third", &content));
  EXPECT_EQ(std::string(content.begin(), content.end()), "0123456789");
  EXPECT_EQ(VFileFindFile(archive, "second", 0, nullptr), VFILE_FOUND_NONE);
  EXPECT_TRUE(VFileCloseArchive(archive));
  IOUnit::Release(unit);
}

TEST(VFileWriteBack, MagicZeroedWhileChangesArePendingAndSignatureRemoved) {
  TempDir dir;
  const std::string path = dir / "game.vrk";
  VFileArchiveHandle archive = CreateOnDisk(path);
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(WriteFile(archive, "a.txt", Text(3000), kCompressed));
  ASSERT_TRUE(VFileCloseArchive(archive));
  // A strong signature block after the archive end.
  std::string bytes = ReadDiskFile(path);
  ASSERT_EQ(bytes.substr(0, 4), std::string("VRK\x1a"));
  const u64 end = HeaderOf(std::vector<u8>(bytes.begin(), bytes.end())).archiveSize;
  // The signature must begin exactly at the archive's end to be taken for one, so the file may
  // have no bytes beyond the size in its header.
  ASSERT_EQ(end, bytes.size());
  ASSERT_TRUE(TestFiles::Write(path, bytes + "NGIS" + std::string(256, '\x5a')));

  ASSERT_TRUE(VFileOpenArchive(path.c_str(), 0, VFILE_OPEN_WRITABLE, &archive));
  // Opening for writing alone must not mark the archive; the magic is zeroed by the first change
  // and put back by the close. A process that stops in between leaves a file that does not pass
  // for a complete archive.
  EXPECT_EQ(ReadDiskFile(path).substr(0, 4), std::string("VRK\x1a"));
  ASSERT_TRUE(WriteFile(archive, "b.txt", Noise(100), 0));
  EXPECT_EQ(ReadDiskFile(path).substr(0, 4), std::string(4, '\0'));
  ASSERT_TRUE(VFileCloseArchive(archive));

  bytes = ReadDiskFile(path);
  EXPECT_EQ(bytes.substr(0, 4), std::string("VRK\x1a"));
  // The header's size matches the file's again, so the 260 bytes appended above are really gone
  // and not just ignored. The old signature would not fit the changed contents.
  EXPECT_EQ(HeaderOf(std::vector<u8>(bytes.begin(), bytes.end())).archiveSize, bytes.size());
  EXPECT_EQ(bytes.find("NGIS"), std::string::npos);
  int status = 0;
  const std::string report = RunChecker(path, "", &status);
  EXPECT_EQ(status, 0) << report;
}

TEST(VFileWriteBack, FailedWritesLeaveNoArchiveThatReadsWrong) {
  RecordingIOUnit* unit = nullptr;
  VFileArchiveHandle archive = CreateInMemory(&unit);
  ASSERT_TRUE(WriteFile(archive, "kept", Text(20000), kCompressed));
  ASSERT_TRUE(VFileCloseArchive(archive));
  const std::vector<u8> before = unit->Data();

  // A full disk in the middle of a file: the file goes, the rest is written back.
  archive = Reopen(unit);
  VFileFileHandle file = nullptr;
  // 50000 bytes are announced: 20000 arrive, the next 30000 fail. Writes work again before the
  // release, so the release fails because of the lost data and not because the disk is still full.
  ASSERT_TRUE(VFileCreateFile(archive, "lost", 50000, kCompressed, &file));
  ASSERT_TRUE(IOUnit::Append(file, Noise(20000).data(), 20000));
  unit->failWrites = true;
  EXPECT_FALSE(IOUnit::Append(file, Noise(30000).data(), 30000));
  unit->failWrites = false;
  EXPECT_FALSE(IOUnit::Release(file));
  EXPECT_EQ(VFileFindFile(archive, "lost", 0, nullptr), VFILE_FOUND_NONE);
  ASSERT_TRUE(VFileCloseArchive(archive));
  archive = Reopen(unit, 0);
  ASSERT_NE(archive, nullptr);
  std::vector<u8> content;
  EXPECT_TRUE(LoadFile(archive, "kept", &content));
  EXPECT_EQ(VFileFindFile(archive, "lost", 0, nullptr), VFILE_FOUND_NONE);
  EXPECT_TRUE(VFileCloseArchive(archive));

  // A write-back whose writes all fail leaves the magic zeroed: no archive at all.
  archive = Reopen(unit);
  // This write succeeds and zeroes the magic on the way. Only then do writes start to fail, so the
  // close cannot put the magic back.
  ASSERT_TRUE(WriteFile(archive, "new", Text(100), 0));
  unit->failWrites = true;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(VFileCloseArchive(archive));
  const std::string report = testing::internal::GetCapturedStderr();
  unit->failWrites = false;
  // The hash table and the header are both reported, which shows that a failed step does not end
  // the write-back early.
  EXPECT_NE(report.find("*** WriteArchiveChanges: writing hash table failed\n"), std::string::npos) << report;
  EXPECT_NE(report.find("*** WriteArchiveChanges: writing archive header failed\n"), std::string::npos) << report;
  EXPECT_EQ(std::vector<u8>(unit->Data().begin(), unit->Data().begin() + 4), std::vector<u8>(4, 0));
  VFileArchiveHandle none = nullptr;
  EXPECT_FALSE(VFileOpenArchiveIOUnit(unit, "memory.vrk", 0, VFILE_OPEN_HEADER_AT_START, &none));
  IOUnit::Release(unit);
}

TEST(VFileWriteFaults, UnfinishedFilesAreRemovedOnRelease) {
  for (u32 flags : {0u, kCompressed, kSingle}) {
    RecordingIOUnit* unit = nullptr;
    VFileArchiveHandle archive = CreateInMemory(&unit);
    ASSERT_TRUE(WriteFile(archive, "before", Text(100), 0));
    // The data end before the unfinished file, to which the failed release must bring the archive
    // back.
    const u64 dataEnd = ArchiveOf(archive)->GetDataEnd();
    VFileFileHandle file = nullptr;
    ASSERT_TRUE(VFileCreateFile(archive, "half", 10000, flags, &file));
    ASSERT_TRUE(IOUnit::Append(file, Text(5000).data(), 5000));
    // Only 5000 of the 10000 announced bytes were appended, so the release reports failure and
    // takes the file out of the archive.
    EXPECT_FALSE(IOUnit::Release(file)) << flags;
    EXPECT_EQ(VFileFindFile(archive, "half", 0, nullptr), VFILE_FOUND_NONE);
    // The record itself stays in the list for now and only loses its exists flag, which keeps the
    // block indices of other entries valid.
    EXPECT_FALSE(ArchiveOf(archive)->records.back().flags & VFILE_BLOCK_EXISTS);
    EXPECT_EQ(ArchiveOf(archive)->GetDataEnd(), dataEnd);
    // The archive takes the next file at once.
    ASSERT_TRUE(WriteFile(archive, "after", Text(6000), flags));
    ASSERT_TRUE(VFileCloseArchive(archive));

    archive = Reopen(unit, 0);
    std::vector<u8> content;
    EXPECT_TRUE(LoadFile(archive, "after", &content));
    EXPECT_EQ(content, Text(6000));
    EXPECT_EQ(VFileFindFile(archive, "half", 0, nullptr), VFILE_FOUND_NONE);
    // The two complete files, the listfile and the attributes: the abandoned record did not reach
    // the written block table.
    EXPECT_EQ(ArchiveOf(archive)->records.size(), 4u);
    EXPECT_TRUE(VFileCloseArchive(archive));
    IOUnit::Release(unit);
  }
}

TEST(VFileWriteFaults, NoNewFileWhileACompressedOneIsUnfinished) {
  RecordingIOUnit* unit = nullptr;
  VFileArchiveHandle archive = CreateInMemory(&unit);
  VFileFileHandle first = nullptr;
  ASSERT_TRUE(VFileCreateFile(archive, "first", 10000, kCompressed, &first));
  ASSERT_TRUE(IOUnit::Append(first, Text(4096).data(), 4096));
  // While the first file still waits for 5904 of its 10000 bytes, even a raw file is refused,
  // since its data would start where the compressed sectors are still growing.
  for (u32 flags : {kCompressed, kSingle, 0u}) {
    VFileFileHandle second = nullptr;
    EXPECT_FALSE(VFileCreateFile(archive, "second", 100, flags, &second)) << flags;
    EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_FILE_INVALID);
  }
  // The refused creates must not have disturbed the open file: it takes its remaining bytes and
  // finishes normally.
  ASSERT_TRUE(IOUnit::Append(first, Text(5904).data(), 5904));
  ASSERT_TRUE(IOUnit::Release(first));
  ASSERT_TRUE(WriteFile(archive, "second", Noise(100), kCompressed));
  ASSERT_TRUE(VFileCloseArchive(archive));
  archive = Reopen(unit, 0);
  std::vector<u8> content;
  EXPECT_TRUE(LoadFile(archive, "first", &content));
  EXPECT_EQ(content, Concat({Text(4096), Text(5904)}));
  EXPECT_TRUE(LoadFile(archive, "second", &content));
  EXPECT_EQ(content, Noise(100));
  EXPECT_TRUE(VFileCloseArchive(archive));
  IOUnit::Release(unit);
}

TEST(VFileWriteFaults, SingleUnitWithoutMethodsIsStoredRaw) {
  RecordingIOUnit* unit = nullptr;
  VFileArchiveHandle archive = CreateInMemory(&unit);
  ASSERT_TRUE(VFileSetCompressionMethods(archive, 0, nullptr));
  ASSERT_TRUE(WriteFile(archive, "plain", Text(5000), kSingle, 1000));
  ASSERT_NE(RecordOf(archive, "plain"), nullptr);
  // A copy, not the pointer, because writing the next file below may move the records.
  const ArchiveFileRecord record = *RecordOf(archive, "plain");
  EXPECT_EQ(record.storedSize, 5000u);
  // The compressed flag stays although nothing was compressed, so the reader has to cope with a
  // flagged file whose stored size equals its real size of 5000.
  EXPECT_EQ(record.flags, VFILE_BLOCK_EXISTS | kSingle);
  EXPECT_EQ(ArchiveOf(archive)->GetDataEnd(), record.dataPosition + 5000);
  ASSERT_TRUE(WriteFile(archive, "next", Text(10), 0));
  // The next file follows directly after the 5000 raw bytes, with no gap for space that
  // compression might have needed.
  EXPECT_EQ(RecordOf(archive, "next")->dataPosition, record.dataPosition + 5000);
  ASSERT_TRUE(VFileCloseArchive(archive));
  archive = Reopen(unit, 0);
  std::vector<u8> content;
  EXPECT_TRUE(LoadFile(archive, "plain", &content));
  EXPECT_EQ(content, Text(5000));
  EXPECT_TRUE(VFileCloseArchive(archive));
  IOUnit::Release(unit);
}

TEST(VFileWriteFaults, ReadOnlyArchiveRefusesChangesAtOnce) {
  TempDir dir;
  const std::string path = dir / "ro.vrk";
  VFileArchiveHandle archive = CreateOnDisk(path);
  ASSERT_TRUE(WriteFile(archive, "a.txt", Text(100), 0));
  ASSERT_TRUE(VFileCloseArchive(archive));
  const std::string before = ReadDiskFile(path);

  // Opened without VFILE_OPEN_WRITABLE, so each change below must be refused when it is called and
  // not only at the close.
  ASSERT_TRUE(VFileOpenArchive(path.c_str(), 0, 0, &archive));
  VFileFileHandle file = nullptr;
  EXPECT_FALSE(VFileCreateFile(archive, "b.txt", 10, 0, &file));
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_FILE_INVALID);
  EXPECT_FALSE(VFileCreateDeleteMarker(archive, "c.txt"));
  EXPECT_EQ(VFileDeleteFile(archive, "a.txt", 0), 0u);
  // Delete and create report the same condition with different codes, and callers may depend on
  // either.
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_OPERATION_FAILED);
  ASSERT_EQ(VFileOpenFileEx(archive, "a.txt", 0, &file), 1u);
  EXPECT_FALSE(VFileSetFileTime(file, 1234));
  IOUnit::Release(file);
  EXPECT_TRUE(VFileCloseArchive(archive));
  // Comparing the whole file also rules out a zeroed magic or a write-back on close.
  EXPECT_EQ(ReadDiskFile(path), before);
}

TEST(VFileWriteDelete, EntriesMarkersAndDiskFiles) {
  TempDir dir;
  RecordingIOUnit* unit = nullptr;
  VFileArchiveHandle archive = CreateInMemory(&unit);
  ASSERT_TRUE(WriteFile(archive, "gone.txt", Text(100), 0));
  ASSERT_TRUE(WriteFile(archive, "stays.txt", Text(100), 0));
  ASSERT_TRUE(VFileCreateDeleteMarker(archive, "hidden.txt"));
  EXPECT_EQ(VFileDeleteFile(archive, "GONE.TXT", 0), 1u);
  EXPECT_EQ(VFileDeleteFile(archive, "gone.txt", 0), 0u);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_FILE_NOT_FOUND);
  // A delete marker is not a file to the delete call, which answers as for a missing name and
  // leaves the marker in place.
  EXPECT_EQ(VFileDeleteFile(archive, "hidden.txt", 0), 0u);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(VFileDeleteFile(nullptr, "stays.txt", 0), 0u);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(VFileDeleteFile(archive, "stays.txt", VFILE_FIND_DISK_BASENAME), 0u);
  EXPECT_EQ(VFileGetLastError(), VFILE_ERROR_INVALID_PARAMETER);

  // A disk file under the base path wins with VFILE_FIND_DISK_PATH and is deleted.
  ASSERT_TRUE(VFileSetBasePath(dir.Path().c_str()));
  ASSERT_TRUE(TestFiles::Write(dir / "loose.txt", "x"));
  // The result tells where the file was: 1 for an archive entry, 2 for a disk file, 0 for nothing
  // deleted.
  EXPECT_EQ(VFileDeleteFile(archive, "loose.txt", VFILE_FIND_DISK_PATH), 2u);
  EXPECT_FALSE(TestFiles::Exists(dir / "loose.txt"));
  // The base path belongs to no archive, so it is cleared here lest later lookups search a
  // directory that is about to vanish.
  VFileSetBasePath("");
  ASSERT_TRUE(VFileCloseArchive(archive));

  archive = Reopen(unit, 0);
  EXPECT_EQ(VFileFindFile(archive, "gone.txt", 0, nullptr), VFILE_FOUND_NONE);
  EXPECT_EQ(VFileFindFile(archive, "stays.txt", 0, nullptr), VFILE_FOUND_IN_ARCHIVE);
  EXPECT_EQ(VFileFindFile(archive, "hidden.txt", 0, nullptr), VFILE_FOUND_NONE);
  // The marker hides the name from VFileFindFile but still has an entry and a record, and both
  // must survive the write-back; only a direct look at the tables shows them.
  const ArchiveFileRecord* marker = RecordOf(archive, "hidden.txt");
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->flags, VFILE_BLOCK_EXISTS | VFILE_BLOCK_DELETE_MARKER);
  EXPECT_TRUE(VFileCloseArchive(archive));
  IOUnit::Release(unit);
}

// An index kept from an earlier lookup removes only an entry that still holds the name.
TEST(VFileWriteDelete, StaleIndexRemovesNoOtherEntry) {
  RecordingIOUnit* unit = nullptr;
  VFileArchiveHandle archive = CreateInMemory(&unit);
  ASSERT_TRUE(WriteFile(archive, "kept.txt", Text(10), 0));
  ASSERT_TRUE(WriteFile(archive, "removed.txt", Text(10), 0));
  {
    // One lock covers the lookups and the removals, so no other thread can move the entries while
    // the indices are in use.
    ArchiveLock lock(archive);
    const i32 kept = Vrk::FindHashEntry(lock.Get(), "kept.txt", true, nullptr);
    const i32 removed = Vrk::FindHashEntry(lock.Get(), "removed.txt", true, nullptr);
    ASSERT_GE(kept, 0);
    ASSERT_GE(removed, 0);
    EXPECT_FALSE(RemoveHashEntry(lock.Get(), "removed.txt", kept));
    EXPECT_TRUE(RemoveHashEntry(lock.Get(), "removed.txt", removed));
    // The index is the right one but its entry has already been removed, so a repeated removal
    // must fail and not count as a second success.
    EXPECT_FALSE(RemoveHashEntry(lock.Get(), "removed.txt", removed));
  }
  EXPECT_EQ(VFileFindFile(archive, "kept.txt", 0, nullptr), VFILE_FOUND_IN_ARCHIVE);
  EXPECT_EQ(VFileFindFile(archive, "removed.txt", 0, nullptr), VFILE_FOUND_NONE);
  EXPECT_TRUE(VFileCloseArchive(archive));
  IOUnit::Release(unit);
}

TEST(VFileWriteCreate, TimesViewsFoldersAndTheVersion0Guard) {
  TempDir dir;
  RecordingIOUnit* unit = nullptr;
  VFileArchiveHandle archive = CreateInMemory(&unit);
  VFileFileHandle file = nullptr;
  ASSERT_TRUE(VFileCreateFile(archive, "timed", 3, 0, &file));
  ASSERT_TRUE(IOUnit::Append(file, "abc", 3));
  EXPECT_TRUE(VFileSetFileTime(file, 0x0123456789ABCDEFull));
  ASSERT_TRUE(IOUnit::Release(file));
  VFileArchiveHandle view = nullptr;
  // A view puts its folder in front of the names: what is written here as inside.txt is read back
  // below from the archive itself as Sub\Dir\inside.txt.
  ASSERT_TRUE(VFileOpenArchiveView(archive, "Sub/Dir", 0, &view));
  ASSERT_TRUE(WriteFile(view, "inside.txt", Text(10), kCompressed));
  EXPECT_TRUE(VFileCloseArchive(view));
  ASSERT_TRUE(VFileCloseArchive(archive));

  archive = Reopen(unit, 0);
  ASSERT_EQ(VFileOpenFileEx(archive, "timed", 0, &file), 1u);
  EXPECT_EQ(IOVrkUnitInterface::FromHandle(file)->GetFileTime(), 0x0123456789ABCDEFull);
  IOUnit::Release(file);
  std::vector<u8> content;
  EXPECT_TRUE(LoadFile(archive, "Sub\\Dir\\inside.txt", &content));
  EXPECT_EQ(content, Text(10));
  EXPECT_TRUE(VFileCloseArchive(archive));
  IOUnit::Release(unit);

  // A folder archive makes disk files.
  ASSERT_TRUE(VFileOpenArchive(dir.Path().c_str(), 0, 0, &archive));
  ASSERT_TRUE(WriteFile(archive, "made/here.txt", Text(5), 0));
  // The folder made/ did not exist before, so the create has to make it as well. The literal is
  // what Text(5) produces.
  EXPECT_EQ(ReadDiskFile(dir / "made/here.txt"), "rchiv");
  EXPECT_TRUE(VFileCloseArchive(archive));

  // A version-0 archive refuses what would take it past 32 bits.
  std::vector<u8> image(64, 0);
  VRKHeader h{};
  h.headerSize = Vrk::kHeaderSizeV0;
  h.sectorShift = 3;
  h.hashTablePos = 44;
  h.hashTableSize = 4;
  // The block table is empty, so it can share its position with the hash table.
  h.blockTablePos = 44;
  std::vector<VRKHashEntry> table(4, Vrk::FreeHashEntry());
  image.resize(44 + 64);
  for (u32 i = 0; i < 4; ++i) Vrk::EncodeHashEntry(table[i], image.data() + 44 + 16 * i);
  // The entries are encoded first and then encrypted as one block of 64 bytes, four entries of 16
  // each.
  Vrk::EncryptBlock(image.data() + 44, 64, Vrk::kHashTableKey);
  u8 header[Vrk::kHeaderSizeV1];
  Vrk::EncodeHeader(h, header);
  // The header is encoded into a buffer of the larger version 1 size, but only the version 0 part
  // goes into the image.
  std::memcpy(image.data(), header, Vrk::kHeaderSizeV0);
  RecordingIOUnit* old = RecordingIOUnit::Create(image);
  archive = Reopen(old);
  ASSERT_NE(archive, nullptr);
  testing::internal::CaptureStderr();
  // The size is 1 MiB short of 4 GiB, so the data alone would still fit; the guard refuses before
  // the limit itself is reached.
  EXPECT_FALSE(VFileCreateFile(archive, "huge", 0xFFF00000u, 0, &file));
  ASSERT_TRUE(WriteFile(archive, "small", Text(10), 0));
  ASSERT_TRUE(VFileCloseArchive(archive));
  testing::internal::GetCapturedStderr();
  // The write-back must keep the old header format and not quietly raise the archive to a newer
  // version.
  EXPECT_EQ(HeaderOf(old->Data()).headerSize, Vrk::kHeaderSizeV0);
  EXPECT_EQ(HeaderOf(old->Data()).formatVersion, 0);
  archive = Reopen(old, 0);
  EXPECT_TRUE(LoadFile(archive, "small", &content));
  EXPECT_EQ(content, Text(10));
  EXPECT_TRUE(VFileCloseArchive(archive));
  IOUnit::Release(old);
}

}  // namespace
