/*
 * Changes an archive's hash table: puts entries in, takes them out and rebuilds the table at
 * another size. Insertion probes from the name's home slot and, when no slot is left, rebuilds
 * once through the listfile's names and probes again. The rebuild needs those names because an
 * entry holds only two check values, from which its home slot in a larger table cannot be worked
 * out. The table is changed under the registry mutex, since lookups may read it under that mutex.
 */
#include "Packages/Vorkel/VrkHashInsert.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/VrkCrypt.h"
#include "Packages/Vorkel/VrkListfile.h"
#include "Packages/Vorkel/VrkLookup.h"

namespace {

// Above this many entries the table is close to what 24-bit block numbers of other
// tools can address.
constexpr u32 kHashSizeWarningLimit = 0xFFFFF;

// The free and deleted markers are the highest block indexes, so one comparison rules out both. An
// index past the block table still counts as in use here.
bool IsInUse(const VRKHashEntry& entry) { return entry.blockIndex < Vrk::kHashEntryDeleted; }

// The first free or deleted place of the probe from home, or -1.
i64 FindPlace(const std::vector<VRKHashEntry>& table, u32 home, bool takeDeleted) {
  const u32 n = static_cast<u32>(table.size());
  u32 index = home;
  for (u32 i = 0; i < n; ++i, index = Vrk::NextSlot(index, n)) {
    const u32 block = table[index].blockIndex;
    if (block == Vrk::kHashEntryFree || (takeDeleted && block == Vrk::kHashEntryDeleted)) return index;
  }
  return -1;
}

u32 HomeIndex(const char* name, u32 tableSize) {
  return Vrk::HomeSlot(Vrk::HashName(name, Vrk::kHashIndex), tableSize);
}

struct NamedChecks {
  u64 checks;
  const std::string* name;
  bool operator<(const NamedChecks& other) const { return checks < other.checks; }
};

bool SameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (Vrk::FoldNameByte(static_cast<u8>(a[i])) != Vrk::FoldNameByte(static_cast<u8>(b[i]))) return false;
  }
  // Both names must end together: "war" against "war3" matches three bytes and then fails here.
  return i == a.size() && b[i] == '\0';
}

// The set keeps names as written, but the entry stands for every spelling of its name:
// the one that was written must go, or the listfile would go on naming the entry. Only
// a name given in another spelling than it was written costs a walk of the set.
void EraseName(Archive* archive, const char* name) {
  if (archive->names.erase(ArchiveName{name, false}) > 0) return;
  for (auto it = archive->names.begin(); it != archive->names.end(); ++it) {
    if (SameName(it->name, name)) {
      archive->names.erase(it);
      return;
    }
  }
}

}  // namespace

bool InsertHashEntry(Archive* archive, const char* name, u32 blockIndex) {
  archive->LoadTables();
  i64 place = archive->hashEntries.empty() ? -1
                                           : FindPlace(archive->hashEntries,
                                                       HomeIndex(name, static_cast<u32>(archive->hashEntries.size())),
                                                       true);
  if (place < 0) {
    // A full table of 16 grows to 65536, one of 65536 to 131072. The doubling is done in 64 bits
    // so that it cannot wrap to a small size.
    const u64 doubled = 2 * static_cast<u64>(archive->hashEntries.size());
    const u64 newSize = doubled > kVrkMinimumGrownHashSize ? doubled : kVrkMinimumGrownHashSize;
    if (newSize > kHashSizeWarningLimit) {
      std::fprintf(stderr, "VFileCreateFile: warning - hash table about to exceed 2^24 items!\n");
    }
    // 0x80000000 is the largest power of two that a u32 holds. The resize fails when an entry's
    // name is unknown, and then place stays -1.
    if (newSize <= 0x80000000ull && ResizeHashTable(archive, static_cast<u32>(newSize))) {
      place = FindPlace(archive->hashEntries, HomeIndex(name, static_cast<u32>(archive->hashEntries.size())), true);
    }
  }
  if (place < 0) {
    std::fprintf(stderr, "VFileCreateFile: unable to insert an entry into the hash table!\n");
    return false;
  }
  const u64 checks = Vrk::HashNameChecks(name);
  const VRKHashEntry entry{static_cast<u32>(checks), static_cast<u32>(checks >> 32), archive->locale,
                           archive->platform, 0, blockIndex};
  MutexLock lock(&ArchiveManager::Get().RegistryMutex());
  archive->hashEntries[static_cast<size_t>(place)] = entry;
  return true;
}

