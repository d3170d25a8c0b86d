/*
 * Passes reads and writes on to the inner unit while feeding their bytes to a CRC-32 or MD5 state
 * in offset order. fed_ marks how far the checksum has come: a request contributes just the part
 * past it, and one that starts beyond it contributes nothing. When fed_ reaches end_, FinishOnce
 * runs the callback, whose answer becomes the result of the read or write that completed the
 * range. Close can fetch the missing rest through the same Read.
 */
#include "Packages/IOUnit/IOChecksumUnit.h"

#include <algorithm>
#include <atomic>

#include "System/Error/Error.h"
#include "System/Memory/Buffers.h"
#include "System/Thread/WorkerPool.h"

namespace {

constexpr const char* kRangeErrorText = "IOChecksumUnit::Clamp - Range Error";
// The piece size in which Close reads the rest of the range.
constexpr u32 kCompletionReadSize = 64 * 1024;

std::atomic<WorkerPool*> gWorkerPool{nullptr};

template <typename Unit>
IOUnit* CreateKind(IOUnitContainer* container, u64 end, IOChecksumCallback callback, u8 completeOnClose,
                   IOChecksumUnit** out, IOUnit* inner) {
  if (out != nullptr) *out = nullptr;
  if (inner == nullptr) return nullptr;
  if (callback == nullptr) return inner;
  Unit* unit = IOUnitMemory::Construct<Unit>(container, inner, end, callback, completeOnClose);
  if (out != nullptr) *out = unit;
  return unit;
}

}  // namespace

IOChecksumUnit::IOChecksumUnit(u8 owned, IOUnit* inner, u64 end, IOChecksumCallback callback, u8 completeOnClose)
    : IOChecksumUnitInterface(owned, inner), callback_(callback), end_(end), completeOnClose_(completeOnClose) {}

IOUnit* IOChecksumUnit::CreateMD5(IOUnitContainer* container, u64 end, IOChecksumCallback callback, u8 completeOnClose,
                                  IOChecksumUnit** out, IOUnit* inner) {
  return CreateKind<IOMd5ChecksumUnit>(container, end, callback, completeOnClose, out, inner);
}

IOUnit* IOChecksumUnit::CreateCRC32(IOUnitContainer* container, u64 end, IOChecksumCallback callback,
                                    u8 completeOnClose, IOChecksumUnit** out, IOUnit* inner) {
  return CreateKind<IOCrc32ChecksumUnit>(container, end, callback, completeOnClose, out, inner);
}

// The release here pairs with the acquire in GetWorkerPool, so a thread that sees the pointer also
// sees the pool's setup done before it was stored.
void IOChecksumUnit::SetWorkerPool(WorkerPool* pool) { gWorkerPool.store(pool, std::memory_order_release); }

WorkerPool* IOChecksumUnit::GetWorkerPool() { return gWorkerPool.load(std::memory_order_acquire); }

// Finish passes whatever is set at that moment, so the argument must be in place before the range
// completes.
void IOChecksumUnit::SetCallbackArgument(void* argument) { argument_ = argument; }

bool IOChecksumUnit::Clamp(u64 offset, u32* count, bool mayCut) {
  // Comparing with end_ - offset avoids an overflow in offset + *count. With end_ 100, a request
  // for 20 bytes at 90 is cut to 10 for a read that reports its length, and fails otherwise.
  if (offset <= end_ && *count <= end_ - offset) return true;
  if (offset < end_) {
    if (!mayCut) return false;
    *count = static_cast<u32>(end_ - offset);
    return true;
  }
  File::SetLastError(Error::kFileRangeError);
  Error::Set(Error::kFileRangeError, kRangeErrorText, Error::kCategoryFile);
  return false;
}

void IOChecksumUnit::Feed(const u8* data, u32 length) {
  Update(data, length);
  fed_ += length;
}

bool IOChecksumUnit::FinishOnce() {
  // Set before the callback runs, so that a callback answering false is not called again by a
  // later write.
  finished_ = 1;
  return Finish();
}

u32 IOChecksumUnit::RunUpdate(void* opaque) {
  auto* job = static_cast<UpdateJob*>(opaque);
  job->unit->Feed(job->data, job->length);
  return 0;
}

