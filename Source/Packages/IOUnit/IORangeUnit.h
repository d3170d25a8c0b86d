// Shows the bytes [start, end) of its inner unit as offsets 0 to end - start.
#pragma once

#include "Packages/IOUnit/IOUnit.h"

class IORangeUnit : public IORangeUnitInterface {
 public:
  IORangeUnit(u8 owned, IOUnit* inner, u64 start, u64 end) : IORangeUnitInterface(owned, inner), start_(start), end_(end) {}

  // Start beyond end releases the inner unit and makes nothing.
  static IORangeUnit* Create(IOUnitContainer* container, u64 start, u64 end, IOUnit* inner);

  // A read that runs past the end delivers what lies before it when bytesRead is given.
  bool Read(void* buffer, u64 offset, u32 count, u32* bytesRead) override;
  // A write never runs past the end.
  bool Write(const void* buffer, u64 offset, u32 count) override;
  bool GetSize(u64* size) override;
  // The window is fixed: only its own length is accepted, and nothing is forwarded.
  bool SetSize(u64 size) override;

 private:
  u64 Length() const { return end_ - start_; }

  u64 start_;
  u64 end_;
};
