// The archive-level functions of the interface: opening, creating, viewing and closing
// archives, and their properties.
#include "Packages/Vorkel/VFile.h"

#include "Packages/IOUnit/IOFileUnit.h"
#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/IOVrkUnit.h"
#include "Packages/Vorkel/VrkHeaderSearch.h"
#include "Packages/Vorkel/VrkLookup.h"
#include "Packages/Vorkel/WriteArchiveChanges.h"
#include "System/Error/Error.h"
#include "System/File/File.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

// The compression list that an opened or created archive starts with, until
// VFileSetCompressionMethods replaces it.
constexpr VFileCompressionEntry kDefaultCompression = {0x02, 0};
constexpr u32 kCreatedHashEntries = 65536;

// Called before the arguments are checked, so that the caller's handle is null after a failed call
// and not left over from an earlier one.
void ClearHandle(VFileArchiveHandle* archive) {
  if (archive != nullptr) *archive = nullptr;
}

// A half-built archive goes through the ordinary last release, which also gives back
// its unit and takes it out of the registry when it got there.
void Discard(Archive* archive) { archive->CloseHandle(); }

// '\' separators, at most 259 characters including a trailing '\' (none for an empty path).
std::string MakePrefix(const char* path) {
  std::string prefix = path != nullptr ? path : "";
  for (char& c : prefix) {
    if (c == '/') c = '\\';
  }
  const size_t limit = VFILE_MAX_PATH - 1;
  if (prefix.empty()) return prefix;
  if (prefix.back() != '\\') {
    // One character is kept free for the '\': with the limit of 259, a path of 300 characters is
    // cut to 258 and ends up at 259.
    if (prefix.size() > limit - 1) prefix.resize(limit - 1);
    prefix += '\\';
  } else if (prefix.size() > limit) {
    // The cut removes the trailing '\' as well, so it is put back. A path of exactly 259
    // characters that ends in '\' stays whole.
    prefix.resize(limit - 1);
    prefix += '\\';
  }
  return prefix;
}

bool OpenFolderArchive(const char* path, i32 priority, u32 openFlags, VFileArchiveHandle* out) {
  // No unit is set for a folder archive; VFileHasArchiveIOUnit and VFileFlushArchive go by that
  // null.
  Archive* archive = NewArchive(priority, openFlags, nullptr);
  archive->prefix = MakePrefix(path);
  ArchiveManager::Get().Register(archive);
  *out = archive->Handle();
  return true;
}

void ReportNotArchive(Vrk::SearchResult result, const char* name) {
  if (result == Vrk::SearchResult::kReadFailed && VFileError::StackHoldsCategory(Error::kCategoryHttp)) {
    // The 64 extra bytes have room for the 27 characters of fixed text beside a name of full
    // length.
    char text[VFILE_MAX_PATH + 64];
    String::Format(text, sizeof text, "OpenArchive - HTTP error - %s", name);
    VFileError::Push(VFILE_ERROR_NOT_ARCHIVE, text);
    return;
  }
  VFileError::Raise(VFILE_ERROR_NOT_ARCHIVE, "OpenArchive", name);
}

}  // namespace

bool VFileSetBasePath(const char* path) { return ArchiveManager::Get().SetBasePath(path); }

