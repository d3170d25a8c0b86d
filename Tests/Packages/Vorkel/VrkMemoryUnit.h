// Read-only bottom units for the reader's tests: bytes in memory, safe to read from
// many threads at once, and a sparse stream whose bytes outside its extents are 0.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "Packages/IOUnit/IOUnit.h"
#include "Packages/Vorkel/VFile.h"

namespace VrkTest {

class MemoryUnit : public TypedIOUnit<IOUnitTypeCode("memr")> {
 public:
  struct Extent {
    u64 offset;
    std::vector<u8> bytes;
  };

  MemoryUnit(u8 owned, IOUnit* inner, u64 size, std::vector<Extent> extents)
      : TypedIOUnit(owned, inner), size_(size), extents_(std::move(extents)) {}

  static MemoryUnit* Create(std::vector<u8> bytes) {
    const u64 size = bytes.size();
    return Create(size, {{0, std::move(bytes)}});
  }
  static MemoryUnit* Create(u64 size, std::vector<Extent> extents) {
    return IOUnitMemory::Construct<MemoryUnit>(nullptr, nullptr, size, std::move(extents));
  }

  bool Read(void* buffer, u64 offset, u32 count, u32* bytesRead) override {
    if (bytesRead != nullptr) *bytesRead = 0;
    if (offset >= size_ && count > 0) return false;
    const u32 available = static_cast<u32>(std::min<u64>(count, size_ - std::min(offset, size_)));
    if (available < count && bytesRead == nullptr) return false;
    auto* out = static_cast<u8*>(buffer);
    std::memset(out, 0, available);
    for (const Extent& extent : extents_) {
      const u64 from = std::max(offset, extent.offset);
      const u64 to = std::min(offset + available, extent.offset + extent.bytes.size());
      if (from < to) std::memcpy(out + (from - offset), extent.bytes.data() + (from - extent.offset), to - from);
    }
    if (bytesRead != nullptr) *bytesRead = available;
    return true;
  }
  bool Write(const void*, u64, u32) override { return false; }
  bool Flush() override { return true; }
  bool GetSize(u64* size) override {
    *size = size_;
    return true;
  }
  bool SetSize(u64) override { return false; }
  File::File* GetFileHandle() override { return nullptr; }

  // Lets a test damage the archive after it was opened (the tables load lazily).
  std::vector<u8>& Bytes() { return extents_.front().bytes; }

 private:
  u64 size_;
  std::vector<Extent> extents_;
};

// Opens bytes as an archive; null when that fails.
inline VFileArchiveHandle OpenBytes(std::vector<u8> bytes, i32 priority = 0, const char* name = "test.vrk") {
  MemoryUnit* unit = MemoryUnit::Create(std::move(bytes));
  VFileArchiveHandle handle = nullptr;
  const bool opened = VFileOpenArchiveIOUnit(unit, name, priority, 0, &handle);
  IOUnit::Release(unit);
  return opened ? handle : nullptr;
}

// The whole file through VFileLoadFile; false when the load fails.
inline bool LoadAll(VFileArchiveHandle archive, const char* name, std::vector<u8>* out, u32 flags = 0) {
  void* buffer = nullptr;
  u32 size = 0;
  if (!VFileLoadFile(archive, name, &buffer, &size, 0, flags)) return false;
  out->assign(static_cast<u8*>(buffer), static_cast<u8*>(buffer) + size);
  free(buffer);
  return true;
}

}  // namespace VrkTest
