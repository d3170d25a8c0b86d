// Serialises every operation down a chain that several threads use at once.
#pragma once

#include "Packages/IOUnit/IOUnit.h"
#include "System/Thread/Mutex.h"

class IOLockUnit : public IOLockUnitInterface {
 public:
  // The mutex is recursive, so a unit below may call back up through the same lock.
  IOLockUnit(u8 owned, IOUnit* inner, Mutex* mutex) : IOLockUnitInterface(owned, inner), mutex_(mutex) {}

  bool Read(void* buffer, u64 offset, u32 count, u32* bytesRead) override;
  bool Write(const void* buffer, u64 offset, u32 count) override;
  bool Flush() override;
  bool GetSize(u64* size) override;
  bool SetSize(u64 size) override;
  File::File* GetFileHandle() override;

 protected:
  Mutex* mutex_;
};

// A lock unit with a mutex of its own, destroyed with the unit.
class IOOwnLockUnit : public IOLockUnit {
 public:
  IOOwnLockUnit(u8 owned, IOUnit* inner) : IOLockUnit(owned, inner, nullptr) { mutex_ = &ownMutex_; }

  static IOOwnLockUnit* Create(IOUnitContainer* container, IOUnit* inner);

 private:
  Mutex ownMutex_;
};