bool VFileOpenArchive(const char* path, i32 priority, u32 openFlags, VFileArchiveHandle* archive) {
  ClearHandle(archive);
  if (archive == nullptr || path == nullptr) return false;
  char resolved[VFILE_MAX_PATH];
  // The path is tried as given first. A missing one is looked for below the base path, unless it
  // has a root and so cannot be joined to another folder.
  u32 type = File::GetFileType(path);
  if (type != File::kTypeMissing) {
    String::Copy(resolved, path, sizeof resolved);
  } else if (File::GetRootLength(path) != 0) {
    VFileError::Raise(VFILE_ERROR_FILE_NOT_FOUND, "VFileOpenArchive", path);
    return false;
  } else {
    if (!ArchiveManager::Get().MakeBasePathName(path, resolved, sizeof resolved)) {
      VFileError::Raise(VFILE_ERROR_FILE_NOT_FOUND, "VFileOpenArchive", path);
      return false;
    }
    type = File::GetFileType(resolved);
    if (type == File::kTypeMissing) {
      VFileError::Raise(VFILE_ERROR_FILE_NOT_FOUND, "VFileOpenArchive", resolved);
      return false;
    }
  }

  if (type == File::kTypeDirectory) return OpenFolderArchive(resolved, priority, openFlags, archive);
  if (type == File::kTypeFile) {
    // A FIFO or device where the archive should be is refused at once, never waited on.
    const u32 mode = ((openFlags & VFILE_OPEN_WRITABLE) ? 0x1007 : 0x1005) | File::kOpenPlainFileOnly;
    IOUnit* unit = IOFileUnit::Create(nullptr, resolved, mode);
    if (unit == nullptr) {
      if (File::GetLastError() == Error::kFilePathNotFound) {
        VFileError::Raise(VFILE_ERROR_NOT_ARCHIVE, "OpenArchive", resolved);
      } else {
        VFileError::Raise(VFILE_ERROR_FILE_NOT_FOUND, "VFileOpenArchive", resolved);
      }
      return false;
    }
    const bool opened = VFileOpenArchiveIOUnit(unit, resolved, priority, openFlags, archive);
    // VFileOpenArchiveIOUnit takes a reference of its own, so the one from Create is given back
    // whether the open succeeded or not.
    IOUnit::Release(unit);
    return opened;
  }
  VFileError::Raise(VFILE_ERROR_FILE_NOT_FOUND, "VFileOpenArchive", resolved);
  return false;
}

bool VFileOpenArchiveIOUnit(IOUnit* unit, const char* name, i32 priority, u32 openFlags,
                            VFileArchiveHandle* archive) {
  ClearHandle(archive);
  if (archive == nullptr || unit == nullptr) return false;
  // This reference belongs to the new archive, and Discard gives it back when the open fails. The
  // caller keeps its own in both cases.
  IOUnit::AddRef(unit);
  Archive* opened = NewArchive(priority, openFlags, name);
  opened->unit = unit;

  Vrk::LocatedArchive found;
  const Vrk::SearchResult result =
      Vrk::LocateHeader(unit, opened->archiveStart, (openFlags & VFILE_OPEN_HEADER_AT_START) != 0, &found);
  if (result != Vrk::SearchResult::kFound) {
    if (result != Vrk::SearchResult::kSizeFailed) ReportNotArchive(result, opened->name);
    Discard(opened);
    return false;
  }

  opened->header = found.header;
  opened->archiveStart = found.archiveStart;
  opened->archiveEnd = found.archiveEnd;
  opened->userDataPosition = found.userDataPosition;
  opened->userDataSize = found.userDataSize;
  // Each step of the shift doubles the size: a shift of 3 gives eight times the base size.
  opened->sectorSize = Vrk::kBaseSectorSize << found.header.sectorShift;
  opened->checksumFlags = VFILE_CHECKSUM_CRC32;
  opened->compression.assign(1, kDefaultCompression);
  // Registered after the header was found and the fields were set, so that an open that fails on
  // the header does not get into the registry.
  ArchiveManager::Get().Register(opened);
  *archive = opened->Handle();
  return true;
}

