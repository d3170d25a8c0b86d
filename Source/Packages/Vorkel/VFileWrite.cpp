/*
 * Turns create, delete and set-time requests into changes of a packed archive's tables or of files
 * on disk. VFileCreateFile resolves the target and ends in CreateLooseFile or
 * CreateInPackedArchive; the latter enters the name and a record in the tables and returns the top
 * of a unit chain that takes the data. Changes to a packed archive first pass through
 * PrepareArchiveForWrite, which installs the close hook that writes the tables back. The archive's
 * data end and its writePending flag are shared state that decides where a new file goes and
 * whether one may start.
 */
#include "Packages/Vorkel/VFileWrite.h"

#include <algorithm>
#include <string>

#include "Packages/IOUnit/IOAlignUnit.h"
#include "Packages/IOUnit/IOChecksumUnit.h"
#include "Packages/IOUnit/IOFileUnit.h"
#include "Packages/IOUnit/IORangeUnit.h"
#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/IOSectorWriteUnit.h"
#include "Packages/Vorkel/IOVrkWriteFileUnit.h"
#include "Packages/Vorkel/VrkHashInsert.h"
#include "Packages/Vorkel/VrkListfile.h"
#include "Packages/Vorkel/VrkLookup.h"
#include "Packages/Vorkel/WriteArchiveChanges.h"
#include "System/File/File.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

constexpr u32 kLooseReplaceMode = 0x407;  // create or truncate
constexpr u32 kLooseNewMode = 0xC07;      // the file must not exist yet
// The open-ended window of a sectored file: its stored size is not known in advance.
constexpr u64 kOpenEndedWindow = 0xFFFFFFFF;
constexpr u32 kCacheAlignment = 16;

bool HasLineBreak(const char* name) {
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\r' || *p == '\n') return true;
  }
  return false;
}

// Brings a name to the spelling kept in the name set: "ui/a.txt" becomes "ui\a.txt". The cut
// leaves room for a terminator in a VFILE_MAX_PATH buffer.
std::string StoredName(const char* name) {
  std::string result = name;
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  if (result.size() > VFILE_MAX_PATH - 1) result.resize(VFILE_MAX_PATH - 1);
  return result;
}

// Returns false so that a caller can raise the error and leave in one statement.
bool RaiseFileInvalid() {
  VFileError::Raise(VFILE_ERROR_FILE_INVALID, "VFileCreateFile");
  return false;
}

// A version-0 archive addresses everything with 32 bits, and the write-back still has
// to fit its special files and tables behind the data.
bool FitsVersion0(const Archive* archive, u32 size, u64 dataEnd) {
  // The division allows four bytes per sector: 4,096,000 bytes in sectors of 4096 give 4000 for
  // 1000 sectors. The sum is taken in 64 bits, since in 32 it could wrap and pass the test.
  const u64 needed = static_cast<u64>(size) + dataEnd + size / (archive->sectorSize / 4) + 8 +
                     49 * static_cast<u64>(archive->records.size()) +
                     16 * static_cast<u64>(archive->hashEntries.size()) + 262 * static_cast<u64>(archive->names.size()) +
                     65536;
  return needed < (u64{1} << 32);
}

