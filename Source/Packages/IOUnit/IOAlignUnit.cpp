/*
 * Splits requests into an unaligned head, a run of whole blocks and a tail. Heads, and tails
 * unless an exact-size read reaches the end, go through the cache in GetBlock; the run goes
 * straight to the inner unit. Because both routes reach the same bytes, a direct read first writes
 * back the dirty lines it covers, and a direct write first drops them. size_ is the length callers
 * see, while innerSize_ tracks how far the inner unit is known to hold data, so that a fetch past
 * it is filled with zeros.
 */
#include "Packages/IOUnit/IOAlignUnit.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "System/Error/Error.h"
#include "System/Memory/Memory.h"

namespace {

constexpr const char* kReadRangeErrorText = "IOAlignUnit::Read - Range Error";

u32 Smaller(u64 a, u64 b) { return static_cast<u32>(std::min(a, b)); }

}  // namespace

// Zero settings become 1: a zero block size would divide by zero below, and zero lines would leave
// GetBlock no line to reuse.
IOAlignUnit::IOAlignUnit(u8 owned, IOUnit* inner, const Settings& settings, u64 innerSize)
    : IOAlignUnitInterface(owned, inner),
      innerSize_(innerSize),
      blockSize_(settings.blockSize == 0 ? 1 : settings.blockSize),
      lineCount_(settings.lineCount == 0 ? 1 : settings.lineCount),
      largeTransfers_(settings.largeTransfers),
      exactSize_(settings.exactSize),
      outOfOrderWrites_(settings.outOfOrderWrites),
      bufferAlignment_(settings.bufferAlignment == 0 ? 1 : settings.bufferAlignment) {
  // phase_ must be set before BlockStart is used. With base 100 and 64-byte blocks it is 36, so
  // blocks start at 36, 100 and 164, and an inner size of 101 is rounded up to 164 unless
  // exactSize_ is set.
  phase_ = settings.base % blockSize_;
  size_ = innerSize;
  if (!exactSize_ && size_ > phase_) size_ = BlockStart(size_ - 1) + blockSize_;
}

// Frees the memory without writing anything back; dirty lines must have gone down earlier, through
// Close, Flush or WriteBackCache.
IOAlignUnit::~IOAlignUnit() {
  if (memory_ != nullptr) MEMORY_FREE(memory_, "IOAlignUnit");
  if (lines_ != nullptr) MEMORY_FREE(lines_, "IOAlignUnit");
}

IOAlignUnit* IOAlignUnit::Create(IOUnitContainer* container, u64 base, u32 blockSize, u32 lineCount, u8 largeTransfers,
                                 u8 exactSize, u32 bufferAlignment, u8 outOfOrderWrites, IOUnit* inner) {
  if (inner == nullptr) return nullptr;
  u64 innerSize = 0;
  if (!inner->GetSize(&innerSize)) {
    IOUnit::Release(inner);
    return nullptr;
  }
  const Settings settings{base, blockSize, lineCount, largeTransfers, exactSize, bufferAlignment, outOfOrderWrites};
  return IOUnitMemory::Construct<IOAlignUnit>(container, inner, settings, innerSize);
}

IOAlignUnit* IOAlignUnit::Create(u64 base, u32 blockSize, u32 lineCount, u8 largeTransfers, u8 exactSize,
                                 u32 bufferAlignment, IOUnit* inner) {
  return Create(nullptr, base, blockSize, lineCount, largeTransfers, exactSize, bufferAlignment, 1, inner);
}

u64 IOAlignUnit::BlockStart(u64 offset) const {
  // With phase 36 and 64-byte blocks, offset 200 gives 164 / 64 = 2 and so block start 164. The
  // division is signed, so an offset below phase_ truncates to 0 and yields phase_.
  const i64 relative = static_cast<i64>(offset - phase_);
  return phase_ + static_cast<u64>(relative / static_cast<i64>(blockSize_) * static_cast<i64>(blockSize_));
}

i64 IOAlignUnit::LineBlock(u32 line) const { return lines_ == nullptr ? kEmptyLine : lines_[line].block; }

bool IOAlignUnit::LineDirty(u32 line) const { return lines_ != nullptr && lines_[line].dirty != 0; }

