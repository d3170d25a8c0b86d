/*
 * Brings a changed archive to its final form on disk. WriteArchiveChanges compacts the records,
 * adds the listfile and the attributes file through the ordinary file-writing calls, then writes
 * the hash, block and extended tables behind the data and the header last. The order matters,
 * because each step relies on the record numbers and positions settled by the one before. A
 * failure is reported and remembered in the result, while the remaining steps mostly go on.
 */
#include "Packages/Vorkel/WriteArchiveChanges.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Packages/Vorkel/VrkCrypt.h"
#include "Packages/Vorkel/VrkHashInsert.h"
#include "Packages/Vorkel/VrkLayout.h"
#include "Packages/Vorkel/VrkListfile.h"
#include "Packages/Vorkel/VrkLookup.h"
#include "System/Memory/Buffers.h"

namespace {

constexpr u32 kAttributesEntrySize = 4 + 8 + 16;  // CRC, time, MD5 per block

// Returns false so that a caller can print the message and clear its success flag in one
// statement.
bool Report(const char* text) {
  std::fputs(text, stderr);
  return false;
}

// Drops the records that no longer exist and renumbers the hash entries to match; an
// entry whose block is gone becomes deleted.
void CompactRecords(Archive* archive) {
  // Maps old record numbers to new ones, with kHashEntryFree standing for a record that is gone.
  // If record 1 of 0, 1 and 2 is dropped, the map reads 0, free, 1: an entry for 2 becomes 1 and
  // an entry for 1 becomes deleted.
  std::vector<u32> newIndex(archive->records.size(), Vrk::kHashEntryFree);
  std::vector<ArchiveFileRecord> kept;
  kept.reserve(archive->records.size());
  for (size_t i = 0; i < archive->records.size(); ++i) {
    if (!(archive->records[i].flags & VFILE_BLOCK_EXISTS)) continue;
    newIndex[i] = static_cast<u32>(kept.size());
    kept.push_back(archive->records[i]);
  }
  // Covers both the renumbering and the swap, so that a lookup holding the mutex does not meet new
  // numbers with old records.
  MutexLock lock(&ArchiveManager::Get().RegistryMutex());
  for (VRKHashEntry& entry : archive->hashEntries) {
    // Free and deleted entries name no record and stay as they are.
    if (entry.blockIndex >= Vrk::kHashEntryDeleted) continue;
    const bool kept = entry.blockIndex < newIndex.size() && newIndex[entry.blockIndex] != Vrk::kHashEntryFree;
    entry.blockIndex = kept ? newIndex[entry.blockIndex] : Vrk::kHashEntryDeleted;
  }
  archive->records.swap(kept);
}

bool WriteListfile(Archive* archive) {
  std::string text;
  for (const ArchiveName& name : archive->names) {
    // Names such as the special ones that LoadListfile inserts with false are known but not
    // written out.
    if (!name.listed) continue;
    text += name.name;
    text += "\r\n";
  }
  VFileFileHandle file = nullptr;
  if (!VFileCreateFile(archive->Handle(), Vrk::kListfileName, static_cast<u32>(text.size()), VFILE_BLOCK_COMPRESSED,
                       &file)) {
    return Report("*** WriteArchiveChanges: creating listfile failed\n");
  }
  bool ok = true;
  // With no listed names the file is still created, just left empty.
  if (!text.empty() && !IOUnit::Append(file, text.data(), static_cast<u32>(text.size()))) {
    ok = Report("*** WriteArchiveChanges: writing listfile failed\n");
  }
  // Closing can fail on its own, so its result counts too, and the file is released even after a
  // failed append.
  if (!IOUnit::Release(file)) ok = Report("*** WriteArchiveChanges: closing listfile failed\n");
  return ok;
}

bool WriteAttributes(Archive* archive) {
  // The file's own block comes last and stays all zero.
  const u32 blocks = static_cast<u32>(archive->records.size()) + 1;
  VFileFileHandle file = nullptr;
  // The size is fixed before the data is written: 10 records make 11 blocks, hence 11 * 28 = 308
  // bytes behind the header.
  if (!VFileCreateFile(archive->Handle(), Vrk::kAttributesName, Vrk::kAttributesHeaderSize + kAttributesEntrySize * blocks,
                       VFILE_BLOCK_COMPRESSED, &file)) {
    return Report("*** WriteArchiveChanges: creating attributes file failed\n");
  }
  u8 header[Vrk::kAttributesHeaderSize];
  Vrk::StoreU32(header, Vrk::kAttributesVersion);
  Vrk::StoreU32(header + 4, Vrk::kAttributesCrc | Vrk::kAttributesTime | Vrk::kAttributesMd5);
  // The data is stored by column, with all CRCs first, then all times, then all MD5s, which is the
  // order ApplyAttributes reads them in.
  ByteBuffer crcs(4 * blocks);
  ByteBuffer times(8 * blocks);
  ByteBuffer md5s(16 * blocks);
  // The loop below copies no MD5 for the file's own block, so its 16 bytes must be zeroed here.
  Memory::Set(md5s.Data(), md5s.Size(), 0);
  for (u32 i = 0; i < blocks; ++i) {
    const bool own = i + 1 == blocks;
    const ArchiveFileRecord* record = own ? nullptr : &archive->records[i];
    Vrk::StoreU32(crcs.Data() + 4 * i, own ? 0 : record->crc);
    Vrk::StoreU64(times.Data() + 8 * i, own ? 0 : record->fileTime);
    if (!own) Memory::Copy(md5s.Data() + 16 * i, record->md5, 16);
  }

  bool ok = true;
  if (!IOUnit::Append(file, header, sizeof header)) {
    ok = Report("*** WriteArchiveChanges: writing attributes file header failed\n");
  }
  if (!IOUnit::Append(file, crcs.Data(), crcs.Size())) {
    ok = Report("*** WriteArchiveChanges: writing attributes file CRC block failed\n");
  }
  if (!IOUnit::Append(file, times.Data(), times.Size())) {
    ok = Report("*** WriteArchiveChanges: writing attributes file time block failed\n");
  }
  if (!IOUnit::Append(file, md5s.Data(), md5s.Size())) {
    ok = Report("*** WriteArchiveChanges: writing attributes file MD5 block failed\n");
  }
  if (!IOUnit::Release(file)) ok = Report("*** WriteArchiveChanges: closing attributes file failed\n");
  return ok;
}

// Finds the smallest shift at which the base size reaches sectorSize; eight times the base gives
// 3. The 64-bit operand keeps the shifted value from wrapping for large sizes.
u16 SectorShift(u32 sectorSize) {
  u16 shift = 0;
  while ((static_cast<u64>(Vrk::kBaseSectorSize) << shift) < sectorSize) ++shift;
  return shift;
}

}  // namespace

