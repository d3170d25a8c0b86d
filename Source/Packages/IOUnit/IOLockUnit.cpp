/*
 * Each call holds the mutex until the inner unit has returned, so one operation finishes before
 * another thread's begins. Separate calls do not form one atomic step.
 */
#include "Packages/IOUnit/IOLockUnit.h"

bool IOLockUnit::Read(void* buffer, u64 offset, u32 count, u32* bytesRead) {
  MutexLock lock(mutex_);
  return inner_->Read(buffer, offset, count, bytesRead);
}

bool IOLockUnit::Write(const void* buffer, u64 offset, u32 count) {
  MutexLock lock(mutex_);
  return inner_->Write(buffer, offset, count);
}

bool IOLockUnit::Flush() {
  MutexLock lock(mutex_);
  return inner_->Flush();
}

bool IOLockUnit::GetSize(u64* size) {
  MutexLock lock(mutex_);
  return inner_->GetSize(size);
}

bool IOLockUnit::SetSize(u64 size) {
  MutexLock lock(mutex_);
  return inner_->SetSize(size);
}

// The mutex covers only the lookup; work on the returned handle runs outside it.
File::File* IOLockUnit::GetFileHandle() {
  MutexLock lock(mutex_);
  return inner_->GetFileHandle();
}

IOOwnLockUnit* IOOwnLockUnit::Create(IOUnitContainer* container, IOUnit* inner) {
  if (inner == nullptr) return nullptr;
  return IOUnitMemory::Construct<IOOwnLockUnit>(container, inner);
}