bool IOChecksumUnit::Read(void* buffer, u64 offset, u32 count, u32* bytesRead) {
  if (!Clamp(offset, &count, bytesRead != nullptr)) return false;
  if (!inner_->Read(buffer, offset, count, bytesRead)) return false;
  const u64 delivered = bytesRead != nullptr ? *bytesRead : count;
  if (offset > fed_ || offset + delivered <= fed_) return true;
  // With fed_ at 100, a read of 50 bytes at 80 skips 20 and feeds 30, which moves fed_ to 130.
  const u64 skip = fed_ - offset;
  Feed(static_cast<const u8*>(buffer) + skip, static_cast<u32>(delivered - skip));
  if (fed_ == end_) return FinishOnce();
  return true;
}

// Both sides only read the caller's buffer, and the call returns only after the
// update has finished, so the buffer may be reused at once.
bool IOChecksumUnit::WriteFeeding(const u8* buffer, u64 offset, u32 count) {
  const u32 skip = static_cast<u32>(fed_ - offset);
  UpdateJob job{this, buffer + skip, count - skip};
  WorkerPool* pool = GetWorkerPool();
  WorkerThread* worker = nullptr;
  bool parallel = false;
  // The threshold counts the new bytes, not the whole write. If no worker is obtained or the post
  // fails, the update runs on this thread before the write.
  if (job.length >= kParallelUpdateMinimum && pool != nullptr && pool->Take(1, &worker) == 1) {
    parallel = worker->Post(RunUpdate, &job);
    if (!parallel) pool->Return(1, &worker);
  }
  if (!parallel) RunUpdate(&job);
  const bool written = inner_->Write(buffer, offset, count);
  // The wait is needed even after a failed write: job lives in this stack frame, and the worker
  // advances fed_, which Write reads afterwards.
  if (parallel) {
    worker->jobDone.Wait();
    pool->Return(1, &worker);
  }
  return written;
}

bool IOChecksumUnit::Write(const void* buffer, u64 offset, u32 count) {
  if (!Clamp(offset, &count, false)) return false;
  const bool feeds = offset <= fed_ && fed_ < offset + count;
  const bool written =
      feeds ? WriteFeeding(static_cast<const u8*>(buffer), offset, count) : inner_->Write(buffer, offset, count);
  if (!written) return false;
  // Testing finished_ instead of feeds lets the last write complete when it is repeated after its
  // bytes were fed but the inner write failed. It also finishes an empty range on a write of zero
  // bytes.
  if (fed_ == end_ && !finished_) return FinishOnce();
  return true;
}

bool IOChecksumUnit::SetSize(u64 size) {
  if (size > end_) return false;
  return inner_->SetSize(size);
}

bool IOChecksumUnit::Close() {
  if (!completeOnClose_ || fed_ >= end_) return true;
  StackBuffer<u8, 1> piece(static_cast<u32>(std::min<u64>(kCompletionReadSize, end_ - fed_)));
  bool result = true;
  while (fed_ < end_) {
    const u64 before = fed_;
    const u32 count = static_cast<u32>(std::min<u64>(piece.Count(), end_ - fed_));
    // Read does the feeding and, on the last piece, runs the callback, so the final result carries
    // the callback's answer.
    result = Read(piece.Data(), fed_, count, nullptr);
    // A read that succeeds without advancing fed_ would otherwise repeat forever.
    if (!result || fed_ == before) return false;
  }
  return result;
}

// The CRC so far goes in as the start value, so successive pieces continue one checksum.
void IOCrc32ChecksumUnit::Update(const void* data, u32 length) { crc_ = ChecksumCRC32(data, length, crc_); }

bool IOCrc32ChecksumUnit::Finish() { return callback_(argument_, crc_); }

IOMd5ChecksumUnit::IOMd5ChecksumUnit(u8 owned, IOUnit* inner, u64 end, IOChecksumCallback callback, u8 completeOnClose)
    : IOChecksumUnit(owned, inner, end, callback, completeOnClose) {
  MD5Init(&context_);
}

void IOMd5ChecksumUnit::Update(const void* data, u32 length) { MD5Update(&context_, data, length); }

bool IOMd5ChecksumUnit::Finish() {
  u8 digest[kMD5DigestSize];
  MD5Final(&context_, digest);
  return callback_(argument_, reinterpret_cast<uintptr_t>(digest));
}