// Builds the unit chain of a new stored file over the archive's unit; null when it
// cannot be built.
IOVrkWriteFileUnit* BuildChain(Archive* archive, const char* name, u32 blockIndex, u32 size, u32 flags, u64 dataEnd,
                               bool storedRaw) {
  // The chain is built from the bottom up: window, encoder, checksums, cache, file unit. Written
  // data travel the other way, so the checksums cover the plain bytes before the encoder changes
  // them.
  IOUnitContainer container;
  container.Allocate({sizeof(IORangeUnit), sizeof(IOSectorWriteUnit), sizeof(IOMd5ChecksumUnit),
                      sizeof(IOCrc32ChecksumUnit), sizeof(IOAlignUnit), sizeof(IOVrkWriteFileUnit)});
  Archive* owner = ArchiveManager::Get().Validate(archive->Handle(), true);
  if (owner == nullptr) return nullptr;
  // The chain gets a reference of its own to the archive's unit.
  IOUnit::AddRef(archive->unit);
  const bool singleUnit = (flags & VFILE_BLOCK_SINGLE_UNIT) != 0;
  // A raw file fills its window exactly: data end 5000 and size 300 give 5000 to 5300. A
  // compressed single unit gets the same window, so its stored form may not outgrow the plain
  // size.
  const u64 windowEnd = storedRaw || singleUnit ? dataEnd + size : dataEnd + kOpenEndedWindow;
  IOUnit* chain = IORangeUnit::Create(&container, dataEnd, windowEnd, archive->unit);

  IOSectorWriteUnit* encoder = nullptr;
  if (!storedRaw) {
    chain = singleUnit ? IOSectorWriteUnit::Create(&container, archive->compression, size,
                                                   IOVrkWriteFileUnit::SetCompressedSize, &encoder, chain)
                       : IOSectorWriteUnit::Create(&container, archive->compression, size, archive->sectorSize,
                                                   IOVrkWriteFileUnit::SetCompressedSize, &encoder, chain);
  }
  IOChecksumUnit* md5 = nullptr;
  IOChecksumUnit* crc = nullptr;
  if (archive->checksumFlags & VFILE_CHECKSUM_MD5) {
    chain = IOChecksumUnit::CreateMD5(&container, size, IOVrkWriteFileUnit::StoreMD5, 0, &md5, chain);
  }
  if (archive->checksumFlags & VFILE_CHECKSUM_CRC32) {
    chain = IOChecksumUnit::CreateCRC32(&container, size, IOVrkWriteFileUnit::StoreCRC, 0, &crc, chain);
  }
  IOAlignUnit* cache = nullptr;
  if (!storedRaw) {
    // The cache line matches the piece the encoder was created for: the whole file for a single
    // unit, otherwise one sector.
    const u32 line = singleUnit ? size : archive->sectorSize;
    cache = IOAlignUnit::Create(&container, 0, line, 1, 1, 1, kCacheAlignment, 0, chain);
    chain = cache;
  }
  IOVrkWriteFileUnit* file = IOVrkWriteFileUnit::Create(&container, owner, name, blockIndex, size, storedRaw, chain);
  if (file == nullptr) return nullptr;
  // The lower units report to the file unit, which is created last, so their link to it can be set
  // only now.
  if (md5 != nullptr) md5->SetCallbackArgument(file);
  if (crc != nullptr) crc->SetCallbackArgument(file);
  if (encoder != nullptr) encoder->SetOwner(file);
  file->SetPendingUnits(cache, encoder);
  return file;
}

