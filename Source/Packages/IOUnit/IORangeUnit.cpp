/*
 * Shifts each accepted offset by start_ after checking it against the window's length, so the
 * inner unit sees only positions inside the window.
 */
#include "Packages/IOUnit/IORangeUnit.h"

IORangeUnit* IORangeUnit::Create(IOUnitContainer* container, u64 start, u64 end, IOUnit* inner) {
  if (inner == nullptr) return nullptr;
  if (start > end) {
    IOUnit::Release(inner);
    return nullptr;
  }
  return IOUnitMemory::Construct<IORangeUnit>(container, inner, start, end);
}

bool IORangeUnit::Read(void* buffer, u64 offset, u32 count, u32* bytesRead) {
  if (static_cast<i64>(offset) < 0) return false;
  const u64 length = Length();
  // Testing count first keeps length - count from wrapping. In a window of 100 bytes, offset 90
  // with count 20 fails as 90 > 80, and the branch below reads 10 bytes.
  if (count <= length && offset <= length - count) return inner_->Read(buffer, start_ + offset, count, bytesRead);
  if (offset < length && bytesRead != nullptr)
    return inner_->Read(buffer, start_ + offset, static_cast<u32>(length - offset), bytesRead);
  return false;
}

bool IORangeUnit::Write(const void* buffer, u64 offset, u32 count) {
  if (static_cast<i64>(offset) < 0) return false;
  const u64 length = Length();
  if (count > length || offset > length - count) return false;
  return inner_->Write(buffer, start_ + offset, count);
}

bool IORangeUnit::GetSize(u64* size) {
  u64 innerSize = 0;
  if (!inner_->GetSize(&innerSize)) return false;
  // For a window [100, 200), an inner size of 150 gives 50, and 80 gives 0.
  if (innerSize <= start_)
    *size = 0;
  else if (innerSize >= end_)
    *size = Length();
  else
    *size = innerSize - start_;
  return true;
}

bool IORangeUnit::SetSize(u64 size) { return size == Length(); }