const u8* IOAlignUnit::LineData(u32 line) const { return lines_ == nullptr ? nullptr : lines_[line].data; }

void IOAlignUnit::AllocateCache() {
  // In size_t, so that a single line holding a whole large file cannot wrap the sum.
  const size_t lineBytes = blockSize_;
  if (lineCount_ > std::numeric_limits<size_t>::max() / lineBytes) Memory::Fatal("Out of memory");
  // The extra bufferAlignment_ - 1 bytes leave room to move the start up to an aligned address:
  // with alignment 16, an address ending in 0x08 moves up by 8. The total must fit u32 because it
  // is cast to that for the allocation.
  const size_t total = lineBytes * lineCount_ + (bufferAlignment_ - 1);
  if (total < lineBytes * lineCount_ || total > std::numeric_limits<u32>::max()) Memory::Fatal("Out of memory");
  memory_ = MEMORY_ALLOC_ZERO(static_cast<u32>(total), "IOAlignUnit");
  lines_ = static_cast<Line*>(MEMORY_ALLOC(static_cast<u32>(sizeof(Line) * lineCount_), "IOAlignUnit"));
  const uintptr_t mask = static_cast<uintptr_t>(bufferAlignment_) - 1;
  auto* aligned = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(memory_) + mask) & ~mask);
  for (u32 i = 0; i < lineCount_; ++i) lines_[i] = Line{kEmptyLine, 0, aligned + static_cast<size_t>(i) * lineBytes};
}

void IOAlignUnit::MoveToFront(u32 index) {
  // Lines A B C D with index 2 become C A B D. Just the small records move; each keeps its data
  // pointer, so the cached bytes stay where they are.
  const Line line = lines_[index];
  std::copy_backward(lines_, lines_ + index, lines_ + index + 1);
  lines_[0] = line;
}

u8* IOAlignUnit::GetBlock(u64 block, bool markDirty) {
  if (memory_ == nullptr) AllocateCache();
  for (u32 i = 0; i < lineCount_; ++i) {
    if (lines_[i].block != static_cast<i64>(block)) continue;
    MoveToFront(i);
    if (markDirty) lines_[0].dirty = 1;
    return lines_[0].data;
  }
  const u32 victim = lineCount_ - 1;
  Line& line = lines_[victim];
  // This must come before innerSize_ is compared below, since a write-back can raise it. On
  // failure the line stays dirty and in place, so its data can be tried again.
  if (!WriteBack(&line)) return nullptr;
  // The line is marked empty before its bytes are overwritten, so a failed read cannot leave
  // half-loaded data under the old block number.
  line.block = kEmptyLine;
  if (block + blockSize_ <= innerSize_) {
    if (!inner_->Read(line.data, block, blockSize_, nullptr)) return nullptr;
  } else if (block >= innerSize_) {
    Memory::Set(line.data, blockSize_, 0);
  } else {
    // With 100 inner bytes and 64-byte blocks, block 64 reads 36 bytes and clears the other 28.
    const u32 present = static_cast<u32>(innerSize_ - block);
    if (!inner_->Read(line.data, block, present, nullptr)) return nullptr;
    Memory::Set(line.data + present, blockSize_ - present, 0);
  }
  line.block = static_cast<i64>(block);
  MoveToFront(victim);
  if (markDirty) lines_[0].dirty = 1;
  return lines_[0].data;
}

bool IOAlignUnit::WriteBack(Line* line) {
  if (!line->dirty) return true;
  const u64 block = static_cast<u64>(line->block);
  // With size_ 100 and 64-byte blocks, count is 36 for block 64. Exact mode writes those 36 bytes;
  // otherwise the 28 behind them are cleared and the full block goes out.
  u32 count = size_ > block ? Smaller(blockSize_, size_ - block) : 0;
  if (!exactSize_) {
    Memory::Set(line->data + count, blockSize_ - count, 0);
    count = blockSize_;
  }
  if (!inner_->Write(line->data, block, count)) return false;
  innerSize_ = std::max(innerSize_, block + count);
  line->dirty = 0;
  return true;
}