// Reserves the name, appends the record and builds the chain, in that order. The caller holds the
// archive lock. An existing name without VFILE_CREATE_REPLACE fails without raising an error.
bool CreateInPackedArchive(ArchiveLock& archive, const char* givenName, u32 size, u32 createFlags,
                           VFileFileHandle* out) {
  if (!(archive->openFlags & VFILE_OPEN_WRITABLE)) return RaiseFileInvalid();
  // Every new file starts at the data end, which a compressed file moves only when its
  // last sector is out.
  if (archive->writePending) return RaiseFileInvalid();
  if (!PrepareArchiveForWrite(archive.Get())) return RaiseFileInvalid();
  const std::string name = StoredName(givenName);

  u32 flags = createFlags;
  if (flags & VFILE_CREATE_REPLACE) {
    RemoveHashEntry(archive.Get(), name.c_str(), -1);
    // The remaining bits become the record's block flags, where the create option has no place.
    flags &= ~VFILE_CREATE_REPLACE;
  } else if (Vrk::FindHashEntry(archive.Get(), name.c_str(), false, nullptr) >= 0) {
    return false;
  }

  const u64 dataEnd = archive->GetDataEnd();
  if (archive->header.formatVersion == 0 && !FitsVersion0(archive.Get(), size, dataEnd)) return false;

  // An empty file has nothing to compress and is stored raw whatever the flags say.
  const bool compressed = size > 0 && (flags & Vrk::kBlockCompressionMask) != 0;
  // A single unit without any method to try would never report a stored size; it is
  // stored as it is, which a reader takes for an unchanged unit.
  const bool storedRaw = !compressed || ((flags & VFILE_BLOCK_SINGLE_UNIT) && archive->compression.empty());
  ArchiveFileRecord record{};
  record.dataPosition = dataEnd;
  record.fileSize = size;
  record.flags = flags | VFILE_BLOCK_EXISTS;
  if ((flags & VFILE_BLOCK_COMPRESSED) && !(flags & VFILE_BLOCK_SINGLE_UNIT)) {
    record.flags |= VFILE_BLOCK_SECTOR_CHECKSUMS;
  }
  // For an encoded file the stored size stays 0 here; the encoder reports it later through
  // SetCompressedSize.
  if (storedRaw) record.storedSize = size;
  // This is the index push_back will give the record below. The hash entry goes in first, so that
  // a failed insertion leaves no record behind.
  const u32 blockIndex = static_cast<u32>(archive->records.size());
  if (!InsertHashEntry(archive.Get(), name.c_str(), blockIndex)) return false;
  {
    MutexLock lock(&ArchiveManager::Get().RegistryMutex());
    archive->records.push_back(record);
    // A raw file's extent is known at once, so the next file can start behind it while this one is
    // still being written. For an encoded file writePending holds off other new files instead.
    if (storedRaw) archive->dataEnd = dataEnd + size;
  }

  IOVrkWriteFileUnit* file = BuildChain(archive.Get(), name.c_str(), blockIndex, size, record.flags, dataEnd, storedRaw);
  if (file == nullptr) {
    // Without this the name would lead to a record whose data can never be written.
    RemoveHashEntry(archive.Get(), name.c_str(), -1);
    return RaiseFileInvalid();
  }
  if (!storedRaw) archive->writePending = true;
  // Inserting does not replace an equal element, so an earlier entry for the name is erased first
  // to let the new flag take effect.
  archive->names.erase(ArchiveName{name, false});
  archive->names.insert(ArchiveName{name, true});
  *out = file;
  return true;
}

}  // namespace

// Positions here count from the start of the unit, with archiveStart included. All bits set means
// not yet known; the scan then takes the furthest end among existing records and caches it. With
// no such record the result is archiveStart + 44, which leaves room for the larger header.
u64 Archive::GetDataEnd() {
  if (dataEnd != ~u64{0}) return dataEnd;
  u64 end = archiveStart + Vrk::kHeaderSizeV1;
  for (const ArchiveFileRecord& record : records) {
    if (record.flags & VFILE_BLOCK_EXISTS) end = std::max(end, record.dataPosition + record.storedSize);
  }
  dataEnd = end;
  return end;
}

bool PrepareArchiveForWrite(Archive* archive) {
  // The close hook doubles as the mark of an archive already prepared, which makes repeated calls
  // cheap and harmless.
  if (archive->IsFolder() || archive->closeHook != nullptr) return true;
  archive->dataEnd = ~u64{0};
  // The names must be loaded before the loop below removes the entry of the listfile they come
  // from.
  Vrk::LoadListfile(archive);
  for (const char* special : {Vrk::kListfileName, Vrk::kSignatureName, Vrk::kAttributesName}) {
    RemoveHashEntry(archive, special, -1);
  }
  // Until the write-back the unit is no archive: new data go over the old tables. The
  // zeroed magic must reach the disk before any of them does.
  static const u8 kZeroMagic[4] = {};
  if (!archive->unit->Write(kZeroMagic, archive->archiveStart, sizeof kZeroMagic) || !archive->unit->Flush()) {
    // The hook is still unset at this point, so a later call tries the preparation again.
    Vrk::ReleaseListfile(archive);
    return false;
  }
  archive->closeHook = WriteArchiveChanges;
  return true;
}

