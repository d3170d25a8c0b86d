/*
 * Resolves a name to a loose file, a file in a folder archive or a hash table entry. FindFile
 * tries the disk first when the flags ask for it, then asks the given archive, or else the
 * registered ones in order until one gives a result. LocateFileInArchive adds the archive's prefix
 * and chooses between disk and hash table, passing what it learns through a shared LookupContext.
 * The registry mutex is held for the archive search, and a returned archive gets its reference
 * before the mutex is released.
 */
#include "Packages/Vorkel/VrkLookup.h"

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/VrkCrypt.h"
#include "System/File/File.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace Vrk {
namespace {

bool IsRegularFile(const char* path) { return File::GetFileType(path) == File::kTypeFile; }

// The archive's prefix followed by the name; false when together they pass the limit.
bool MakeEffectiveName(const Archive* archive, const char* name, char out[VFILE_MAX_PATH]) {
  const u64 length = archive->prefix.size() + String::Length(name);
  if (length >= VFILE_MAX_PATH) return false;
  String::Copy(out, archive->prefix.c_str(), VFILE_MAX_PATH);
  String::Copy(out + archive->prefix.size(), name, VFILE_MAX_PATH - static_cast<u32>(archive->prefix.size()));
  return true;
}

}  // namespace

// Counts how deep the path has gone and fails as soon as it drops below the start: "a\b\..\..\c"
// runs through 1, 2, 1, 0, 1 and passes, while "..\a\b" fails at its first component, although it
// would climb again.
bool StaysInFolder(const char* name) {
  i32 depth = 0;
  for (const char* p = name; *p != '\0';) {
    while (Path::IsSeparator(*p)) ++p;
    const char* start = p;
    while (*p != '\0' && !Path::IsSeparator(*p)) ++p;
    const size_t length = static_cast<size_t>(p - start);
    // After a trailing separator the component is empty; like "." it leaves the depth alone.
    if (length == 0 || (length == 1 && start[0] == '.')) continue;
    if (length == 2 && start[0] == '.' && start[1] == '.') {
      if (--depth < 0) return false;
    } else {
      ++depth;
    }
  }
  return true;
}

bool LocateLooseFile(const char* name, u32 flags, char diskPath[VFILE_MAX_PATH]) {
  diskPath[0] = '\0';
  if ((flags & (VFILE_FIND_DISK_PATH | VFILE_FIND_DISK_BASENAME)) == 0 || name == nullptr) return false;
  ArchiveManager& manager = ArchiveManager::Get();
  // The last component can itself be "..", so it is checked too.
  if ((flags & VFILE_FIND_DISK_BASENAME) && StaysInFolder(Path::GetFileName(name)) &&
      manager.MakeBasePathFileName(name, diskPath, VFILE_MAX_PATH) && IsRegularFile(diskPath)) {
    return true;
  }
  if (flags & VFILE_FIND_DISK_PATH) {
    bool made;
    if (File::GetRootLength(name) != 0) {
      made = String::Length(name) < VFILE_MAX_PATH;
      if (made) String::Copy(diskPath, name, VFILE_MAX_PATH);
    } else {
      made = StaysInFolder(name) && manager.MakeBasePathName(name, diskPath, VFILE_MAX_PATH);
    }
    if (made && IsRegularFile(diskPath)) return true;
  }
  // A failed try may have left its path in the buffer.
  diskPath[0] = '\0';
  return false;
}

i32 FindHashEntry(Archive* archive, const char* name, bool neutralAllowed, bool* isDeleteMarker) {
  if (isDeleteMarker != nullptr) *isDeleteMarker = false;
  archive->LoadTables();
  const std::vector<VRKHashEntry>& entries = archive->hashEntries;
  const u32 n = static_cast<u32>(entries.size());
  if (n == 0 || name == nullptr) return -1;
  const u64 checks = HashNameChecks(name);
  const u32 nameA = static_cast<u32>(checks);
  const u32 nameB = static_cast<u32>(checks >> 32);
  u32 index = HomeSlot(HashName(name, kHashIndex), n);
  if (entries[index].blockIndex == kHashEntryFree) return -1;

  i32 found = -1;
  // The bound matters for a table without a free entry, where the probe would otherwise go round
  // for ever.
  for (u32 probed = 0; probed < n; ++probed, index = NextSlot(index, n)) {
    const VRKHashEntry& entry = entries[index];
    if (entry.blockIndex == kHashEntryFree) break;
    if (entry.blockIndex == kHashEntryDeleted || entry.nameA != nameA || entry.nameB != nameB) continue;
    if (entry.blockIndex >= archive->records.size()) continue;
    // An exact match ends the probe, while a neutral one is only remembered. With locale 0 in slot
    // 3 and the archive's own locale in slot 4, both on its platform, slot 4 wins; without slot 4,
    // slot 3 is returned.
    if (entry.locale == archive->locale && entry.platform == archive->platform) {
      found = static_cast<i32>(index);
      break;
    }
    if (neutralAllowed && (entry.locale == 0 || entry.locale == archive->locale) &&
        (entry.platform == 0 || entry.platform == archive->platform)) {
      // A later neutral match replaces an earlier one.
      found = static_cast<i32>(index);
    }
  }
  // The records can be indexed directly below, since the loop accepts only block indexes inside
  // them.
  if (found >= 0 && isDeleteMarker != nullptr) {
    *isDeleteMarker = (archive->records[entries[found].blockIndex].flags & VFILE_BLOCK_DELETE_MARKER) != 0;
  }
  return found;
}

