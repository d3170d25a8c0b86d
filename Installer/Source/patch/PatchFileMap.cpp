#include "patch/PatchFileMap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Packages/Vorkel/IOVrkUnit.h"
#include "System/String/String.h"
#include "base/VRKEnumerator.h"
#include "base/VRKFile.h"
#include "patch/PatchCommandsPaths.h"

namespace {

constexpr u32 kMigrationListing = VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES | VFILE_ENUM_DELETE_MARKERS;

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The first entry of the name, or with byLocale the first of the name and the locale;
// end() when there is none. One search: *after (when asked for) receives the place after
// the name's entries, where a new entry of the name goes, as emplace would put it.
template <typename Map>
typename Map::iterator FindByLocale(Map& map, const std::string& name, const char* locale, bool byLocale,
                                    typename Map::iterator* after = nullptr) {
  const auto less = map.key_comp();
  auto found = map.end();
  auto it = map.lower_bound(name);
  for (; it != map.end() && !less(name, it->first); ++it) {
    if (found == map.end() && (!byLocale || String::EqualI(it->second.locale, locale != nullptr ? locale : ""))) {
      found = it;
      if (after == nullptr) break;
    }
  }
  if (after != nullptr) *after = it;
  return found;
}

bool IsLookedUp(const PatchFileInfo& info, const char* locale) {
  if (info.located || info.hardDisk) return false;
  return IsEmpty(locale) || std::strncmp(info.locale, locale, kLocaleCodeSize) == 0;
}

// The interned name of the archive that holds the open file, null for an archive opened
// without one.
const char* SourceArchiveOf(VFileFileHandle file) {
  IOVrkUnitInterface* unit = IOVrkUnitInterface::FromHandle(file);
  Archive* archive = unit != nullptr ? unit->GetArchive() : nullptr;
  return archive != nullptr ? static_cast<const char*>(VFileGetArchiveUserData(archive->Handle())) : nullptr;
}

void Locate(const std::string& path, PatchFileInfo& info) {
  VFileFileHandle file = nullptr;
  if (VFileOpenFileEx(nullptr, path.c_str(), 0, &file) == 0) return;
  const char* source = SourceArchiveOf(file);
  u64 size = 0;
  if (source != nullptr && file->GetSize(&size)) {
    info.sourceArchive = source;
    // Sizes here are estimates of 32 bits.
    info.size = static_cast<u32>(std::max<u64>(info.size, std::min<u64>(size, UINT32_MAX)));
    info.located = true;
  }
  IOUnit::Release(file);
}

// The size of a file of the archive; a file that cannot be sized counts 0.
Result SizeInArchive(VFileArchiveHandle archive, const std::string& name, u32* size) {
  VRKFile file;
  const Result opened = file.OpenFromArchive(name.c_str(), archive);
  *size = 0;
  if (!opened.IsError() && file.GetFileSize(size).IsError()) *size = 0;
  return opened;
}

}  // namespace

PatchFileMap::iterator FindPatchFile(PatchFileMap& files, const std::string& name, const char* locale, bool byLocale) {
  return FindByLocale(files, name, locale, byLocale);
}

PatchFileMap::iterator FindPatchFileForLocale(PatchFileMap& files, const std::string& name, const std::string& locale,
                                              bool byLocale) {
  return FindByLocale(files, name, locale.c_str(), byLocale);
}

ListedFileMap::iterator FindListedFile(ListedFileMap& files, const std::string& name, const char* locale,
                                       bool byLocale) {
  return FindByLocale(files, name, locale, byLocale);
}

PatchFileLookups::PatchFileLookups(PatchFileMap& files, const char* locale) {
  for (PatchFileMap::value_type& entry : files) {
    if (IsLookedUp(entry.second, locale)) entries_.push_back(&entry);
  }
}

void PatchFileLookups::Fill(bool secondPass) {
  for (PatchFileMap::value_type* entry : entries_) {
    if (!entry->second.located && entry->second.revert != secondPass) Locate(entry->first, entry->second);
  }
}

void FillPatchFileSources(Result& /*result*/, const char* locale, PatchFileMap& files, bool secondPass) {
  PatchFileLookups(files, locale).Fill(secondPass);
}

void MigratePatchArchive(Result& result, VFileArchiveHandle archive, const char* archiveName, const char* locale,
                         bool byLocale, PatchFileMap& files) {
  VRKEnumerator listing;
  Result step = listing.Open(archive, "", kMigrationListing);
  while (!step.IsError()) {
    std::string name;
    bool deleteMarker = false;
    step = listing.Enumerate(&name, &deleteMarker);
    if (step.IsError() || name.empty()) break;
    PatchFileMap::iterator place;
    if (FindByLocale(files, name, locale, byLocale, &place) != files.end()) continue;
    step = CheckPatchPath(name, archiveName);
    if (step.IsError()) break;
    if (deleteMarker) {
      files.emplace_hint(place, name, PatchFileInfo::MakeDeleted(locale));
      continue;
    }
    u32 size = 0;
    step = SizeInArchive(archive, name, &size);
    if (!step.IsError()) files.emplace_hint(place, name, PatchFileInfo::MakeInArchive(archiveName, size, locale));
  }
  if (step.IsError()) result.Keep(step);
}