bool WriteArchiveChanges(Archive* archive) {
  bool ok = true;
  // With both at 0, the exact match in FindHashEntry is the neutral entry. The values are not put
  // back afterwards.
  archive->locale = 0;
  archive->platform = 0;
  archive->checksumFlags = VFILE_CHECKSUM_CRC32;

  // Compaction comes first, so the attributes rows follow the final record numbers. The listfile
  // comes before the attributes file, so that its record gets a row of its own.
  CompactRecords(archive);
  if (!WriteListfile(archive)) ok = false;
  if (!WriteAttributes(archive)) ok = false;

  // Counted only now, because the two special files have added records of their own.
  const u32 blockCount = static_cast<u32>(archive->records.size());
  ResizeHashTable(archive, WriteBackHashSize(blockCount));
  const u32 hashCount = static_cast<u32>(archive->hashEntries.size());

  // Reset before GetDataEnd is asked, since the special files have just added data; the tables
  // start at the position it returns.
  archive->dataEnd = ~u64{0};
  const u64 start = archive->archiveStart;
  const u64 hashPosition = archive->GetDataEnd();
  IOUnit* unit = archive->unit;
  bool tablesWritten = true;

  ByteBuffer hashBytes(hashCount * Vrk::kHashEntrySize);
  for (u32 i = 0; i < hashCount; ++i) Vrk::EncodeHashEntry(archive->hashEntries[i], hashBytes.Data() + i * Vrk::kHashEntrySize);
  Vrk::EncryptBlock(hashBytes.Data(), hashBytes.Size(), Vrk::kHashTableKey);
  if (!unit->Write(hashBytes.Data(), hashPosition, hashBytes.Size())) {
    tablesWritten = Report("*** WriteArchiveChanges: writing hash table failed\n");
  }

  const u64 blockPosition = hashPosition + hashBytes.Size();
  ByteBuffer blockBytes(blockCount * Vrk::kBlockEntrySize);
  bool needsExtended = false;
  for (u32 i = 0; i < blockCount; ++i) {
    const ArchiveFileRecord& record = archive->records[i];
    const u64 relative = record.dataPosition - start;
    // The block entry keeps only the low 32 bits of an offset. An offset of 0x200001000 is stored
    // as 0x1000, and its upper part, 2, goes to the extended table.
    if (relative > 0xFFFFFFFFull) needsExtended = true;
    const VRKBlockEntry block{static_cast<u32>(relative), record.storedSize, record.fileSize, record.flags};
    Vrk::EncodeBlockEntry(block, blockBytes.Data() + i * Vrk::kBlockEntrySize);
  }
  Vrk::EncryptBlock(blockBytes.Data(), blockBytes.Size(), Vrk::kBlockTableKey);
  if (!unit->Write(blockBytes.Data(), blockPosition, blockBytes.Size())) {
    tablesWritten = Report("*** WriteArchiveChanges: writing block table failed\n");
  }
  u64 end = blockPosition + blockBytes.Size();

  u64 extendedPosition = 0;
  // The extended table is written only when at least one offset needs it, and not for format
  // version 0, whose header fields for it are set to 0 below.
  if (archive->header.formatVersion != 0 && needsExtended) {
    ByteBuffer extended(blockCount * Vrk::kExtendedEntrySize);
    for (u32 i = 0; i < blockCount; ++i) {
      const u64 relative = archive->records[i].dataPosition - start;
      Vrk::StoreU16(extended.Data() + i * Vrk::kExtendedEntrySize, static_cast<u16>(relative >> 32));
    }
    extendedPosition = end;
    if (!unit->Write(extended.Data(), extendedPosition, extended.Size())) {
      tablesWritten = Report("*** WriteArchiveChanges: writing extended block table failed\n");
    }
    end += extended.Size();
  }
  if (!tablesWritten) ok = false;

  VRKHeader& h = archive->header;
  const bool version0 = h.formatVersion == 0;
  h.headerSize = version0 ? Vrk::kHeaderSizeV0 : Vrk::kHeaderSizeV1;
  h.archiveSize = static_cast<u32>(end - start);
  h.sectorShift = SectorShift(archive->sectorSize);
  // Table positions are relative to the archive's start and split into a low 32-bit field and a
  // high 16-bit one.
  h.hashTablePos = static_cast<u32>(hashPosition - start);
  h.blockTablePos = static_cast<u32>(blockPosition - start);
  h.hashTableSize = hashCount;
  h.blockTableSize = blockCount;
  h.extBlockTablePos = version0 || extendedPosition == 0 ? 0 : extendedPosition - start;
  h.hashTablePosHi = version0 ? 0 : static_cast<u16>((hashPosition - start) >> 32);
  h.blockTablePosHi = version0 ? 0 : static_cast<u16>((blockPosition - start) >> 32);
  // The header makes the unit an archive again, so it goes out only after everything it
  // points to is on the disk; otherwise the magic stays zeroed.
  if (!tablesWritten) {
    ok = Report("*** WriteArchiveChanges: writing archive header failed\n");
  } else if (!unit->Flush()) {
    ok = Report("*** WriteArchiveChanges: flushing archive failed\n");
  } else {
    // The buffer has the version 1 size for either version; headerSize decides how many bytes go
    // out.
    u8 headerBytes[Vrk::kHeaderSizeV1];
    Vrk::EncodeHeader(h, headerBytes);
    if (!unit->Write(headerBytes, start, h.headerSize)) {
      ok = Report("*** WriteArchiveChanges: writing archive header failed\n");
    }
  }

  // Ends the unit right behind the last table, so no bytes of an earlier, longer layout remain.
  unit->SetSize(end);
  // The flush above covered only the data and the tables; this one covers the header and the new
  // size.
  if (!unit->Flush()) ok = Report("*** WriteArchiveChanges: flushing archive failed\n");

  Vrk::ReleaseListfile(archive);
  // A leftover user is reported but does not change the result.
  if (archive->listfileUsers > 0) Report("*** WriteArchiveChanges: listfile was Acquired more than Released\n");
  return ok;
}
