// Turns reads and writes of any offset and length into accesses of whole, aligned
// blocks of its inner unit, through a small cache of blocks kept in most-recently-used
// order. Runs of whole blocks bypass the cache and go to the inner unit directly,
// block by block or as one large request.
#pragma once

#include "Packages/IOUnit/IOUnit.h"

class IOAlignUnit : public IOAlignUnitInterface {
 public:
  struct Settings {
    u64 base;  // only its remainder modulo the block size counts
    u32 blockSize;
    u32 lineCount;
    // A run of whole blocks goes to the inner unit as one request.
    u8 largeTransfers;
    // The size is not rounded up to whole blocks, the last block is written only up
    // to the size, and a read that runs to the end takes its last part straight from
    // the inner unit.
    u8 exactSize;
    // A power of two; the cache's lines start at addresses aligned to it.
    u32 bufferAlignment;
    // When 0, dirty lines are written back (in ascending order) before a run of whole
    // blocks goes out directly, so a sequential writer's data reach the inner unit in
    // order, as a checksum unit below requires.
    u8 outOfOrderWrites;
  };

  IOAlignUnit(u8 owned, IOUnit* inner, const Settings& settings, u64 innerSize);
  ~IOAlignUnit() override;

  // Asks the inner unit's size first; when that fails the inner unit is released and
  // nothing is made.
  static IOAlignUnit* Create(IOUnitContainer* container, u64 base, u32 blockSize, u32 lineCount, u8 largeTransfers,
                             u8 exactSize, u32 bufferAlignment, u8 outOfOrderWrites, IOUnit* inner);
  // A unit of its own allocation always allows out-of-order writes.
  static IOAlignUnit* Create(u64 base, u32 blockSize, u32 lineCount, u8 largeTransfers, u8 exactSize,
                             u32 bufferAlignment, IOUnit* inner);

  bool Read(void* buffer, u64 offset, u32 count, u32* bytesRead) override;
  bool Write(const void* buffer, u64 offset, u32 count) override;
  // Writes back every line, then flushes the inner unit even when that failed.
  bool Flush() override;
  bool GetSize(u64* size) override;
  bool SetSize(u64 size) override;
  // Writes back every dirty line without flushing the inner unit, for an owner that must
  // know its data have gone down before it lets go of what lies below.
  bool WriteBackCache() { return WriteBackAll(); }

  // For tests and diagnostics: whether the cache memory exists, and the block a line
  // holds (-1 when empty), in most-recently-used order.
  bool HasCache() const { return memory_ != nullptr; }
  i64 LineBlock(u32 line) const;
  bool LineDirty(u32 line) const;
  const u8* LineData(u32 line) const;
  u64 InnerSize() const { return innerSize_; }

 protected:
  // Writes back every line and frees the cache; the inner unit's own Close follows.
  bool Close() override;

 private:
  static constexpr i64 kEmptyLine = -1;

  struct Line {
    i64 block;
    u8 dirty;
    u8* data;
  };

  u64 BlockStart(u64 offset) const;
  void AllocateCache();
  // The cached block, fetched on a miss after writing back the victim; null on failure.
  u8* GetBlock(u64 block, bool markDirty);
  void MoveToFront(u32 line);
  bool WriteBack(Line* line);
  bool WriteBackAll();
  // Writes back the dirty lines whose blocks start in [from, to).
  bool WriteBackRange(u64 from, u64 to);
  void InvalidateRange(u64 from, u64 to);
  void Invalidate(u32 line);
  bool ReadRangeError();

  u64 phase_;
  u64 size_;
  u64 innerSize_;
  u32 blockSize_;
  u32 lineCount_;
  u8 largeTransfers_;
  u8 exactSize_;
  u8 outOfOrderWrites_;
  u32 bufferAlignment_;
  Line* lines_ = nullptr;
  void* memory_ = nullptr;
};
