#include "Packages/IOUnit/IOFileUnit.h"

IOFileUnit* IOFileUnit::Create(IOUnitContainer* container, const char* path, u32 mode) {
  File::File* file = nullptr;
  // Opened before any share of the container is taken, so a failed open leaves the
  // container as it was.
  if (!File::Open(path, mode, &file)) return nullptr;
  u8 owned = 0;
  void* memory = IOUnitContainer::SubAllocate(container, sizeof(IOFileUnit), &owned);
  if (memory == nullptr) {
    File::Close(file);
    return nullptr;
  }
  return new (memory) IOFileUnit(owned, nullptr, file);
}

bool IOFileUnit::Read(void* buffer, u64 offset, u32 count, u32* bytesRead) {
  u32 done = count;
  const bool read = File::ReadAt(file_, buffer, offset, &done);
  if (bytesRead != nullptr) {
    *bytesRead = done;
    return read && done > 0;
  }
  return read && done == count;
}

bool IOFileUnit::Write(const void* buffer, u64 offset, u32 count) {
  u32 done = count;
  return File::WriteAt(file_, buffer, offset, &done);
}

bool IOFileUnit::Flush() { return File::Flush(file_); }

bool IOFileUnit::GetSize(u64* size) {
  // GetInfo answers an empty record, typed missing, when the information cannot be read.
  const File::FileInfo* info = File::GetInfo(file_);
  if (info->type == File::kTypeMissing) return false;
  *size = info->size;
  return true;
}

bool IOFileUnit::SetSize(u64 size) {
  return File::SetPos(file_, static_cast<i64>(size), 0) && File::SetEOF(file_);
}

bool IOFileUnit::Close() { return File::Close(file_); }
