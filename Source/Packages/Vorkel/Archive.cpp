#include "Packages/Vorkel/Archive.h"

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/NewZerofill.h"
#include "System/String/String.h"

Archive::~Archive() { IOUnit::Release(unit); }

void Archive::AddRef() {
  handles.fetch_add(1, std::memory_order_acq_rel);
  references.fetch_add(1, std::memory_order_acq_rel);
}

bool Archive::CloseHandle() {
  i32 count = handles.load(std::memory_order_acquire);
  while (count > 0) {
    if (handles.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return Release();
  }
  return false;
}

bool Archive::Release() {
  // Only a release that cannot be the last one goes without the registry mutex, so a
  // count of 0 is never seen by a validation.
  i32 count = references.load(std::memory_order_acquire);
  while (count > 1) {
    if (references.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return true;
  }

  ArchiveManager& manager = ArchiveManager::Get();
  // The archive's own mutex first, as everywhere: the close hook changes the archive's
  // tables and creates files in it, which takes both.
  mutex.Lock();
  MutexLock lock(&manager.RegistryMutex());
  // Another thread may have validated the handle since; then it owns the last reference.
  if (references.fetch_sub(1, std::memory_order_acq_rel) > 1) {
    mutex.Unlock();
    return true;
  }
  // The hook may validate the archive while it writes it back.
  references.store(1, std::memory_order_release);
  const bool result = closeHook != nullptr ? closeHook(this) : true;
  manager.Unregister(this);
  references.store(0, std::memory_order_release);
  mutex.Unlock();
  DestroyArchive(this);
  return result;
}

ArchiveLock::ArchiveLock(VFileArchiveHandle handle, bool lock) : locked_(lock) {
  archive_ = ArchiveManager::Get().Validate(handle, true);
  if (archive_ != nullptr && locked_) archive_->mutex.Lock();
}

ArchiveLock::~ArchiveLock() { Drop(); }

void ArchiveLock::Drop() {
  if (archive_ == nullptr) return;
  if (locked_) archive_->mutex.Unlock();
  archive_->Release();
  archive_ = nullptr;
}

bool ArchiveLock::Retarget(VFileArchiveHandle handle) {
  Drop();
  archive_ = ArchiveManager::Get().Validate(handle, true);
  if (archive_ != nullptr && locked_) archive_->mutex.Lock();
  return archive_ != nullptr;
}

TableChangeLock::TableChangeLock(Archive* archive) : archive_(archive) {
  archive_->mutex.Lock();
  ArchiveManager::Get().RegistryMutex().Lock();
}

TableChangeLock::~TableChangeLock() {
  ArchiveManager::Get().RegistryMutex().Unlock();
  archive_->mutex.Unlock();
}

Archive* NewArchive(i32 priority, u32 openFlags, const char* name) {
  Archive* archive = NewZerofill<Archive>();
  archive->priority = priority;
  archive->id = ArchiveManager::Get().NextId();
  archive->openFlags = openFlags;
  String::Copy(archive->name, name != nullptr ? name : "", sizeof archive->name);
  archive->AddRef();
  return archive;
}

void DestroyArchive(Archive* archive) { DeleteZerofill(archive); }
