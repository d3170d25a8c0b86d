// One open archive, folder archive or view, with its reference counts and its tables.
//
// Locking: an archive's own mutex (taken through ArchiveLock) guards its fields; the
// registry mutex guards the registry and every final release. An archive's tables (its
// hash entries and its file records, down to a single field of one record) change only
// with both held (TableChangeLock), so that a reader holding either one sees them whole:
// a lookup over all archives holds only the registry mutex, an open file only the
// archive's. The order is always archive mutex, then registry mutex; the last release
// takes both in that order before the close hook runs.
#pragma once

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "Packages/IOUnit/IOUnit.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkLayout.h"
#include "System/Thread/Mutex.h"

struct ArchiveFileRecord {
  u64 dataPosition;  // absolute, in the archive's unit
  u32 storedSize;
  u32 fileSize;
  u32 flags;
  u64 fileTime;
  u32 crc;  // 0 = none
  u8 md5[16];  // all zero = none
  u8 recordFlag;
};

struct ArchiveName {
  std::string name;
  bool listed;  // written back into "(listfile)"
};

struct ArchiveNameOrder {
  bool operator()(const ArchiveName& a, const ArchiveName& b) const { return a.name < b.name; }
};

class Archive;
using ArchiveCloseHook = bool (*)(Archive* archive);

class Archive {
 public:
  Archive() = default;
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  VFileArchiveHandle Handle() { return reinterpret_cast<VFileArchiveHandle>(this); }
  bool IsView() const { return parent != nullptr; }
  bool IsFolder() const { return unit == nullptr && parent == nullptr; }

  // One more handle and one more reference.
  void AddRef();
  // Drops one handle and its reference; false, changing nothing, when no handle is left.
  bool CloseHandle();
  // Drops one reference; the last one runs the close hook and frees the archive. The
  // hook's result, true without one.
  bool Release();

  // Reads the hash, block and extended tables once (a damaged table leaves the archive
  // empty, with a line on standard error). Nothing to read for folder archives and views.
  void LoadTables();
  // Empty tables of hashEntryCount free entries and no blocks, counted as loaded.
  void ResetTables(u32 hashEntryCount);
  // The end of the stored data, recomputed from the records when the cache is all ones.
  u64 GetDataEnd();

  Mutex mutex;
  IOUnit* unit = nullptr;  // referenced; null for a folder archive
  i32 priority = 0;
  i32 id = 0;
  VFileArchiveHandle parent = nullptr;
  VRKHeader header{};
  u32 sectorSize = 0;
  u64 archiveStart = 0;
  u64 archiveEnd = 0;
  u64 userDataPosition = 0;
  u32 userDataSize = 0;
  u32 openFlags = 0;
  char name[VFILE_MAX_PATH] = {};
  std::string prefix;
  std::vector<ArchiveFileRecord> records;
  std::vector<VRKHashEntry> hashEntries;
  bool tablesLoaded = false;
  u16 locale = 0;
  u8 platform = 0;
  u32 checksumFlags = 0;
  std::vector<VFileCompressionEntry> compression;
  void* userData = nullptr;
  ArchiveCloseHook closeHook = nullptr;
  std::set<ArchiveName, ArchiveNameOrder> names;
  bool listfileComplete = false;
  i32 listfileUsers = 0;
  u64 dataEnd = 0;
  // A compressed file is being written: its stored size, and so the data end, is not
  // known until its last sector is out.
  bool writePending = false;
  std::atomic<i32> references{0};
  std::atomic<i32> handles{0};
};

// Holds a reference to an archive, and its mutex when asked, for the guard's lifetime.
class ArchiveLock {
 public:
  // An invalid non-zero handle raises VFILE_ERROR_INVALID_HANDLE and leaves the guard empty.
  explicit ArchiveLock(VFileArchiveHandle handle, bool lock = true);
  ~ArchiveLock();
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;

  // Lets go of the current archive and takes the new one, locked only if this guard
  // locks; false (and empty) when the new handle is not valid.
  bool Retarget(VFileArchiveHandle handle);

  Archive* Get() const { return archive_; }
  Archive* operator->() const { return archive_; }
  explicit operator bool() const { return archive_ != nullptr; }

 private:
  void Drop();

  Archive* archive_ = nullptr;
  bool locked_;
};

// Held around every change of an archive's tables: the archive's mutex, then the
// registry mutex.
class TableChangeLock {
 public:
  explicit TableChangeLock(Archive* archive);
  ~TableChangeLock();
  TableChangeLock(const TableChangeLock&) = delete;
  TableChangeLock& operator=(const TableChangeLock&) = delete;

 private:
  Archive* archive_;
};

// Builds a new archive zero-filled with one handle and one reference, the next id,
// and the name cut to 259 characters (empty when null).
Archive* NewArchive(i32 priority, u32 openFlags, const char* name);
// Discards an archive that was never registered or has just been removed.
void DestroyArchive(Archive* archive);
