// Checksums every block written through it and, at Flush, reads the marked blocks back
// from the inner unit and compares, so that data that did not reach the disk intact is
// reported before it is trusted.
#pragma once

#include "Packages/IOUnit/IOUnit.h"

class IOVerifyUnit : public IOVerifyUnitInterface {
 public:
  static constexpr u32 kBlocksPerGroup = 32;
  // The read-back buffer is aligned for unbuffered file access.
  static constexpr u32 kReadBackAlignment = 4096;

  IOVerifyUnit(u8 owned, IOUnit* inner, u64 base, u32 blockSize, u64 size);
  ~IOVerifyUnit() override;

  // Takes its size from the inner unit; when that cannot be read the inner unit is
  // released and nothing is made. A block size of 0 is taken as 1.
  static IOVerifyUnit* Create(IOUnitContainer* container, u64 base, u32 blockSize, IOUnit* inner);

  // Writes start on a block boundary; below the unit's end they cover whole blocks.
  bool Write(const void* buffer, u64 offset, u32 count) override;
  // Stops at the first block that reads back differently; it and every later block
  // stay marked.
  bool Flush() override;
  bool GetSize(u64* size) override;
  bool SetSize(u64 size) override;

  // Whether the block was written since it was last verified.
  bool IsMarked(u64 block) const;

 private:
  // Block i is group i / 32, mask bit 31 - i % 32, so a group's first block is its top bit.
  struct Group {
    u32 mask;
    u32 checksums[kBlocksPerGroup];
    // What each checksum covers: a short last block is verified over what was written
    // of it, whatever the unit's size has become since.
    u32 lengths[kBlocksPerGroup];
  };

  static u32 Bit(u64 block) { return 0x80000000u >> (block % kBlocksPerGroup); }
  void Mark(u64 block, u32 checksum, u32 length);
  void Unmark(u64 block);
  bool VerifyMarked(u8* buffer);

  Group* groups_ = nullptr;
  u32 groupCount_ = 0;
  u64 base_;
  u32 blockSize_;
  u64 size_;
};
