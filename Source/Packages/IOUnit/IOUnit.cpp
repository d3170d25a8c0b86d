/*
 * Supplies the forwarding defaults of a unit, the release of whole chains and the shared block
 * that chains are built in. A default calls straight through inner_, so a unit at the bottom has
 * to override each operation that it may receive. A container is sized by Allocate first, then
 * SubAllocate hands out shares in building order.
 */
#include "Packages/IOUnit/IOUnit.h"

#include "System/Memory/Memory.h"

namespace {

// The mask works because an alignment is a power of two: with 16, a size of 20 becomes 32.
constexpr u32 RoundUpToUnitAlignment(u32 size) {
  return (size + IOUnitContainer::kUnitAlignment - 1) & ~(IOUnitContainer::kUnitAlignment - 1);
}

}  // namespace

IOUnit::~IOUnit() = default;

bool IOUnit::Read(void* buffer, u64 offset, u32 count, u32* bytesRead) {
  return inner_->Read(buffer, offset, count, bytesRead);
}

bool IOUnit::Write(const void* buffer, u64 offset, u32 count) { return inner_->Write(buffer, offset, count); }

bool IOUnit::Flush() { return inner_->Flush(); }

bool IOUnit::GetSize(u64* size) { return inner_->GetSize(size); }

bool IOUnit::SetSize(u64 size) { return inner_->SetSize(size); }

File::File* IOUnit::GetFileHandle() { return inner_->GetFileHandle(); }

bool IOUnit::Close() { return true; }

void IOUnit::AddRef(IOUnit* unit) { unit->references_.fetch_add(1, std::memory_order_relaxed); }

bool IOUnit::Release(IOUnit* unit) {
  bool closed = true;
  // The first unit that keeps a reference; it and everything below it stay.
  IOUnit* survivor = nullptr;
  for (IOUnit* current = unit; current != nullptr; current = current->inner_) {
    // fetch_sub returns the count before the drop, so a value above 1 means that another holder
    // remains.
    if (current->references_.fetch_sub(1, std::memory_order_acq_rel) > 1) {
      survivor = current;
      break;
    }
    if (!current->Close()) closed = false;
  }
  // Destruction waits for a second pass so that each Close still finds the units below it alive.
  // The inner pointer and the ownership flag are read first, as the destructor ends the object.
  for (IOUnit* current = unit; current != survivor;) {
    IOUnit* next = current->inner_;
    const bool owned = current->owned_ != 0;
    current->~IOUnit();
    if (owned) MEMORY_FREE(current, "IOUnit");
    current = next;
  }
  return closed;
}

bool IOUnit::Append(IOUnit* unit, const void* buffer, u32 count) {
  if (!unit->Write(buffer, unit->appendPosition_, count)) return false;
  unit->appendPosition_ += count;
  return true;
}

IOUnitContainer::~IOUnitContainer() {
  if (owned_) MEMORY_FREE(block_, "IOUnitContainer");
}

void IOUnitContainer::Allocate(std::initializer_list<u32> sizes) {
  if (owned_) MEMORY_FREE(block_, "IOUnitContainer");
  u64 total = 0;
  for (u32 size : sizes) {
    if (size == 0) break;
    total += RoundUpToUnitAlignment(size);
  }
  if (total > 0xFFFFFFFFu) Memory::Fatal("Out of memory");
  block_ = static_cast<u8*>(MEMORY_ALLOC_ZERO(static_cast<u32>(total), "IOUnitContainer"));
  cursor_ = block_;
  end_ = block_ + total;
  owned_ = 1;
}

void* IOUnitContainer::SubAllocate(IOUnitContainer* container, u32 size, u8* owned) {
  const u32 share = RoundUpToUnitAlignment(size);
  if (container == nullptr) {
    *owned = 1;
    return MEMORY_ALLOC_ZERO(share, "IOUnit");
  }
  if (container->block_ == nullptr || share > container->Remaining()) {
    *owned = 0;
    return nullptr;
  }
  void* memory = container->cursor_;
  container->cursor_ += share;
  *owned = container->owned_;
  // The first share alone carries ownership; from here on the container's destructor leaves the
  // block to that unit.
  container->owned_ = 0;
  return memory;
}