bool VFileCreateArchiveIOUnit(IOUnit* unit, const char* name, i32 priority, u32 userDataSize,
                              VFileArchiveHandle* archive) {
  ClearHandle(archive);
  if (archive == nullptr || unit == nullptr) return false;
  IOUnit::AddRef(unit);
  Archive* created = NewArchive(priority, VFILE_OPEN_WRITABLE, name);
  created->unit = unit;
  ArchiveManager::Get().Register(created);

  created->header.headerSize = Vrk::kHeaderSizeV1;
  created->header.formatVersion = 1;
  created->header.sectorShift = Vrk::kDefaultSectorShift;
  created->sectorSize = Vrk::kBaseSectorSize << Vrk::kDefaultSectorShift;
  created->checksumFlags = VFILE_CHECKSUM_CRC32;
  created->compression.assign(1, kDefaultCompression);
  // A new archive holds no names yet, so its list of names is complete from the start.
  created->listfileComplete = true;
  created->listfileUsers = 1;
  // The changes are written by this hook when the archive is released, so a failure to write them
  // shows up as a false result of that release.
  created->closeHook = WriteArchiveChanges;
  // All ones stands for no position; IOVrkWriteFileUnit::SetCompressedSize leaves it as it is.
  created->dataEnd = ~u64{0};

  // User data comes before the archive, behind a small header of its own. If both together take
  // 513 bytes, the archive starts at 1024; if they take 512, it starts at 512.
  if (userDataSize > 0) {
    // The archive starts on the first 512-byte boundary after the user data.
    const u64 start = (u64{userDataSize} + Vrk::kUserDataHeaderSize + Vrk::kHeaderGrid - 1) & ~u64{Vrk::kHeaderGrid - 1};
    u8 bytes[Vrk::kUserDataHeaderSize];
    // The distance to the header must fit its 32-bit field.
    const bool fits = start <= 0xFFFFFFFFull;
    // The sum is made in 64 bits so that this test can see an overflow: a user data size of
    // 0xFFFFFFF0 rounds up to at least 0x100000000 and is refused.
    if (fits) Vrk::EncodeUserDataHeader({userDataSize, static_cast<u32>(start)}, bytes);
    if (!fits || !unit->Write(bytes, 0, sizeof bytes)) {
      Discard(created);
      return false;
    }
    created->userDataPosition = Vrk::kUserDataHeaderSize;
    created->userDataSize = userDataSize;
    created->archiveStart = start;
  }
  // Until files are added the archive spans just its header, counted from where the user data left
  // its start.
  created->archiveEnd = created->archiveStart + Vrk::kHeaderSizeV1;
  created->ResetTables(kCreatedHashEntries);
  *archive = created->Handle();
  return true;
}

bool VFileOpenArchiveView(VFileArchiveHandle parent, const char* subPath, i32 priority, VFileArchiveHandle* archive) {
  ClearHandle(archive);
  if (archive == nullptr) return false;
  ArchiveLock source(parent, false);
  if (!source) return false;

  if (source->IsFolder() || source->IsView()) {
    // A view of a folder archive is the folder below it, which must stay inside it.
    if (source->IsFolder() && !Vrk::StaysInFolder(subPath != nullptr ? subPath : "")) {
      VFileError::Raise(VFILE_ERROR_BAD_PATHNAME, "VFileOpenArchiveView", subPath);
      return false;
    }
    char joined[VFILE_MAX_PATH];
    Path::Join(joined, sizeof joined, source->prefix.c_str(), subPath);
    // Opened by its joined path as an archive of its own, with no parent that it would have to
    // release.
    if (source->IsFolder()) return VFileOpenArchive(joined, priority, source->openFlags, archive);
    // A view of a view is made on the packed archive behind it, so views do not nest: "b" below a
    // view with prefix "a\" becomes "a\b" on the parent.
    return VFileOpenArchiveView(source->parent, joined, priority, archive);
  }

  Archive* view = NewArchive(priority, source->openFlags, source->name);
  IOUnit::AddRef(source->unit);
  // The view reads through the same unit as its parent and holds its own reference to it.
  view->unit = source->unit;
  // Kept as a handle, which VFileCloseArchive looks up again to give back the reference taken
  // below.
  view->parent = parent;
  view->prefix = MakePrefix(subPath);
  view->header = source->header;
  view->sectorSize = source->sectorSize;
  view->archiveStart = source->archiveStart;
  view->archiveEnd = source->archiveEnd;
  ArchiveManager& manager = ArchiveManager::Get();
  {
    MutexLock lock(&manager.RegistryMutex());
    // The view's hold on its parent, which keeps the parent's object alive while the view is open.
    // It is taken under the same registry lock as the registration, so that no other holder of
    // that lock sees one without the other.
    source->references.fetch_add(1, std::memory_order_acq_rel);
    manager.Register(view);
  }
  *archive = view->Handle();
  return true;
}

bool VFileCloseArchive(VFileArchiveHandle handle) {
  ArchiveManager& manager = ArchiveManager::Get();
  // Passing true takes a reference, which keeps the object alive beyond CloseHandle; both ways out
  // below give it back.
  Archive* archive = manager.Validate(handle, true);
  if (archive == nullptr) return false;
  // A handle closed once already (its archive lingers for its open files) is refused.
  const VFileArchiveHandle parent = archive->parent;
  if (!archive->CloseHandle()) {
    VFileError::Raise(VFILE_ERROR_INVALID_HANDLE, "GetArchivePtr");
    archive->Release();
    return false;
  }
  bool result = true;
  if (parent != nullptr) {
    // Passing false takes no new reference, so the Release gives back the one that
    // VFileOpenArchiveView took for the view.
    Archive* viewed = manager.Validate(parent, false);
    result = viewed != nullptr && viewed->Release();
  }
  // Release stands first in the expression so that it runs even when releasing the parent failed.
  return archive->Release() && result;
}

