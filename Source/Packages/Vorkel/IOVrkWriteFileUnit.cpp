/*
 * Follows how far a new file has been written and decides in Close whether it stays in the
 * archive. Units below report through the static callbacks, which fill in the file's record under
 * the table lock. For a compressed chain SetPendingUnits must have named the cache and the
 * encoder, so that Close can write back the last sector or stop further writes.
 */
#include "Packages/Vorkel/IOVrkWriteFileUnit.h"

#include <algorithm>
#include <cstring>

#include "Packages/Vorkel/VrkHashInsert.h"

IOVrkWriteFileUnit::IOVrkWriteFileUnit(u8 owned, IOUnit* inner, Archive* archive, const char* name, u32 blockIndex,
                                       u32 fileSize, bool storedAtOnce)
    : IOVrkFileUnit(owned, inner, archive, name, blockIndex, Access::kWriteOnly),
      fileSize_(fileSize),
      storedAtOnce_(storedAtOnce) {}

IOVrkWriteFileUnit* IOVrkWriteFileUnit::Create(IOUnitContainer* container, Archive* archive, const char* name,
                                               u32 blockIndex, u32 fileSize, bool storedAtOnce, IOUnit* inner) {
  IOVrkWriteFileUnit* unit =
      inner != nullptr ? IOUnitMemory::Construct<IOVrkWriteFileUnit>(container, inner, archive, name, blockIndex,
                                                                     fileSize, storedAtOnce)
                       : nullptr;
  if (unit == nullptr && archive != nullptr) archive->Release();
  return unit;
}

bool IOVrkWriteFileUnit::Write(const void* buffer, u64 offset, u32 count) {
  if (!IOVrkFileUnit::Write(buffer, offset, count)) return false;
  // A write beyond a gap does not count: with 100 bytes written, 100 more at offset 50 move the
  // mark to 150, but a write at 120 leaves it at 100.
  if (offset <= written_ && offset + count > written_) written_ = offset + count;
  return true;
}

void IOVrkWriteFileUnit::SetPendingUnits(IOAlignUnit* cache, IOSectorWriteUnit* encoder) {
  cache_ = cache;
  encoder_ = encoder;
}

void IOVrkWriteFileUnit::SetCompressedSize(void* owner, u32 storedSize) {
  auto* file = static_cast<IOVrkWriteFileUnit*>(owner);
  Archive* archive = file->archive_;
  TableChangeLock lock(archive);
  ArchiveFileRecord& record = archive->records[file->BlockIndex()];
  record.storedSize = storedSize;
  // The end moves outwards or stays: data at 1000 with stored size 200 moves an end of 1100 to
  // 1200 and leaves one of 1500. All ones is no position and is kept.
  if (archive->dataEnd != ~u64{0}) archive->dataEnd = std::max(archive->dataEnd, record.dataPosition + storedSize);
  archive->writePending = false;
  file->stored_ = true;
}

bool IOVrkWriteFileUnit::StoreCRC(void* owner, u64 crc) {
  auto* file = static_cast<IOVrkWriteFileUnit*>(owner);
  TableChangeLock lock(file->archive_);
  file->archive_->records[file->BlockIndex()].crc = static_cast<u32>(crc);
  return true;
}

bool IOVrkWriteFileUnit::StoreMD5(void* owner, u64 digestAddress) {
  auto* file = static_cast<IOVrkWriteFileUnit*>(owner);
  TableChangeLock lock(file->archive_);
  // The number is the address of the 16 digest bytes, passed as a u64 so that the signature
  // matches StoreCRC.
  std::memcpy(file->archive_->records[file->BlockIndex()].md5, reinterpret_cast<const u8*>(digestAddress), 16);
  return true;
}

bool IOVrkWriteFileUnit::WrittenWhole() {
  // The last sector waits in the cache until it is written back.
  if (cache_ != nullptr && !cache_->WriteBackCache()) return false;
  // For an encoded file the byte count is not enough: the stored size must have been reported too.
  return storedAtOnce_ ? written_ >= fileSize_ : stored_;
}

void IOVrkWriteFileUnit::RemoveFromArchive() {
  Archive* archive = archive_;
  MutexLock lock(&archive->mutex);
  // Nothing below may write any more: the file's space goes back to the archive.
  if (encoder_ != nullptr) encoder_->Abandon();
  // The encoder may now never report a size, so the flag that SetCompressedSize would clear is
  // cleared here.
  if (!storedAtOnce_) archive->writePending = false;
  for (size_t i = 0; i < archive->hashEntries.size(); ++i) {
    if (archive->hashEntries[i].blockIndex == BlockIndex()) {
      RemoveHashEntry(archive, GetName(), static_cast<i32>(i));
      break;
    }
  }
}

bool IOVrkWriteFileUnit::Close() {
  // Both steps need archive_, which the base Close clears, so they come before it.
  const bool whole = archive_ == nullptr || WrittenWhole();
  if (!whole) RemoveFromArchive();
  const bool released = IOVrkUnitBase::Close();
  return whole && released;
}
