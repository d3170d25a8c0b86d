/*
 * Turns the result of a file lookup into an open file handle. VFileOpenFileEx runs the lookup,
 * then sends a loose file to OpenLooseFile and an archived one to OpenStoredFile, which stacks
 * units from the byte window up to the file object. Both OpenStoredFile and ReadSpecialFile get
 * the lower part of that stack from OpenStoredData. ReadSpecialFile serves LoadAttributes, which
 * runs while Archive::LoadTables still holds the registry mutex. The lookup's archive reference
 * has to be released or passed on to the file object.
 */
#include "Packages/Vorkel/VrkOpenFile.h"

#include <cstdio>

#include "Packages/IOUnit/IOAlignUnit.h"
#include "Packages/IOUnit/IOChecksumUnit.h"
#include "Packages/IOUnit/IOFileUnit.h"
#include "Packages/IOUnit/IOLockUnit.h"
#include "Packages/IOUnit/IORangeUnit.h"
#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/IOSectorReadUnit.h"
#include "Packages/Vorkel/IOVrkUnit.h"
#include "Packages/Vorkel/VrkCrypt.h"
#include "Packages/Vorkel/VrkLookup.h"
#include "Packages/Vorkel/VrkTables.h"
#include "System/Log/Log.h"

namespace Vrk {

constexpr const char* kProfilingLog = "Logs/Profiling_File_VFileOpenFileEx.log";
// Line buffers of the alignment unit start at this alignment.
constexpr u32 kLineAlignment = 64;

namespace {

// Raw means that none of the kBlockNeedsSectorReader bits is set, so the stored bytes are the
// content and the window alone can serve them.
bool IsRaw(u32 flags) { return (flags & kBlockNeedsSectorReader) == 0; }
bool IsSingleUnit(u32 flags) { return (flags & VFILE_BLOCK_SINGLE_UNIT) != 0; }

}  // namespace

IOUnit* OpenStoredData(IOUnitContainer* container, Archive* archive, const ArchiveFileRecord& record,
                       u32 blockIndex, const char* name) {
  // A raw window is cut to fileSize, so a record with storedSize 100 and fileSize 120 would expose
  // 20 bytes that belong to something else. The test comes before AddRef, so that this failure
  // leaves no reference to undo.
  if (IsRaw(record.flags) && record.storedSize != record.fileSize) {
    VFileError::SetLast(VFILE_ERROR_FILE_INVALID);
    return nullptr;
  }
  IOUnit::AddRef(archive->unit);
  const u64 start = record.dataPosition;
  if (IsRaw(record.flags)) return IORangeUnit::Create(container, start, start + record.fileSize, archive->unit);

  IOUnit* stored = IORangeUnit::Create(container, start, start + record.storedSize, archive->unit);
  // dataPosition is absolute in the unit, but the key depends on the offset inside the archive:
  // with archiveStart 0x200 and data at 0x1200, FileKey gets 0x1000.
  const u32 key = (record.flags & kBlockCipherMask) != 0
                      ? FileKey(name, record.flags, record.dataPosition - archive->archiveStart, record.fileSize)
                      : 0;
  // A single unit is not divided into sectors, so this form of Create takes no sector size.
  if (IsSingleUnit(record.flags)) {
    return IOSectorReadUnit::Create(container, record.fileSize, record.storedSize, record.flags, key, nullptr,
                                    blockIndex, stored);
  }
  return IOSectorReadUnit::Create(container, record.fileSize, record.storedSize, archive->sectorSize, record.flags,
                                  key, nullptr, blockIndex, stored);
}

bool ReadSpecialFile(Archive* archive, const char* name, u32 limit, ByteBuffer* out) {
  // Goes through FindHashEntry, which calls LoadTables again. During LoadAttributes that inner
  // call finds tablesLoaded already set and returns at once.
  const i32 index = FindHashEntry(archive, name, true, nullptr);
  if (index < 0) return false;
  const ArchiveFileRecord record = archive->records[archive->hashEntries[index].blockIndex];
  // The size is tested before the buffer is resized, so the size claimed by a record cannot make
  // the allocation exceed limit.
  if ((record.flags & VFILE_BLOCK_EXISTS) == 0 || (record.flags & VFILE_BLOCK_DELETE_MARKER) != 0 ||
      record.fileSize > limit) {
    return false;
  }
  IOUnitContainer container;
  container.Allocate({sizeof(IORangeUnit), sizeof(IOSectorReadUnit)});
  IOUnit* unit = OpenStoredData(&container, archive, record, archive->hashEntries[index].blockIndex, name);
  if (unit == nullptr) return false;
  out->Resize(record.fileSize);
  // An empty file counts as read without a call to Read.
  const bool read = record.fileSize == 0 || unit->Read(out->Data(), 0, record.fileSize, nullptr);
  IOUnit::Release(unit);
  return read;
}

void LoadAttributes(Archive* archive) {
  // The largest size that ApplyAttributes accepts, computed in 64 bits because the product can
  // pass 32 bits; it is clamped below to fit ReadSpecialFile's u32 parameter.
  const u64 limit = kAttributesHeaderSize + u64{kAttributesMaxPerBlock} * archive->records.size();
  ByteBuffer bytes;
  if (!ReadSpecialFile(archive, kAttributesName, limit > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<u32>(limit),
                       &bytes) ||
      !ApplyAttributes(bytes.Data(), bytes.Size(), &archive->records)) {
    std::fprintf(stderr, "Unable to read extra attributes: \"%s\"\n", archive->name);
  }
}

}  // namespace Vrk