bool VFileFlushArchive(VFileArchiveHandle handle) {
  ArchiveLock archive(handle);
  if (!archive) return false;
  // A folder archive has no unit and nothing to flush, which counts as success.
  if (archive->unit == nullptr) return true;
  // Reaches just the unit. Changes that wait for the close hook are not written by this call.
  return archive->unit->Flush();
}

bool VFileGetArchivePriority(VFileArchiveHandle handle, i32* priority) {
  // Set before the lookup, so a failed call leaves 0. As 0 can also be a real priority, the result
  // tells the two apart.
  if (priority != nullptr) *priority = 0;
  ArchiveLock archive(handle, false);
  if (!archive || priority == nullptr) return false;
  *priority = archive->priority;
  return true;
}

bool VFileGetArchiveName(VFileArchiveHandle handle, char* buffer, u32 size) {
  // Leaves an empty string when the handle is refused; the size test keeps a buffer of size 0
  // untouched.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  ArchiveLock archive(handle, false);
  if (!archive || buffer == nullptr) return false;
  String::Copy(buffer, archive->name, size);
  return true;
}

bool VFileSetArchiveUserData(VFileArchiveHandle handle, void* userData) {
  ArchiveLock archive(handle);
  if (!archive) return false;
  archive->userData = userData;
  return true;
}

void* VFileGetArchiveUserData(VFileArchiveHandle handle) {
  ArchiveLock archive(handle);
  // Null can mean a refused handle as well as user data that is null.
  return archive ? archive->userData : nullptr;
}

bool VFileHasArchiveIOUnit(VFileArchiveHandle handle, bool* packed) {
  ArchiveLock archive(handle, false);
  // A refused handle is answered as not packed, and the call still returns true.
  if (packed != nullptr) *packed = archive && archive->unit != nullptr;
  return true;
}

bool VFileGetArchiveIOUnit(VFileArchiveHandle handle, IOUnit** unit) {
  if (unit != nullptr) *unit = nullptr;
  ArchiveLock archive(handle, false);
  if (!archive || unit == nullptr) return false;
  *unit = archive->unit;
  // No reference is added for the caller, who must call AddRef to keep the unit beyond the
  // archive's life. A folder archive gives null and false.
  return *unit != nullptr;
}

bool VFileSetCompressionMethods(VFileArchiveHandle handle, u32 count, const VFileCompressionEntry* entries) {
  if (count > 0 && entries == nullptr) return false;
  ArchiveLock archive(handle);
  if (!archive) return false;
  // Replaces the whole list. A count of 0 may come with null entries and leaves the list empty.
  archive->compression.assign(entries, entries + count);
  return true;
}

bool VFileSetChecksumFlags(VFileArchiveHandle handle, u32 flags) {
  ArchiveLock archive(handle);
  if (!archive) return false;
  // Replaces the CRC-32 setting that opening or creating a packed archive starts with; the flags
  // are stored as given.
  archive->checksumFlags = flags;
  return true;
}

bool VFileGetChecksumFlags(VFileArchiveHandle handle, u32* flags) {
  ArchiveLock archive(handle);
  if (!archive || flags == nullptr) return false;
  *flags = archive->checksumFlags;
  return true;
}

VFileArchiveHandle VFileGetNextArchive(VFileArchiveHandle handle) { return ArchiveManager::Get().Next(handle); }

u32 VFileGetLastError() { return VFileError::GetLast(); }

u32 VFileGetFileCompressedSize(VFileFileHandle file) {
  IOVrkUnitInterface* unit = IOVrkUnitInterface::FromHandle(file);
  // A null handle or a unit of another type gives the same 0xFFFFFFFF that a file object returns
  // when it cannot tell its size.
  return unit != nullptr ? unit->GetFileCompressedSize() : 0xFFFFFFFF;
}

u64 VFileGetFileOffset(VFileFileHandle file) {
  IOVrkUnitInterface* unit = IOVrkUnitInterface::FromHandle(file);
  // 0 is also what a disk file answers, so it does not by itself mean that the handle was refused.
  return unit != nullptr ? unit->GetFileOffset() : 0;
}
