// The decoder at the bottom of a stored file's chain: deciphers, checks and
// decompresses the sectors of one archived file read through a window over its stored
// bytes. Large reads are split into jobs that the archive manager's workers decode
// while the calling thread fetches the stored bytes of the next job.
#pragma once

#include <vector>

#include "Packages/IOUnit/IOUnit.h"

constexpr u32 kIOSectorReadUnitType = IOUnitTypeCode("vrkR");
using IOSectorReadUnitInterface = TypedIOUnit<kIOSectorReadUnitType>;

// What one read did, for tests of the job split and of the staging window.
struct SectorReadTrace {
  static constexpr u32 kMaxJobs = 8;
  u32 sectors;
  u32 jobs;
  u32 workers;  // jobs handed to pool workers; the calling thread decoded the rest
  u32 jobFirst[kMaxJobs];
  u32 jobEnd[kMaxJobs];
  u32 windowRuns;  // compressed runs fetched into the staging window
  u32 tailRuns;    // compressed runs fetched into the tail of their own output
  u32 failedJobs;
};
using SectorReadObserver = void (*)(const SectorReadTrace& trace);

class IOSectorReadUnit : public IOSectorReadUnitInterface {
 public:
  // Stored bytes of compressed runs are staged here before decoding, per read.
  static constexpr u32 kStagingWindowSize = 128 * 1024;
  // Fewer sectors than this are decoded by the calling thread alone.
  static constexpr u32 kParallelMinimumSectors = 8;
  static constexpr u32 kMaxJobs = SectorReadTrace::kMaxJobs;

  // A single-unit file: one sector of the whole file. With a null inner unit or a file
  // size of 0 nothing is made and inner comes back as it is.
  static IOUnit* Create(IOUnitContainer* container, u32 fileSize, u32 storedSize, u32 blockFlags, u32 fileKey,
                        void* streamState, u32 blockIndex, IOUnit* inner);
  // A sectored file of ceiling(fileSize / sectorSize) sectors.
  static IOUnit* Create(IOUnitContainer* container, u32 fileSize, u32 storedSize, u32 sectorSize, u32 blockFlags,
                        u32 fileKey, void* streamState, u32 blockIndex, IOUnit* inner);

  IOSectorReadUnit(u8 owned, IOUnit* inner, u32 fileSize, u32 storedSize, u32 sectorSize, bool singleUnit,
                   u32 blockFlags, u32 fileKey, void* streamState, u32 blockIndex);

  // offset must lie on a sector boundary, and the request must cover whole sectors or
  // end at the end of the file.
  bool Read(void* buffer, u64 offset, u32 count, u32* bytesRead) override;
  bool Write(const void* buffer, u64 offset, u32 count) override;
  bool Flush() override { return true; }
  bool GetSize(u64* size) override;
  bool SetSize(u64 size) override;

  u32 BlockIndex() const { return blockIndex_; }
  // The stream-repair path needs a stream state, which nothing in this system creates.
  void* StreamState() const { return streamState_; }
  bool RepairRequested() const { return repairRequested_; }

  // 0 restores the system's processor count.
  static void SetProcessorCountForTesting(u32 count);
  static void SetObserverForTesting(SectorReadObserver observer);

  struct Job;

 private:
  u32 SectorCount() const { return sectorCount_; }
  u32 ExpectedSize(u32 sector) const { return sector + 1 == sectorCount_ ? lastSectorSize_ : sectorSize_; }
  bool LoadOffsets();
  bool LoadChecksums();
  bool Fetch(Job* job);
  static u32 Decode(void* job);
  bool DecodeSector(u32 sector, u8* stored, u32 storedSize, u8* out) const;

  std::vector<u32> offsets_;
  std::vector<u32> checksums_;
  u32 sectorSize_;
  u32 lastSectorSize_;
  u32 sectorCount_;
  u32 blockFlags_;
  u32 fileKey_;
  u32 fileSize_;
  u32 blockIndex_;
  void* streamState_;  // never set in this system: no repair path exists
  bool offsetsLoaded_;
  bool repairRequested_ = false;
  bool hasSectorChecksums_ = false;
  u32 storedSize_;
};