namespace {

u32 OpenLooseFile(Archive* folder, const char* name, const char* diskPath, u32 flags, VFileFileHandle* file) {
  // The two modes differ only in bit 0x2, which is added for VFILE_OPEN_DISK_WRITABLE.
  const u32 mode = (flags & VFILE_OPEN_DISK_WRITABLE) ? 0x1007 : 0x1005;
  IOUnit* inner = IOFileUnit::Create(nullptr, diskPath, mode);
  IOVrkLooseFileUnit* unit = IOVrkLooseFileUnit::Create(nullptr, folder, name, diskPath, inner);
  if (unit == nullptr) {
    VFileError::SetLast(VFILE_ERROR_OPERATION_FAILED);
    return 0;
  }
  *file = unit;
  // The result tells the kinds of file apart: 2 for a loose file, 1 for one stored in an archive,
  // 0 for failure.
  return 2;
}

u32 OpenStoredFile(Archive* archive, const char* name, u32 blockIndex, VFileFileHandle* file) {
  // A copy, not a pointer into archive->records, because that vector can be swapped once the lock
  // is gone; the rest of the function works on this snapshot.
  ArchiveFileRecord record;
  {
    // Tables change only under the registry mutex.
    MutexLock lock(&ArchiveManager::Get().RegistryMutex());
    const bool present = blockIndex < archive->records.size();
    if (present) record = archive->records[blockIndex];
    if (!present || (record.flags & VFILE_BLOCK_EXISTS) == 0) {
      VFileError::SetLast(VFILE_ERROR_FILE_INVALID);
      archive->Release();
      return 0;
    }
  }

  IOUnitContainer container;
  container.Allocate({sizeof(IORangeUnit), sizeof(IOSectorReadUnit), sizeof(IOCrc32ChecksumUnit),
                      sizeof(IOAlignUnit), sizeof(IOOwnLockUnit), sizeof(IOVrkFileUnit)});
  const bool raw = (record.flags & Vrk::kBlockNeedsSectorReader) == 0;
  // Repeats the test in OpenStoredData so that the archive can be released here. After it,
  // OpenStoredData cannot fail on the sizes.
  if (raw && record.storedSize != record.fileSize) {
    VFileError::SetLast(VFILE_ERROR_FILE_INVALID);
    archive->Release();
    return 0;
  }
  // A single unit is decoded into one aligned line of its whole size, which one
  // allocation must hold; a claim beyond that would stop the program at the first read.
  if (!raw && (record.flags & VFILE_BLOCK_SINGLE_UNIT) != 0 &&
      record.fileSize > 0xFFFFFFFFu - (Vrk::kLineAlignment - 1)) {
    // With an alignment of 64 the largest size let through is 0xFFFFFFC0, to which 63 can still be
    // added without wrapping.
    VFileError::SetLast(VFILE_ERROR_FILE_INVALID);
    archive->Release();
    return 0;
  }
  IOUnit* unit = Vrk::OpenStoredData(&container, archive, record, blockIndex, name);
  const bool sectored = !raw && (record.flags & VFILE_BLOCK_SINGLE_UNIT) == 0;
  // Files with sector checksums are checked sector by sector instead.
  const bool checkCrc = record.crc != 0 && !(sectored && (record.flags & VFILE_BLOCK_SECTOR_CHECKSUMS) != 0);
  // The checksum unit goes above the decoder, so it sees the decoded content. A recorded CRC of 0
  // counts as no CRC at all.
  IOChecksumUnit* crcUnit = nullptr;
  if (checkCrc) {
    unit = IOChecksumUnit::CreateCRC32(&container, record.fileSize, IOVrkFileUnit::CheckContentCrc, 0, &crcUnit, unit);
  }
  if (!raw) {
    // One line is the smallest piece the decoder produces: a sector, or the whole file for a
    // single unit. With 4096-byte sectors a file of 10000 bytes takes three lines, the last
    // holding 1808 bytes.
    const u32 line = sectored ? archive->sectorSize : record.fileSize;
    unit = IOAlignUnit::Create(&container, 0, line, 1, 1, 1, Vrk::kLineAlignment, 1, unit);
  }
  unit = IOOwnLockUnit::Create(&container, unit);
  IOVrkFileUnit* object =
      IOVrkFileUnit::Create(&container, archive, name, blockIndex, IOVrkFileUnit::Access::kReadOnly, unit);
  if (object == nullptr) {
    VFileError::SetLast(VFILE_ERROR_OPERATION_FAILED);
    return 0;
  }
  object->ExpectContentCrc(record.crc);
  // The checksum unit was created with 0 as its callback argument because the file object did not
  // exist yet; the argument has to be set before the first read reaches CheckContentCrc.
  if (crcUnit != nullptr) crcUnit->SetCallbackArgument(object);
  *file = object;
  return 1;
}

}  // namespace

