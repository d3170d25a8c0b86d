// Computes a checksum of the range [0, end) of the bytes that pass through it, read or
// written, and hands the result to a callback once the whole range has gone through
// from offset 0 upwards. Bytes that arrive ahead of what was fed are never fed later,
// so a range passed through out of order never completes; overlaps are fine.
#pragma once

#include "Packages/IOUnit/IOUnit.h"
#include "Packages/crypto/Hash.h"

class WorkerPool;

// value: the CRC-32 kind passes its CRC, the MD5 kind the address of its 16-byte
// digest, which lives only for the call. The result becomes Finish's.
using IOChecksumCallback = bool (*)(void* argument, u64 value);

class IOChecksumUnit : public IOChecksumUnitInterface {
 public:
  // Writes of at least this many new bytes are checksummed on a pool worker while the
  // calling thread writes; below it the wake-up would cost more than it hides.
  static constexpr u32 kParallelUpdateMinimum = 32 * 1024;

  // With a null callback nothing is made and the inner unit itself comes back (out is
  // set to null); otherwise the new unit is also stored through out, so that its
  // callback argument can be set once the chain is built.
  static IOUnit* CreateMD5(IOUnitContainer* container, u64 end, IOChecksumCallback callback, u8 completeOnClose,
                           IOChecksumUnit** out, IOUnit* inner);
  static IOUnit* CreateCRC32(IOUnitContainer* container, u64 end, IOChecksumCallback callback, u8 completeOnClose,
                             IOChecksumUnit** out, IOUnit* inner);

  // The pool whose workers checksum written data; the archive library sets its own at
  // start-up and clears it before the pool goes. Without one, writes are checksummed
  // on the calling thread.
  static void SetWorkerPool(WorkerPool* pool);
  static WorkerPool* GetWorkerPool();

  bool Read(void* buffer, u64 offset, u32 count, u32* bytesRead) override;
  bool Write(const void* buffer, u64 offset, u32 count) override;
  // The checked range cannot grow.
  bool SetSize(u64 size) override;

  virtual void SetCallbackArgument(void* argument);
  virtual void Update(const void* data, u32 length) = 0;
  // Hands the result to the callback and answers its result.
  virtual bool Finish() = 0;

  u64 Fed() const { return fed_; }
  bool Finished() const { return finished_ != 0; }

 protected:
  IOChecksumUnit(u8 owned, IOUnit* inner, u64 end, IOChecksumCallback callback, u8 completeOnClose);
  // With complete-on-close, reads the unfed rest of the range so that the checksum
  // completes.
  bool Close() override;

  IOChecksumCallback callback_;
  void* argument_ = nullptr;

 private:
  struct UpdateJob {
    IOChecksumUnit* unit;
    const u8* data;
    u32 length;
  };
  static u32 RunUpdate(void* job);

  // Cuts a request that runs past end when mayCut, else fails it; a request at or
  // beyond end is a range error.
  bool Clamp(u64 offset, u32* count, bool mayCut);
  void Feed(const u8* data, u32 length);
  bool FinishOnce();
  bool WriteFeeding(const u8* buffer, u64 offset, u32 count);

  u64 fed_ = 0;
  u64 end_;
  u8 completeOnClose_;
  u8 finished_ = 0;
};

class IOCrc32ChecksumUnit : public IOChecksumUnit {
 public:
  IOCrc32ChecksumUnit(u8 owned, IOUnit* inner, u64 end, IOChecksumCallback callback, u8 completeOnClose)
      : IOChecksumUnit(owned, inner, end, callback, completeOnClose) {}

  void Update(const void* data, u32 length) override;
  bool Finish() override;

 private:
  u32 crc_ = 0;
};

class IOMd5ChecksumUnit : public IOChecksumUnit {
 public:
  IOMd5ChecksumUnit(u8 owned, IOUnit* inner, u64 end, IOChecksumCallback callback, u8 completeOnClose);

  void Update(const void* data, u32 length) override;
  bool Finish() override;

 private:
  MD5Context context_;
};