bool IOAlignUnit::WriteBackAll() {
  if (memory_ == nullptr) return true;
  // Ascending block order, empty lines (-1) first, so the highest block is the next victim.
  std::stable_sort(lines_, lines_ + lineCount_, [](const Line& a, const Line& b) { return a.block < b.block; });
  bool all = true;
  // A failure does not stop the loop: the remaining lines are still written, and the failed one
  // stays dirty.
  for (u32 i = 0; i < lineCount_; ++i)
    if (!WriteBack(&lines_[i])) all = false;
  return all;
}

bool IOAlignUnit::WriteBackRange(u64 from, u64 to) {
  if (memory_ == nullptr) return true;
  for (u32 i = 0; i < lineCount_; ++i) {
    const Line& line = lines_[i];
    if (line.block == kEmptyLine || !line.dirty) continue;
    const u64 block = static_cast<u64>(line.block);
    if (block >= from && block < to && !WriteBack(&lines_[i])) return false;
  }
  return true;
}

void IOAlignUnit::Invalidate(u32 index) {
  // The record goes to the back with its data pointer, where GetBlock looks for a line to reuse.
  // Bytes not yet written back are dropped.
  Line line = lines_[index];
  line.block = kEmptyLine;
  line.dirty = 0;
  std::copy(lines_ + index + 1, lines_ + lineCount_, lines_ + index);
  lines_[lineCount_ - 1] = line;
}

void IOAlignUnit::InvalidateRange(u64 from, u64 to) {
  if (memory_ == nullptr) return;
  // Invalidated lines move to the back, so the ones not yet looked at stay in front of them.
  u32 unchecked = lineCount_;
  for (u32 i = 0; i < unchecked;) {
    const i64 block = lines_[i].block;
    if (block != kEmptyLine && static_cast<u64>(block) >= from && static_cast<u64>(block) < to) {
      // Index i now holds the line that followed, so i must not advance.
      Invalidate(i);
      --unchecked;
    } else {
      ++i;
    }
  }
}

bool IOAlignUnit::ReadRangeError() {
  File::SetLastError(Error::kFileRangeError);
  Error::Set(Error::kFileRangeError, kReadRangeErrorText, Error::kCategoryFile);
  return false;
}

bool IOAlignUnit::Read(void* buffer, u64 offset, u32 count, u32* bytesRead) {
  if (offset < phase_) return ReadRangeError();
  // Without bytesRead a short read could not be reported, so the request must lie wholly inside
  // the size.
  if (bytesRead == nullptr && (offset > size_ || count > size_ - offset)) return false;
  if (count == 0) {
    if (bytesRead != nullptr) *bytesRead = 0;
    return true;
  }
  if (offset >= size_) {
    if (offset != size_) return ReadRangeError();
    if (bytesRead != nullptr) *bytesRead = 0;
    return true;
  }
  // With 64-byte blocks, phase 0 and enough data, 200 bytes from offset 10 split into a head of
  // 54, a direct run of 128 and a tail of 18.
  const u32 delivered = Smaller(count, size_ - offset);
  auto* out = static_cast<u8*>(buffer);
  u64 position = offset;
  u32 remaining = delivered;

  const u64 first = BlockStart(position);
  if (position != first) {
    const u32 within = static_cast<u32>(position - first);
    const u32 k = std::min(remaining, blockSize_ - within);
    const u8* data = GetBlock(first, false);
    if (data == nullptr) return false;
    Memory::Copy(out, data + within, k);
    out += k;
    position += k;
    remaining -= k;
  }

  const bool tailFromInner = exactSize_ != 0;
  // If anything remains, position is now on a block boundary. With size_ 150 and 64-byte blocks, a
  // read of everything from 0 goes out as one request of 150 instead of 128 and 22.
  if (remaining > 0 && tailFromInner && largeTransfers_ && position + remaining == size_) {
    if (!WriteBackRange(position, size_)) return false;
    if (!inner_->Read(out, position, remaining, nullptr)) return false;
    remaining = 0;
  }

  if (remaining >= blockSize_) {
    const u32 whole = remaining - remaining % blockSize_;
    if (!WriteBackRange(position, position + whole)) return false;
    const u32 request = largeTransfers_ ? whole : blockSize_;
    for (u32 done = 0; done < whole; done += request) {
      if (!inner_->Read(out, position, request, nullptr)) return false;
      out += request;
      position += request;
    }
    remaining -= whole;
  }

  if (remaining > 0) {
    if (tailFromInner && position + remaining == size_) {
      // position starts a block, so this one-byte range picks just the line of that block.
      if (!WriteBackRange(position, position + 1)) return false;
      if (!inner_->Read(out, position, remaining, nullptr)) return false;
    } else {
      const u8* data = GetBlock(position, false);
      if (data == nullptr) return false;
      Memory::Copy(out, data, remaining);
    }
  }
  if (bytesRead != nullptr) *bytesRead = delivered;
  return true;
}