bool RemoveHashEntry(Archive* archive, const char* name, i32 hashIndex) {
  if (hashIndex < 0) hashIndex = Vrk::FindHashEntry(archive, name, true, nullptr);
  if (hashIndex < 0 || static_cast<size_t>(hashIndex) >= archive->hashEntries.size()) return false;
  // An index from an earlier lookup may since name another file, or none.
  const VRKHashEntry& held = archive->hashEntries[static_cast<size_t>(hashIndex)];
  const u64 checks = Vrk::HashNameChecks(name);
  if (!IsInUse(held) || held.nameA != static_cast<u32>(checks) || held.nameB != static_cast<u32>(checks >> 32)) {
    return false;
  }
  EraseName(archive, name);

  MutexLock lock(&ArchiveManager::Get().RegistryMutex());
  std::vector<VRKHashEntry>& table = archive->hashEntries;
  VRKHashEntry& entry = table[static_cast<size_t>(hashIndex)];
  if (entry.blockIndex < archive->records.size()) archive->records[entry.blockIndex].flags &= ~VFILE_BLOCK_EXISTS;
  // A probe that reaches a free entry stops, so an entry that others may lie beyond
  // only becomes deleted.
  const VRKHashEntry& next = table[Vrk::NextSlot(static_cast<u32>(hashIndex), static_cast<u32>(table.size()))];
  // With slots 5 and 6 in use and 7 free, removing 6 frees it, while removing 5 leaves a deleted
  // entry so that probes still reach 6.
  entry.blockIndex = next.blockIndex == Vrk::kHashEntryFree ? Vrk::kHashEntryFree : Vrk::kHashEntryDeleted;
  archive->dataEnd = ~u64{0};
  return true;
}

bool ResizeHashTable(Archive* archive, u32 newSize) {
  // HomeSlot masks with size - 1, so only a power of two lets every slot be a home slot.
  if (newSize == 0 || (newSize & (newSize - 1)) != 0) return false;
  const bool complete = Vrk::LoadListfile(archive);
  if (!complete) {
    // A load that comes out incomplete still counts as one user, so each way out from here
    // releases the listfile.
    Vrk::ReleaseListfile(archive);
    return false;
  }
  std::vector<NamedChecks> known;
  known.reserve(archive->names.size());
  for (const ArchiveName& name : archive->names) known.push_back({Vrk::HashNameChecks(name.name.c_str()), &name.name});
  std::sort(known.begin(), known.end());

  std::vector<VRKHashEntry> table(newSize, Vrk::FreeHashEntry());
  bool placed = true;
  for (const VRKHashEntry& entry : archive->hashEntries) {
    if (!IsInUse(entry)) continue;
    const u64 checks = entry.nameA | (static_cast<u64>(entry.nameB) << 32);
    // Entries of one name in several locales share their checks; each finds the same name and
    // takes the next free place of its probe.
    const auto found = std::lower_bound(known.begin(), known.end(), NamedChecks{checks, nullptr});
    if (found == known.end() || found->checks != checks) {
      placed = false;
      break;
    }
    const i64 place = FindPlace(table, HomeIndex(found->name->c_str(), newSize), false);
    if (place < 0) {
      placed = false;
      break;
    }
    table[static_cast<size_t>(place)] = entry;
  }
  if (placed) {
    MutexLock lock(&ArchiveManager::Get().RegistryMutex());
    archive->hashEntries.swap(table);
  }
  Vrk::ReleaseListfile(archive);
  return placed;
}

u32 WriteBackHashSize(u32 blockCount) {
  // Without this case 60000 blocks would want 80000 places and get 131072 entries. Here they get
  // 65536, which leaves one entry free even at 65535 blocks.
  if (blockCount >= 32768 && blockCount <= 65535) return 65536;
  // Aims at a table at most three quarters full: 100 blocks want 133 places and get 256, 48 want
  // 64 and get just that.
  const u64 wanted = std::max<u64>(4, 4 * static_cast<u64>(blockCount) / 3);
  u64 size = 4;
  while (size < wanted) size <<= 1;
  return static_cast<u32>(std::min<u64>(size, 0x80000000ull));
}
