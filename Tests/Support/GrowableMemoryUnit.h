// A bottom unit over a byte vector that grows on writes, as a file would: archives are
// written into it and read back from it without touching the disk. Counts its reads
// when asked, so a benchmark can tell which copy path ran.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "Packages/IOUnit/IOUnit.h"

class GrowableMemoryUnit : public TypedIOUnit<IOUnitTypeCode("gmem")> {
 public:
  GrowableMemoryUnit(u8 owned, IOUnit* inner, std::vector<u8>* bytes, u64* reads)
      : TypedIOUnit(owned, inner), bytes_(bytes), reads_(reads) {}

  static IOUnit* Create(std::vector<u8>* bytes, u64* reads = nullptr) {
    return IOUnitMemory::Construct<GrowableMemoryUnit>(nullptr, nullptr, bytes, reads);
  }

  bool Read(void* buffer, u64 offset, u32 count, u32* bytesRead) override {
    if (reads_ != nullptr) ++*reads_;
    if (bytesRead != nullptr) *bytesRead = 0;
    const u64 size = bytes_->size();
    const u32 present = offset >= size ? 0 : static_cast<u32>(std::min<u64>(count, size - offset));
    if (bytesRead == nullptr && present < count) return false;
    if (present > 0) std::memcpy(buffer, bytes_->data() + offset, present);
    if (bytesRead != nullptr) *bytesRead = present;
    return present > 0 || count == 0;
  }
  bool Write(const void* buffer, u64 offset, u32 count) override {
    if (offset + count > bytes_->size()) bytes_->resize(offset + count, 0);
    if (count > 0) std::memcpy(bytes_->data() + offset, buffer, count);
    return true;
  }
  bool Flush() override { return true; }
  bool GetSize(u64* size) override {
    *size = bytes_->size();
    return true;
  }
  bool SetSize(u64 size) override {
    bytes_->resize(size, 0);
    return true;
  }
  File::File* GetFileHandle() override { return nullptr; }

 private:
  std::vector<u8>* bytes_;
  u64* reads_;
};