u32 LocateFileInArchive(Archive* archive, const char* name, u32 flags, LookupContext* context) {
  if ((flags & VFILE_FIND_INTERNAL) == 0 && archive->handles.load(std::memory_order_acquire) <= 0) {
    return VFILE_FOUND_NONE;
  }
  char effective[VFILE_MAX_PATH];
  if (!MakeEffectiveName(archive, name, effective)) return VFILE_FOUND_NONE;
  const bool prefixed = !archive->prefix.empty();

  if (archive->IsFolder()) {
    // Folders without a prefix all lead to the same path under the base path, so one failed try
    // serves for the rest of the search.
    if (context->diskTried && !prefixed) return VFILE_FOUND_NONE;
    // The name is judged without its prefix: "mods\..\x" would stay under the base path and yet
    // leave the folder "mods".
    if (!StaysInFolder(name)) return VFILE_FOUND_NONE;
    if (LocateLooseFile(effective, VFILE_FIND_DISK_PATH, context->diskPath)) {
      context->found = archive;
      return VFILE_FOUND_IN_FOLDER;
    }
    if (!prefixed) context->diskTried = true;
    return VFILE_FOUND_NONE;
  }

  // A view holds a reference to its parent, so the parent is alive while we hold the
  // registry mutex.
  Archive* target = archive->IsView() ? reinterpret_cast<Archive*>(archive->parent) : archive;
  // FindFile looked on disk for the bare name only. A prefixed view looks again with the prefix,
  // and a file found there goes before the archive's entry.
  if (prefixed && (flags & VFILE_FIND_DISK_PATH) && LocateLooseFile(effective, VFILE_FIND_DISK_PATH, context->diskPath)) {
    return VFILE_FOUND_ON_DISK;
  }
  bool deleteMarker = false;
  const i32 index = FindHashEntry(target, effective, true, &deleteMarker);
  context->hashIndex = index;
  if (index < 0) return VFILE_FOUND_NONE;
  // This result differs from VFILE_FOUND_NONE and so ends the registry walk: the marker hides the
  // name in later archives.
  if (deleteMarker) return VFILE_FOUND_DELETE_MARKER;
  context->found = target;
  context->blockIndex = target->hashEntries[index].blockIndex;
  return VFILE_FOUND_IN_ARCHIVE;
}

u32 FindFile(VFileArchiveHandle handle, const char* name, u32 flags, VFileArchiveHandle* foundHandle,
             Archive** archive, u32* blockIndex, i32* hashIndex, char* diskPath) {
  if (foundHandle != nullptr) *foundHandle = nullptr;
  if (archive != nullptr) *archive = nullptr;
  if (blockIndex != nullptr) *blockIndex = 0;
  if (hashIndex != nullptr) *hashIndex = -1;
  if (diskPath != nullptr) diskPath[0] = '\0';

  ArchiveManager& manager = ArchiveManager::Get();
  Archive* given = manager.Validate(handle, true);
  if (handle != nullptr && given == nullptr) return VFILE_FOUND_NONE;
  if (name == nullptr || String::Length(name) >= VFILE_MAX_PATH) {
    if (given != nullptr) given->Release();
    return VFILE_FOUND_NONE;
  }

  LookupContext context{};
  // Slot 0 is a valid index, so the zeroed context needs -1 to say none.
  context.hashIndex = -1;
  u32 result = VFILE_FOUND_NONE;
  Archive* searched = nullptr;
  if (flags & (VFILE_FIND_DISK_PATH | VFILE_FIND_DISK_BASENAME)) {
    context.diskTried = true;
    if (LocateLooseFile(name, flags, context.diskPath)) result = VFILE_FOUND_ON_DISK;
  }
  if (result == VFILE_FOUND_NONE && (flags & VFILE_FIND_DISK_ONLY) == 0) {
    MutexLock lock(&manager.RegistryMutex());
    if (given != nullptr) {
      result = LocateFileInArchive(given, name, flags, &context);
      searched = given;
    } else {
      for (Archive* candidate : manager.Registry()) {
        result = LocateFileInArchive(candidate, name, flags, &context);
        if (result != VFILE_FOUND_NONE) {
          searched = candidate;
          break;
        }
      }
    }
    const bool holds = result == VFILE_FOUND_IN_ARCHIVE || result == VFILE_FOUND_IN_FOLDER;
    if (holds) {
      if (foundHandle != nullptr) *foundHandle = searched->Handle();
      if (archive != nullptr) {
        context.found->references.fetch_add(1, std::memory_order_acq_rel);
        *archive = context.found;
      }
    }
    // A delete marker has also left its index in the context, but that index is not handed out.
    if (result == VFILE_FOUND_IN_ARCHIVE) {
      if (blockIndex != nullptr) *blockIndex = context.blockIndex;
      if (hashIndex != nullptr) *hashIndex = context.hashIndex;
    }
  }
  if (diskPath != nullptr && (result == VFILE_FOUND_IN_FOLDER || result == VFILE_FOUND_ON_DISK)) {
    String::Copy(diskPath, context.diskPath, VFILE_MAX_PATH);
  }
  if (given != nullptr) given->Release();
  return result;
}

}  // namespace Vrk

u32 VFileFindFile(VFileArchiveHandle handle, const char* name, u32 flags, VFileArchiveHandle* foundHandle) {
  const u32 result = Vrk::FindFile(handle, name, flags, foundHandle, nullptr, nullptr, nullptr, nullptr);
  // Callers of this function are not told a deleted name from an unknown one.
  return result == VFILE_FOUND_DELETE_MARKER ? VFILE_FOUND_NONE : result;
}