// Creates the parent folder before opening the file: "data/ui/a.txt" first makes "data/ui". A
// non-null archive comes with a reference that this function takes over, on failure too.
bool CreateLooseFile(const char* diskPath, const char* name, Archive* archive, u32 createFlags, VFileFileHandle* file) {
  char folder[VFILE_MAX_PATH];
  String::Copy(folder, diskPath, sizeof folder);
  const char* separator = Path::FindLastSeparator(folder, sizeof folder);
  // A separator at the very start has no folder name before it, so there is nothing to create.
  if (separator != nullptr && separator != folder) {
    folder[separator - folder] = '\0';
    File::CreateDirectory(folder, true);
  }
  const u32 mode = (createFlags & VFILE_CREATE_REPLACE) ? kLooseReplaceMode : kLooseNewMode;
  IOUnit* unit = IOFileUnit::Create(nullptr, diskPath, mode);
  IOVrkLooseFileUnit* loose = unit != nullptr ? IOVrkLooseFileUnit::Create(nullptr, archive, name, diskPath, unit)
                                              : nullptr;
  if (loose == nullptr) {
    // With no disk file the loose unit was never attempted, so the archive reference has no other
    // taker.
    if (unit == nullptr && archive != nullptr) archive->Release();
    VFileError::SetLast(VFILE_ERROR_FILE_INVALID);
    return false;
  }
  *file = loose;
  return true;
}

// Once the file pointer is known to be valid, it holds null after every failure. A view is
// resolved to its parent before the choice between folder and packed archive, since the parent can
// be either.
bool VFileCreateFile(VFileArchiveHandle handle, const char* name, u32 size, u32 createFlags, VFileFileHandle* file) {
  if (file != nullptr) *file = nullptr;
  if (file == nullptr || name == nullptr || HasLineBreak(name)) return false;
  // The lock may come out empty. That matters only after the on-disk branch, which works without
  // an archive.
  ArchiveLock archive(handle);

  if (createFlags & VFILE_CREATE_ON_DISK) {
    char diskPath[VFILE_MAX_PATH];
    // A rooted path is used as it stands; a relative one must stay inside the base path it is
    // joined to.
    if (File::GetRootLength(name) != 0) {
      String::Copy(diskPath, name, sizeof diskPath);
    } else if (!Vrk::StaysInFolder(name) ||
               !ArchiveManager::Get().MakeBasePathName(name, diskPath, sizeof diskPath)) {
      VFileError::SetLast(VFILE_ERROR_FILE_INVALID);
      return false;
    }
    return CreateLooseFile(diskPath, name, nullptr, createFlags, file);
  }

  if (!archive) return RaiseFileInvalid();
  std::string fullName = name;
  if (archive->IsView()) {
    // The prefix has to be read before Retarget, after which the lock refers to the parent.
    fullName = archive->prefix + fullName;
    if (!archive.Retarget(archive->parent)) return RaiseFileInvalid();
  }
  if (archive->IsFolder()) {
    const std::string diskPath = archive->prefix + fullName;
    if (diskPath.size() >= VFILE_MAX_PATH || !Vrk::StaysInFolder(fullName.c_str())) {
      VFileError::SetLast(VFILE_ERROR_FILE_INVALID);
      return false;
    }
    Archive* owner = ArchiveManager::Get().Validate(archive->Handle(), true);
    return owner != nullptr && CreateLooseFile(diskPath.c_str(), fullName.c_str(), owner, createFlags, file);
  }
  return CreateInPackedArchive(archive, fullName.c_str(), size, createFlags, file);
}

// A marker is an ordinary file of size 0 with a flag set on it. Since no bytes are due, it can be
// released at once.
bool VFileCreateDeleteMarker(VFileArchiveHandle handle, const char* name) {
  bool packed = false;
  VFileHasArchiveIOUnit(handle, &packed);
  if (!packed) return false;
  VFileFileHandle file = nullptr;
  if (!VFileCreateFile(handle, name, 0, 0, &file)) return false;
  IOVrkUnitInterface* unit = IOVrkUnitInterface::FromHandle(file);
  const bool marked = unit != nullptr && unit->MarkDeleteMarker();
  // Released before the results are combined, so the handle is given up even when marking failed.
  const bool released = IOUnit::Release(file);
  return marked && released;
}