u32 VFileOpenFileEx(VFileArchiveHandle handle, const char* name, u32 flags, VFileFileHandle* file) {
  // Cleared first, so that a failure on a later path leaves the caller with a null handle.
  if (file != nullptr) *file = nullptr;
  Archive* archive = nullptr;
  u32 blockIndex = 0;
  char diskPath[VFILE_MAX_PATH];
  const u32 found = Vrk::FindFile(handle, name, flags, nullptr, &archive, &blockIndex, nullptr, diskPath);
  Log::Write(Log::kTypeProfiling, Vrk::kProfilingLog, "%s\n", name != nullptr ? name : "");

  // Tested only after the lookup, so a null file still gets its name logged, and the reference
  // gained by the lookup has to be given back here.
  if (file == nullptr) {
    if (archive != nullptr) archive->Release();
    VFileError::SetLast(VFILE_ERROR_INVALID_PARAMETER);
    return 0;
  }
  u32 result = 0;
  switch (found) {
    case VFILE_FOUND_NONE:
    case VFILE_FOUND_DELETE_MARKER:
      VFileError::SetLast(VFILE_ERROR_FILE_NOT_FOUND);
      return 0;
    case VFILE_FOUND_IN_FOLDER:
    case VFILE_FOUND_ON_DISK:
      // The file object takes over the lookup's reference to the folder archive.
      result = OpenLooseFile(archive, name, diskPath, flags, file);
      break;
    case VFILE_FOUND_IN_ARCHIVE:
      result = OpenStoredFile(archive, name, blockIndex, file);
      break;
    default:
      if (archive != nullptr) archive->Release();
      VFileError::SetLast(VFILE_ERROR_OPERATION_FAILED);
      return 0;
  }
  // The hook runs only for a successful open, when *file is already set.
  if (result != 0) {
    OpenFileHook hook = nullptr;
    void* argument = nullptr;
    ArchiveManager::Get().GetOpenFileHook(&hook, &argument);
    if (hook != nullptr) hook(name, argument);
  }
  return result;
}
