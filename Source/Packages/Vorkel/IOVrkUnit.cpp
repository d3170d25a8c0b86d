/*
 * Answers questions about an open file and passes its reads and writes to the unit chain below. A
 * file object holds one archive reference, taken over at construction and given back in Close. The
 * getters for packed files go through Record, which copies the block record out under the
 * archive's mutex, so they see later changes to it. Loose disk files have no record: their size
 * comes from the inner unit and the other values are fixed.
 */
#include "Packages/Vorkel/IOVrkUnit.h"

#include <cstring>

#include "Packages/Vorkel/VrkConstants.h"
#include "System/String/String.h"

IOVrkUnitInterface* IOVrkUnitInterface::FromHandle(VFileFileHandle file) {
  // The type code is checked first, since the static_cast itself would accept a unit of another
  // type.
  if (file == nullptr || file->GetType() != kIOVrkUnitType) return nullptr;
  return static_cast<IOVrkUnitInterface*>(file);
}

IOVrkUnitBase::IOVrkUnitBase(u8 owned, IOUnit* inner, Archive* archive, const char* name)
    : IOVrkUnitInterface(owned, inner), archive_(archive), name_(VFILE_MAX_PATH) {
  String::Copy(name_.Data(), name != nullptr ? name : "", VFILE_MAX_PATH);
}

bool IOVrkUnitBase::Close() {
  Archive* archive = archive_;
  // Cleared before the release, so that a second Close finds null and succeeds instead of giving
  // the reference back twice.
  archive_ = nullptr;
  return archive == nullptr || archive->Release();
}

IOVrkFileUnit* IOVrkFileUnit::Create(IOUnitContainer* container, Archive* archive, const char* name, u32 blockIndex,
                                     Access access, IOUnit* inner) {
  IOVrkFileUnit* unit =
      inner != nullptr ? IOUnitMemory::Construct<IOVrkFileUnit>(container, inner, archive, name, blockIndex, access)
                       : nullptr;
  // The archive reference was handed over with the call, so a failed creation gives it back here
  // and the caller must not.
  if (unit == nullptr && archive != nullptr) archive->Release();
  return unit;
}

bool IOVrkFileUnit::Record(ArchiveFileRecord* out) {
  MutexLock lock(&archive_->mutex);
  // Checked under the lock on each call, because the tables may have changed since the file was
  // opened.
  if (blockIndex_ >= archive_->records.size()) return false;
  *out = archive_->records[blockIndex_];
  return true;
}

bool IOVrkFileUnit::Read(void* buffer, u64 offset, u32 count, u32* bytesRead) {
  if (bytesRead != nullptr) *bytesRead = 0;
  if (access_ != Access::kReadOnly) return false;
  const bool read = IOUnit::Read(buffer, offset, count, bytesRead);
  // The flag is looked at after the inner read, because that very read may run CheckContentCrc and
  // set it.
  return read && !contentDamaged_;
}

bool IOVrkFileUnit::CheckContentCrc(void* file, u64 crc) {
  auto* unit = static_cast<IOVrkFileUnit*>(file);
  if (static_cast<u32>(crc) == unit->expectedCrc_) return true;
  unit->contentDamaged_ = true;
  return false;
}

bool IOVrkFileUnit::Write(const void* buffer, u64 offset, u32 count) {
  if (access_ != Access::kWriteOnly) return false;
  return IOUnit::Write(buffer, offset, count);
}

bool IOVrkFileUnit::GetSize(u64* size) {
  ArchiveFileRecord record;
  if (!Record(&record)) return false;
  *size = record.fileSize;
  return true;
}

bool IOVrkFileUnit::SetSize(u64) { return false; }

u32 IOVrkFileUnit::GetFileCompressedSize() {
  ArchiveFileRecord record;
  // 0xFFFFFFFF marks a missing record, which leaves 0 free as a real stored size.
  return Record(&record) ? record.storedSize : 0xFFFFFFFF;
}

u64 IOVrkFileUnit::GetFileOffset() {
  ArchiveFileRecord record;
  return Record(&record) ? record.dataPosition : 0;
}

u64 IOVrkFileUnit::GetFileTime() {
  ArchiveFileRecord record;
  return Record(&record) ? record.fileTime : 0;
}

u32 IOVrkFileUnit::GetFileCRC() {
  ArchiveFileRecord record;
  return Record(&record) ? record.crc : 0;
}

void IOVrkFileUnit::GetFileMD5(u8 digest[16]) {
  ArchiveFileRecord record;
  if (Record(&record)) {
    std::memcpy(digest, record.md5, sizeof record.md5);
  } else {
    std::memset(digest, 0, 16);
  }
}

u8 IOVrkFileUnit::GetFileRecordFlag() {
  ArchiveFileRecord record;
  return Record(&record) ? record.recordFlag : 0;
}

u32 IOVrkFileUnit::GetFileFlags() {
  ArchiveFileRecord record;
  return Record(&record) ? record.flags : 0;
}

bool IOVrkFileUnit::MarkDeleteMarker() {
  TableChangeLock lock(archive_);
  if (blockIndex_ >= archive_->records.size()) return false;
  // Set in the table itself; on the copy that Record gives, the flag would be lost.
  archive_->records[blockIndex_].flags |= VFILE_BLOCK_DELETE_MARKER;
  return true;
}

bool IOVrkFileUnit::IsEncrypted() { return (GetFileFlags() & Vrk::kBlockCipherMask) != 0; }

IOVrkLooseFileUnit::IOVrkLooseFileUnit(u8 owned, IOUnit* inner, Archive* archive, const char* name,
                                       const char* diskPath)
    : IOVrkUnitBase(owned, inner, archive, name), diskPath_(VFILE_MAX_PATH) {
  String::Copy(diskPath_.Data(), diskPath != nullptr ? diskPath : "", VFILE_MAX_PATH);
}

IOVrkLooseFileUnit* IOVrkLooseFileUnit::Create(IOUnitContainer* container, Archive* archive, const char* name,
                                               const char* diskPath, IOUnit* inner) {
  IOVrkLooseFileUnit* unit =
      inner != nullptr ? IOUnitMemory::Construct<IOVrkLooseFileUnit>(container, inner, archive, name, diskPath)
                       : nullptr;
  if (unit == nullptr && archive != nullptr) archive->Release();
  return unit;
}

u32 IOVrkLooseFileUnit::GetFileCompressedSize() {
  u64 size = 0;
  // Larger sizes would collide with the failure value or be cut: 0x100000005 would come out as 5.
  if (inner_ == nullptr || !inner_->GetSize(&size) || size > 0xFFFFFFFEull) return 0xFFFFFFFF;
  return static_cast<u32>(size);
}

void IOVrkLooseFileUnit::GetFileMD5(u8 digest[16]) { std::memset(digest, 0, 16); }
