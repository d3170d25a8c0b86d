/*
 * Builds the archive's name set by matching names against the checks in its hash table. The first
 * user loads the tables, tries the special files' names and then reads the listfile through the
 * ordinary file calls; later users only raise a count and get the stored answer. The set is
 * complete when each used entry has been matched, and the last release clears it.
 */
#include "Packages/Vorkel/VrkListfile.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/VrkCrypt.h"

namespace Vrk {
namespace {

constexpr u32 kReadChunk = 4096;
// A name this long ends the reading of the whole listfile.
constexpr u32 kMaxListedName = 1024;

struct PendingName {
  u64 checks;
  bool seen;
  bool operator<(const PendingName& other) const { return checks < other.checks; }
};

class NameChecks {
 public:
  explicit NameChecks(const Archive* archive) {
    for (const VRKHashEntry& entry : archive->hashEntries) {
      if (entry.blockIndex < kHashEntryDeleted) {
        pending_.push_back({static_cast<u64>(entry.nameA) | (static_cast<u64>(entry.nameB) << 32), false});
      }
    }
    std::sort(pending_.begin(), pending_.end());
    unresolved_ = pending_.size();
  }

  // Marks every entry of the name as seen; false when no entry has its checks.
  bool Resolve(const char* name) {
    const PendingName key{HashNameChecks(name), false};
    auto [first, last] = std::equal_range(pending_.begin(), pending_.end(), key);
    for (auto it = first; it != last; ++it) {
      // The seen mark keeps a name that is listed twice from lowering the count twice.
      if (!it->seen) {
        it->seen = true;
        --unresolved_;
      }
    }
    return first != last;
  }

  size_t Unresolved() const { return unresolved_; }

 private:
  std::vector<PendingName> pending_;
  size_t unresolved_;
};

void AddName(Archive* archive, const std::string& name, bool listed) { archive->names.insert({name, listed}); }

void ReadListedNames(Archive* archive, NameChecks* checks) {
  VFileFileHandle file = nullptr;
  // Without a listfile only the special names are known, so an archive with other entries comes
  // out incomplete.
  if (VFileOpenFileEx(archive->Handle(), kListfileName, VFILE_FIND_INTERNAL, &file) == 0) return;
  u8 chunk[kReadChunk];
  // Kept outside the read loop, so that a name cut by the end of one chunk goes on in the next.
  std::string name;
  bool ended = false;
  u32 got = 0;
  while (!ended && VFileReadFile(file, chunk, sizeof chunk, &got) && got > 0) {
    for (u32 i = 0; i < got; ++i) {
      const char c = static_cast<char>(chunk[i]);
      if (c != '\r' && c != '\n') {
        name += c;
        // A name of 1023 bytes is still taken; the 1024th byte drops it and all that follows.
        if (name.size() >= kMaxListedName) {
          ended = true;
          break;
        }
        continue;
      }
      // The "\n" of a "\r\n" pair arrives here with an empty name, as does a blank line.
      if (name.empty()) continue;
      if (checks->Resolve(name.c_str())) {
        AddName(archive, name, true);
      } else {
        std::fprintf(stderr, "Listfile references unknown file \"%s\"!\n", name.c_str());
      }
      name.clear();
    }
  }
  // A last name without its line end is dropped.
  IOUnit::Release(file);
}

}  // namespace

bool LoadListfile(Archive* archive) {
  if (archive->listfileUsers++ > 0) return archive->listfileComplete;
  archive->LoadTables();
  size_t unresolved;
  {
    NameChecks checks(archive);
    for (const char* special : {kListfileName, kAttributesName, kSignatureName}) {
      if (checks.Resolve(special)) AddName(archive, special, false);
    }
    ReadListedNames(archive, &checks);
    unresolved = checks.Unresolved();
  }
  archive->listfileComplete = unresolved == 0;
  if (!archive->listfileComplete) {
    std::fprintf(stderr, "Archive \"%s\" has an incomplete listfile!\n", archive->name);
  }
  return archive->listfileComplete;
}

void ReleaseListfile(Archive* archive) {
  // A release without a user changes nothing, so the count is not taken below zero here.
  if (archive->listfileUsers <= 0 || --archive->listfileUsers > 0) return;
  archive->names.clear();
  archive->listfileComplete = false;
}

}  // namespace Vrk
