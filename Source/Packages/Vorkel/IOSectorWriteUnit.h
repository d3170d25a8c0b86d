// The encoder of one file being written into an archive: compresses whole sectors (on
// the archive manager's workers when a write holds many), records their stored sizes
// and checksums, and after the last sector writes the checksum and offset tables and
// reports the file's stored size. Its inner unit is a window that starts at the file's
// data position.
#pragma once

#include <vector>

#include "Packages/IOUnit/IOUnit.h"
#include "Packages/compression/Compression.h"

constexpr u32 kIOSectorWriteUnitType = IOUnitTypeCode("vrkW");

using IOSectorWriteUnitInterface = TypedIOUnit<kIOSectorWriteUnitType>;

// Reports the final stored size of the file to its owner (the file object).
using StoredSizeCallback = void (*)(void* owner, u32 storedSize);

class IOSectorWriteUnit : public IOSectorWriteUnitInterface {
 public:
  // One slice of sectors of a write, compressed by one thread.
  struct Job {
    IOSectorWriteUnit* unit;
    const u8* source;
    u8* destination;  // in the write's output buffer, as far in as source is in the caller's
    u32 sectorSize;
    u32 bytes;
    u32* storedSizes;  // the offset table entries, one past the slice's first sector
    u32* checksums;    // the slice's sector checksums; null for a single-unit file
    bool checksummed;  // some sector of the slice got a checksum
    bool ok;
  };

  IOSectorWriteUnit(u8 owned, IOUnit* inner, const VFileCompressionEntry* entries, u32 entryCount, u32 fileSize,
                    u32 sectorSize, bool singleUnit, StoredSizeCallback callback);

  // The single-unit form: the whole file is one unit. Without an inner unit, for a file
  // of size 0 or with an empty compression list nothing is made and inner comes back.
  static IOUnit* Create(IOUnitContainer* container, const std::vector<VFileCompressionEntry>& compression,
                        u32 fileSize, StoredSizeCallback callback, IOSectorWriteUnit** out, IOUnit* inner);
  // The sectored form. Without an inner unit or for a file of size 0 nothing is made.
  static IOUnit* Create(IOUnitContainer* container, const std::vector<VFileCompressionEntry>& compression,
                        u32 fileSize, u32 sectorSize, StoredSizeCallback callback, IOSectorWriteUnit** out,
                        IOUnit* inner);

  // The worker body.
  static u32 CompressSectors(void* job);

  bool Read(void* buffer, u64 offset, u32 count, u32* bytesRead) override;
  // Whole sectors, in order: the next unwritten sector first, and a count that is a
  // multiple of the sector size unless it ends the file.
  bool Write(const void* buffer, u64 offset, u32 count) override;
  bool GetSize(u64* size) override;
  bool SetSize(u64 size) override;

  virtual void SetOwner(void* owner);
  // Refuses every later write: the file was given up, and its space may already belong
  // to the archive's tables.
  void Abandon() { abandoned_ = true; }
  bool Finished() const { return sectorsWritten_ == SectorCount(); }

  // For tests: the tables as they stand.
  const std::vector<u32>& OffsetTable() const { return offsets_; }
  const std::vector<u32>& SectorChecksums() const { return checksums_; }
  bool HasChecksums() const { return hasChecksums_; }

 private:
  u32 SectorCount() const;
  bool WriteTables();
  bool WriteSingleUnit(const u8* source, u32 count);

  u32 fileSize_;
  std::vector<u32> checksums_;
  bool hasChecksums_ = false;
  std::vector<u32> offsets_;
  u32 sectorSize_;
  u32 sectorsWritten_ = 0;
  std::vector<VFileCompressionEntry> compression_;
  StoredSizeCallback callback_;
  void* owner_ = nullptr;
  bool singleUnit_;
  bool abandoned_ = false;
};