bool IOAlignUnit::Write(const void* buffer, u64 offset, u32 count) {
  if (offset < phase_) return false;
  const auto* in = static_cast<const u8*>(buffer);
  u64 position = offset;
  u32 remaining = count;

  const u64 first = BlockStart(position);
  if (position != first) {
    const u32 within = static_cast<u32>(position - first);
    const u32 k = std::min(remaining, blockSize_ - within);
    // A write fetches the block too, because the bytes around the written part must survive when
    // the line is written back.
    u8* data = GetBlock(first, true);
    if (data == nullptr) return false;
    Memory::Copy(data + within, in, k);
    size_ = std::max(size_, position + k);
    in += k;
    position += k;
    remaining -= k;
  }

  if (remaining >= blockSize_) {
    const u32 whole = remaining - remaining % blockSize_;
    // The run replaces these blocks completely, so their cached copies go, dirty or not. If they
    // stayed, a later read or write-back would bring the old bytes back. Dropping them before
    // WriteBackAll also saves writing them out for nothing.
    InvalidateRange(position, position + whole);
    if (!outOfOrderWrites_ && !WriteBackAll()) return false;
    const u32 request = largeTransfers_ ? whole : blockSize_;
    for (u32 done = 0; done < whole; done += request) {
      if (!inner_->Write(in, position, request)) return false;
      in += request;
      position += request;
      // Raised after every request, so the finished ones still count when a later one fails.
      innerSize_ = std::max(innerSize_, position);
    }
    size_ = std::max(size_, position);
    remaining -= whole;
  }

  if (remaining > 0) {
    u8* data = GetBlock(position, true);
    if (data == nullptr) return false;
    Memory::Copy(data, in, remaining);
    size_ = std::max(size_, position + remaining);
  }
  return true;
}

bool IOAlignUnit::Flush() {
  const bool written = WriteBackAll();
  const bool flushed = inner_->Flush();
  return written && flushed;
}

bool IOAlignUnit::GetSize(u64* size) {
  *size = size_;
  return true;
}

bool IOAlignUnit::SetSize(u64 size) {
  if (memory_ != nullptr && size < size_) {
    if (size <= phase_) {
      // Nothing is left of any block.
      InvalidateRange(0, ~u64{0});
    } else {
      // Shrinking to 100 with 64-byte blocks and phase 0 keeps block 64, drops later blocks
      // without writing them, and clears the kept line from byte 36 on, so that growing again does
      // not reveal old data from the cache.
      const u64 last = BlockStart(size - 1);
      InvalidateRange(last + 1, ~u64{0});
      for (u32 i = 0; i < lineCount_; ++i) {
        if (lines_[i].block != static_cast<i64>(last)) continue;
        const u32 kept = static_cast<u32>(size - last);
        Memory::Set(lines_[i].data + kept, blockSize_ - kept, 0);
      }
    }
  }
  size_ = size;
  if (!inner_->SetSize(size)) return false;
  // The inner unit really shrank: a later miss past its end must not ask it for bytes
  // it no longer has.
  innerSize_ = std::min(innerSize_, size);
  return true;
}

bool IOAlignUnit::Close() {
  const bool written = WriteBackAll();
  // The cache is freed even when the write-back failed; the return value carries that failure.
  // Setting the pointers to null keeps the destructor from freeing them twice.
  if (memory_ != nullptr) MEMORY_FREE(memory_, "IOAlignUnit");
  if (lines_ != nullptr) MEMORY_FREE(lines_, "IOAlignUnit");
  memory_ = nullptr;
  lines_ = nullptr;
  return written;
}