bool VFileSetFileTime(VFileFileHandle file, u64 time) {
  IOVrkUnitInterface* unit = IOVrkUnitInterface::FromHandle(file);
  // A dynamic_cast of null gives null, so one test covers both a bad handle and a unit that is no
  // stored file.
  auto* stored = dynamic_cast<IOVrkFileUnit*>(unit);
  if (stored == nullptr || stored->GetArchive() == nullptr) return false;
  bool packed = false;
  VFileHasArchiveIOUnit(stored->GetArchive()->Handle(), &packed);
  if (!packed) return false;
  ArchiveLock archive(stored->GetArchive()->Handle());
  if (!archive) return false;
  if (!(archive->openFlags & VFILE_OPEN_WRITABLE) || !PrepareArchiveForWrite(archive.Get())) {
    VFileError::SetLast(VFILE_ERROR_OPERATION_FAILED);
    return false;
  }
  TableChangeLock tables(archive.Get());
  // The index is checked under the table lock, so the record list cannot change between the check
  // and the write.
  if (stored->BlockIndex() >= archive->records.size()) return false;
  archive->records[stored->BlockIndex()].fileTime = time;
  return true;
}

// Looks the name up first, then deletes according to where it was found. A null handle is accepted
// only for a disk-only search.
u32 VFileDeleteFile(VFileArchiveHandle handle, const char* name, u32 findFlags) {
  if ((handle == nullptr && !(findFlags & VFILE_FIND_DISK_ONLY)) || (findFlags & VFILE_FIND_DISK_BASENAME) ||
      name == nullptr) {
    VFileError::SetLast(VFILE_ERROR_INVALID_PARAMETER);
    return 0;
  }
  VFileArchiveHandle found = nullptr;
  Archive* holder = nullptr;
  char diskPath[VFILE_MAX_PATH] = {};
  const u32 where = Vrk::FindFile(handle, name, findFlags, &found, &holder, nullptr, nullptr, diskPath);
  u32 result = 0;
  if (where == VFILE_FOUND_NONE || where == VFILE_FOUND_DELETE_MARKER) {
    VFileError::SetLast(VFILE_ERROR_FILE_NOT_FOUND);
  } else if (where == VFILE_FOUND_IN_ARCHIVE) {
    std::string fullName = name;
    Archive* searched = ArchiveManager::Get().Validate(found, false);
    // The lookup may have matched through a view, whose entries stand in the holder's table under
    // the prefixed name.
    if (searched != nullptr && searched->IsView()) fullName = searched->prefix + fullName;
    ArchiveLock archive(holder->Handle());
    const bool writable =
        archive && (archive->openFlags & VFILE_OPEN_WRITABLE) && PrepareArchiveForWrite(archive.Get());
    // The tables may have changed since the lookup let go of the registry mutex: the
    // entry is found again under the lock that removes it.
    bool deleteMarker = false;
    const i32 hashIndex = writable ? Vrk::FindHashEntry(archive.Get(), fullName.c_str(), true, &deleteMarker) : -1;
    // Tested before the index, so a read-only archive reports a failed operation and not a missing
    // file.
    if (!writable) {
      VFileError::SetLast(VFILE_ERROR_OPERATION_FAILED);
    } else if (hashIndex < 0 || deleteMarker) {
      VFileError::SetLast(VFILE_ERROR_FILE_NOT_FOUND);
    } else if (RemoveHashEntry(archive.Get(), fullName.c_str(), hashIndex)) {
      result = 1;
    } else {
      VFileError::SetLast(VFILE_ERROR_OPERATION_FAILED);
    }
  } else if (where == VFILE_FOUND_IN_FOLDER || where == VFILE_FOUND_ON_DISK) {
    if (File::Delete(diskPath)) {
      result = 2;
    } else {
      VFileError::SetLast(VFILE_ERROR_OPERATION_FAILED);
    }
  }
  // The lookup's reference to the holder is given back on every path, after the lock above has
  // left its scope.
  if (holder != nullptr) holder->Release();
  return result;
}
