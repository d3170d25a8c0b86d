/*
 * Write passes data to the inner unit first and then records a checksum and a length for each
 * block it touched. Flush flushes the inner unit, reads the marked blocks back in ascending order
 * and clears each mark that matches. Blocks are numbered from base_, so with a base of 512 and
 * blocks of 4096, offset 8704 starts block 2. The marks live in an array of groups that Mark grows
 * and SetSize cuts, while size_ is tracked here and answers GetSize without asking the inner unit.
 */
#include "Packages/IOUnit/IOVerifyUnit.h"

#include <algorithm>

#include "Packages/crypto/Hash.h"
#include "System/Memory/Memory.h"

namespace {

// Stored checksums start from 0, not from Adler-32's usual 1.
constexpr u32 kChecksumSeed = 0;

}  // namespace

IOVerifyUnit::IOVerifyUnit(u8 owned, IOUnit* inner, u64 base, u32 blockSize, u64 size)
    : IOVerifyUnitInterface(owned, inner), base_(base), blockSize_(blockSize == 0 ? 1 : blockSize), size_(size) {}

IOVerifyUnit::~IOVerifyUnit() {
  if (groups_ != nullptr) MEMORY_FREE(groups_, "IOVerifyUnit");
}

IOVerifyUnit* IOVerifyUnit::Create(IOUnitContainer* container, u64 base, u32 blockSize, IOUnit* inner) {
  if (inner == nullptr) return nullptr;
  u64 size = 0;
  if (!inner->GetSize(&size)) {
    IOUnit::Release(inner);
    return nullptr;
  }
  return IOUnitMemory::Construct<IOVerifyUnit>(container, inner, base, blockSize, size);
}

bool IOVerifyUnit::IsMarked(u64 block) const {
  const u64 group = block / kBlocksPerGroup;
  return group < groupCount_ && (groups_[group].mask & Bit(block)) != 0;
}

void IOVerifyUnit::Mark(u64 block, u32 checksum, u32 length) {
  // Block 100 falls in group 3, so an empty array grows to 4 groups, the first power of two above
  // 3.
  const u64 group = block / kBlocksPerGroup;
  if (group >= groupCount_) {
    u64 count = groupCount_ == 0 ? 1 : groupCount_;
    while (count <= group) count *= 2;
    if (count * sizeof(Group) > 0xFFFFFFFFu) Memory::Fatal("Out of memory");
    groups_ = static_cast<Group*>(Memory::Realloc(groups_, static_cast<u32>(count * sizeof(Group))));
    // A zero mask means that nothing is marked, so the new groups must be cleared before use. This
    // also wipes old marks in groups that SetSize had cut off.
    Memory::Set(groups_ + groupCount_, static_cast<u32>((count - groupCount_) * sizeof(Group)), 0);
    groupCount_ = static_cast<u32>(count);
  }
  Group& g = groups_[group];
  g.mask |= Bit(block);
  g.checksums[block % kBlocksPerGroup] = checksum;
  g.lengths[block % kBlocksPerGroup] = length;
}

void IOVerifyUnit::Unmark(u64 block) { groups_[block / kBlocksPerGroup].mask &= ~Bit(block); }

bool IOVerifyUnit::Write(const void* buffer, u64 offset, u32 count) {
  if (offset < base_ || (offset - base_) % blockSize_ != 0) return false;
  const u64 end = offset + count;
  // A partial block is accepted only when the write reaches the current end or goes past it.
  if (end < size_ && count % blockSize_ != 0) return false;
  if (!inner_->Write(buffer, offset, count)) return false;
  size_ = std::max(size_, end);

  const auto* bytes = static_cast<const u8*>(buffer);
  u64 block = (offset - base_) / blockSize_;
  for (u32 done = 0; done < count; done += blockSize_, ++block) {
    const u32 length = std::min(blockSize_, count - done);
    Mark(block, ChecksumAdler32(bytes + done, length, kChecksumSeed), length);
  }
  return true;
}

bool IOVerifyUnit::VerifyMarked(u8* buffer) {
  for (u32 group = 0; group < groupCount_; ++group) {
    while (groups_[group].mask != 0) {
      // Counting leading zeros finds the lowest marked block, as the top bit is the group's first.
      // The loop condition keeps the mask non-zero, which the builtin requires. In group 1, a
      // count of 1 means block 33.
      const u32 index = static_cast<u32>(__builtin_clz(groups_[group].mask));
      const u64 block = static_cast<u64>(group) * kBlocksPerGroup + index;
      const u32 length = groups_[group].lengths[index];
      // With a null bytesRead, a short read counts as a failure, so the checksum covers the full
      // recorded length.
      if (!inner_->Read(buffer, base_ + block * blockSize_, length, nullptr)) return false;
      if (ChecksumAdler32(buffer, length, kChecksumSeed) != groups_[group].checksums[index]) return false;
      Unmark(block);
    }
  }
  return true;
}

bool IOVerifyUnit::Flush() {
  if (!inner_->Flush()) return false;
  if (groupCount_ == 0) return true;
  // The extra 4095 bytes leave room to move the start up to a 4096 boundary and still hold one
  // block. The original pointer is kept for the free.
  const u64 bufferSize = static_cast<u64>(blockSize_) + kReadBackAlignment - 1;
  if (bufferSize > 0xFFFFFFFFu) Memory::Fatal("Out of memory");
  void* allocation = MEMORY_ALLOC(static_cast<u32>(bufferSize), "IOVerifyUnit");
  const auto address = reinterpret_cast<uintptr_t>(allocation);
  auto* aligned = reinterpret_cast<u8*>((address + kReadBackAlignment - 1) & ~uintptr_t{kReadBackAlignment - 1});
  const bool verified = VerifyMarked(aligned);
  MEMORY_FREE(allocation, "IOVerifyUnit");
  return verified;
}

bool IOVerifyUnit::GetSize(u64* size) {
  *size = size_;
  return true;
}

bool IOVerifyUnit::SetSize(u64 size) {
  if (size == size_) return true;
  // The first block that the new size does not cover completely.
  const u64 firstCut = size > base_ ? (size - base_) / blockSize_ : 0;
  // The group holding the cut stays, since blocks before the cut may still be marked. With base 0,
  // blocks of 4096 and a new size of 10000, the cut is block 2 and only the top two bits of group
  // 0 survive.
  const u64 keptGroups = firstCut / kBlocksPerGroup + 1;
  if (keptGroups < groupCount_) groupCount_ = static_cast<u32>(keptGroups);
  const u64 cutGroup = firstCut / kBlocksPerGroup;
  if (cutGroup < groupCount_) {
    const u32 bitsKept = static_cast<u32>(firstCut % kBlocksPerGroup);
    // Keeps the top bitsKept bits: the blocks of the group before the cut.
    groups_[cutGroup].mask &= bitsKept == 0 ? 0u : ~(0xFFFFFFFFu >> bitsKept);
  }
  size_ = size;
  return inner_->SetSize(size);
}
