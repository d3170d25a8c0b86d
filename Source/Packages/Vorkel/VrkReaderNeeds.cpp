/*
 * Finds a name's slot in the hash table and keeps the counted set of known names. FindHashEntry
 * and LoadListfile both load the tables first; LoadListfile and ReleaseListfile must be paired,
 * since they share listfileUsers.
 */
#include "Packages/Vorkel/VrkReaderNeeds.h"

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/VrkCrypt.h"

i32 FindHashEntry(Archive* archive, const char* name, bool neutralAllowed, bool* isDeleteMarker) {
  if (isDeleteMarker != nullptr) *isDeleteMarker = false;
  archive->LoadTables();
  const u32 n = static_cast<u32>(archive->hashEntries.size());
  if (n == 0) return -1;
  const u64 checks = Vrk::HashNameChecks(name);
  // The mask works as a modulo only while n is a power of two. With n = 16 and home 14 the probe
  // visits 14, 15, 0, 1 and so on.
  const u32 home = Vrk::HashName(name, Vrk::kHashIndex) & (n - 1);
  i32 found = -1;
  for (u32 i = 0; i < n; ++i) {
    const u32 index = (home + i) & (n - 1);
    const VRKHashEntry& e = archive->hashEntries[index];
    // A free slot ends the chain, but a deleted one does not, because the name may have been
    // placed behind it.
    if (e.blockIndex == Vrk::kHashEntryFree) break;
    if (e.blockIndex == Vrk::kHashEntryDeleted) continue;
    if (e.nameA != static_cast<u32>(checks) || e.nameB != static_cast<u32>(checks >> 32)) continue;
    if (e.locale == archive->locale && e.platform == archive->platform) {
      found = static_cast<i32>(index);
      break;
    }
    // A neutral match is only remembered, since an exact one may still follow.
    if (neutralAllowed && (e.locale == 0 || e.locale == archive->locale) &&
        (e.platform == 0 || e.platform == archive->platform))
      found = static_cast<i32>(index);
  }
  if (found >= 0 && isDeleteMarker != nullptr) {
    const u32 block = archive->hashEntries[found].blockIndex;
    *isDeleteMarker = block < archive->records.size() && (archive->records[block].flags & VFILE_BLOCK_DELETE_MARKER);
  }
  return found;
}

bool LoadListfile(Archive* archive) {
  if (archive->listfileUsers++ > 0) return archive->listfileComplete;
  archive->LoadTables();
  // Counts used entries without a known name. Five used entries of which three belong to the
  // special names leave 2, so the set is incomplete.
  u32 unresolved = 0;
  for (const VRKHashEntry& e : archive->hashEntries) {
    if (e.blockIndex < Vrk::kHashEntryDeleted) ++unresolved;
  }
  for (const char* special : {Vrk::kListfileName, Vrk::kAttributesName, Vrk::kSignatureName}) {
    const u64 checks = Vrk::HashNameChecks(special);
    bool seen = false;
    for (const VRKHashEntry& e : archive->hashEntries) {
      if (e.blockIndex < Vrk::kHashEntryDeleted && e.nameA == static_cast<u32>(checks) &&
          e.nameB == static_cast<u32>(checks >> 32)) {
        --unresolved;
        seen = true;
      }
    }
    if (seen) archive->names.insert({special, false});
  }
  archive->listfileComplete = unresolved == 0;
  return archive->listfileComplete;
}

void ReleaseListfile(Archive* archive) {
  // Only the last user clears the names.
  if (--archive->listfileUsers > 0) return;
  archive->names.clear();
  archive->listfileComplete = false;
}

u32 FindFile(VFileArchiveHandle, const char*, u32, VFileArchiveHandle*, Archive**, u32*, i32*, char*) { return 0; }
