/*
 * Loads an archive's hash and block tables from its unit and adds the data of the attributes file.
 * Archive::LoadTables drives this: ReadTables fills fresh vectors, which are swapped in under the
 * registry mutex, and LoadAttributes then calls back into ApplyAttributes. Archive::ResetTables
 * installs empty tables instead, with nothing read.
 */
#include "Packages/Vorkel/VrkTables.h"

#include <cstdio>
#include <cstring>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/VrkCrypt.h"
#include "Packages/Vorkel/VrkOpenFile.h"
#include "System/Memory/Buffers.h"

namespace Vrk {
namespace {

// The header's counts were checked against the unit when the archive was opened, so
// every byte count here fits 32 bits and every table lies inside the unit.
bool ReadTable(Archive* archive, u64 position, u32 byteCount, ByteBuffer* out) {
  out->Resize(byteCount);
  if (byteCount == 0) return true;
  return archive->unit->Read(out->Data(), archive->archiveStart + position, byteCount, nullptr);
}

}  // namespace

bool ReadTables(Archive* archive, std::vector<VRKHashEntry>* hashEntries, std::vector<ArchiveFileRecord>* records) {
  const VRKHeader& h = archive->header;
  ByteBuffer bytes;

  if (h.hashTableSize == 0 ||
      !ReadTable(archive, h.HashTablePosition(), h.hashTableSize * kHashEntrySize, &bytes)) {
    std::fprintf(stderr, "Unable to read archive hash table: \"%s\"\n", archive->name);
    return false;
  }
  // The table is enciphered as one block, so it is deciphered whole before an entry can be
  // decoded.
  DecryptBlock(bytes.Data(), bytes.Size(), kHashTableKey);
  hashEntries->resize(h.hashTableSize);
  for (u32 i = 0; i < h.hashTableSize; ++i) {
    VRKHashEntry entry = DecodeHashEntry(bytes.Data() + i * kHashEntrySize);
    entry.reserved = 0;
    (*hashEntries)[i] = entry;
  }

  if (!ReadTable(archive, h.BlockTablePosition(), h.blockTableSize * kBlockEntrySize, &bytes)) {
    std::fprintf(stderr, "Unable to read archive block table: \"%s\"\n", archive->name);
    return false;
  }
  DecryptBlock(bytes.Data(), bytes.Size(), kBlockTableKey);
  records->assign(h.blockTableSize, ArchiveFileRecord{});
  for (u32 i = 0; i < h.blockTableSize; ++i) {
    const VRKBlockEntry block = DecodeBlockEntry(bytes.Data() + i * kBlockEntrySize);
    ArchiveFileRecord& record = (*records)[i];
    // Positions are stored relative to the archive's start and kept absolute in memory;
    // WriteArchiveChanges subtracts the start again.
    record.dataPosition = archive->archiveStart + block.dataPos;
    record.storedSize = block.storedSize;
    record.fileSize = block.fileSize;
    record.flags = block.flags;
  }

  if (h.extBlockTablePos != 0) {
    if (!ReadTable(archive, h.extBlockTablePos, h.blockTableSize * kExtendedEntrySize, &bytes)) {
      std::fprintf(stderr, "Unable to read extended block table: \"%s\"\n", archive->name);
      return false;
    }
    // Each extended entry holds bits 32 to 47 of a position: a low part of 0x1000 with an entry of
    // 2 gives offset 0x200001000.
    for (u32 i = 0; i < h.blockTableSize; ++i) {
      (*records)[i].dataPosition += static_cast<u64>(LoadU16(bytes.Data() + i * kExtendedEntrySize)) << 32;
    }
  }
  return true;
}

bool ApplyAttributes(const u8* data, u32 size, std::vector<ArchiveFileRecord>* records) {
  const u64 blocks = records->size();
  if (data == nullptr || size < kAttributesHeaderSize || size > kAttributesHeaderSize + kAttributesMaxPerBlock * blocks) {
    return false;
  }
  const u32 flags = LoadU32(data + 4);
  u64 needed = kAttributesHeaderSize;
  if (flags & kAttributesCrc) needed += 4 * blocks;
  if (flags & kAttributesTime) needed += 8 * blocks;
  if (flags & kAttributesMd5) needed += 16 * blocks;
  const bool unknownBlocks = (flags & ~(kAttributesCrc | kAttributesTime | kAttributesMd5)) != 0;
  // With all three known flags, 100 blocks need 2800 bytes behind the header. The size must match
  // exactly, unless an unknown flag is set, which permits further data after the known columns.
  // Nothing has been changed up to here, so a refusal leaves the records as they were.
  if (unknownBlocks ? size < needed : size != needed) return false;

  const u8* p = data + kAttributesHeaderSize;
  if (flags & kAttributesCrc) {
    for (ArchiveFileRecord& record : *records) {
      record.crc = LoadU32(p);
      p += 4;
    }
  }
  if (flags & kAttributesTime) {
    for (ArchiveFileRecord& record : *records) {
      record.fileTime = LoadU64(p);
      p += 8;
    }
  }
  if (flags & kAttributesMd5) {
    for (ArchiveFileRecord& record : *records) {
      std::memcpy(record.md5, p, sizeof record.md5);
      p += 16;
    }
  }
  for (ArchiveFileRecord& record : *records) record.recordFlag = 0;
  return true;
}

}  // namespace Vrk

void Archive::LoadTables() {
  if (unit == nullptr || parent != nullptr) return;
  // Loaded under the registry mutex: a lookup over all archives holds it, so it never
  // meets tables that are being replaced.
  MutexLock lock(&ArchiveManager::Get().RegistryMutex());
  // Tested under the lock, so that of two threads arriving together only one reads the tables.
  if (tablesLoaded) return;
  std::vector<VRKHashEntry> newHashEntries;
  std::vector<ArchiveFileRecord> newRecords;
  const bool read = Vrk::ReadTables(this, &newHashEntries, &newRecords);
  if (!read) {
    // One free entry keeps the table size a power of two and ends a probe at its first step, so
    // lookups in an unreadable archive simply find nothing. tablesLoaded is set all the same, so
    // the read is not tried again.
    newHashEntries.assign(1, Vrk::FreeHashEntry());
    newRecords.clear();
  }
  hashEntries.swap(newHashEntries);
  records.swap(newRecords);
  // Must be set before LoadAttributes, whose lookup calls LoadTables on the same thread and would
  // otherwise recurse without end. That nested call also takes the registry mutex again, so the
  // mutex has to allow re-entry.
  tablesLoaded = true;
  // Read through the tables just loaded, so it comes after them.
  if (read) Vrk::LoadAttributes(this);
}

void Archive::ResetTables(u32 hashEntryCount) {
  std::vector<VRKHashEntry> newHashEntries(hashEntryCount, Vrk::FreeHashEntry());
  std::vector<ArchiveFileRecord> newRecords;
  // Taken after the new vectors are built and released before the old ones are destroyed, so the
  // mutex is held only for the swaps.
  MutexLock lock(&ArchiveManager::Get().RegistryMutex());
  hashEntries.swap(newHashEntries);
  records.swap(newRecords);
  tablesLoaded = true;
  dataEnd = ~u64{0};
}
