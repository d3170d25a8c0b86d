/*
 * Completes the patch file map for one locale by opening archives in two stages. The installed
 * archives are opened and searched first, then the patch archives are opened on top and the search
 * is repeated. Last, the contents of the patch archives that the new one replaces are carried
 * over. The stages must keep this order, because each search sees the archives open at that
 * moment.
 */
#include "patch/GameArchives.h"

#include <deque>
#include <set>

#include "Packages/Vorkel/VFile.h"
#include "System/Path/Path.h"
#include "base/TextTemplates.h"
#include "base/VRKArchive.h"
#include "patch/GameArchiveTables.h"
#include "patch/GameLayout.h"
#include "patch/PatchCommands.h"
#include "patch/PatchFileMap.h"

namespace {

std::string Text(const char* text) { return text != nullptr ? text : ""; }

// One archive opened by a call, under its interned relative path.
struct OpenedArchive {
  VRKArchive archive;
  const char* name = nullptr;
  bool rebuilt = false;
};

// The archives of one call, closed when it ends, on every path.
using OpenedArchives = std::deque<OpenedArchive>;

// Opens installPath + relative at the priority; the archive carries its interned relative
// path as user data, by which the archive library's lookups name it.
OpenedArchive* OpenNamed(OpenedArchives& opened, const std::string& installPath, const std::string& relative,
                         i32 priority) {
  // The archive is opened in place inside the deque, whose elements stay put when others are added
  // at the end, so the returned pointer stays valid. A failed open removes the entry again, so the
  // deque holds opened archives only.
  OpenedArchive& entry = opened.emplace_back();
  if (entry.archive.Open((installPath + relative).c_str(), priority).IsError()) {
    opened.pop_back();
    return nullptr;
  }
  entry.name = InternString(relative.c_str());
  // The archive keeps just the pointer, hence the interned copy: the text of relative would be
  // gone too early.
  VFileSetArchiveUserData(entry.archive.GetHandle(), const_cast<char*>(entry.name));
  return &entry;
}

void OpenInstalledArchives(Result& result, const char* locale, const std::string& installPath, int layout,
                           bool& ownDataFolder, PatchSignature signature, OpenedArchives& opened) {
  for (u32 row = 0; row < kInstalledArchiveRows; ++row) {
    const InstalledArchiveRow& entry = gInstalledArchiveTable[row];
    if (!InstalledRowApplies(entry, layout, locale)) continue;
    std::string path;
    ReplaceLocaleMarker(path, entry.path, locale);
    if (entry.fontsBlanked && gFixFonts) ZeroChineseFonts(result, (installPath + path).c_str(), signature);
    // The priority comes from the row's place in the whole table, skipped rows included:
    // "Data\common.VRK" is row 13 and gets 10013 in every layout that opens it.
    const i32 priority = kInstalledArchivePriority + static_cast<i32>(row);
    if (OpenNamed(opened, installPath, path, priority) != nullptr) continue;
    std::string parentPath;
    ReplaceLocaleMarker(parentPath, entry.parentPath, locale);
    if (OpenNamed(opened, installPath, parentPath, priority) != nullptr) {
      // One archive found only in the parent's folder, even an optional one, is enough to clear
      // the flag. Nothing here sets it back to true.
      ownDataFolder = false;
    } else if (entry.required) {
      result.Keep(Result(Result::ERROR,
                         FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport}", Path::GetFileName(path.c_str()))));
      return;
    }
  }
}

void OpenPatchArchives(const char* locale, const std::string& installPath, int layout, u32 patchIndex,
                       bool ownDataFolder, OpenedArchives& opened) {
  for (u32 row = 0; row < kPatchArchiveRows; ++row) {
    const PatchArchiveRow& entry = gPatchArchiveTable[row];
    if (!PatchRowApplies(entry, layout, locale, ownDataFolder)) continue;
    const i32 priority = kPatchArchivePriority + static_cast<i32>(row);
    std::string name;
    ReplaceLocaleMarker(name, entry.baseName, locale);
    if (OpenedArchive* base = OpenNamed(opened, installPath, name, priority))
      base->rebuilt = IsRebuiltPatchArchive(kBasePatchArchiveNumber, patchIndex);
    std::string numbered;
    ReplaceLocaleMarker(numbered, entry.numberedName, locale);
    // A number without an archive is passed over and does not end the loop. The order of opening
    // matters later, since MigrateRebuiltArchives walks it backwards.
    for (u32 number = kFirstPatchArchiveNumber; number <= kLastPatchArchiveNumber; ++number) {
      name = FormatFull(numbered.c_str(), static_cast<int>(number));
      if (OpenedArchive* archive = OpenNamed(opened, installPath, name, priority))
        archive->rebuilt = IsRebuiltPatchArchive(number, patchIndex);
    }
  }
}

// From the last opened back, as long as the archives are rebuilt.
void MigrateRebuiltArchives(Result& result, const char* locale, bool byLocale, OpenedArchives& patchArchives,
                            PatchFileMap& files) {
  // With patch index 3 and numbers 2 to 5 opened from one row, 5 and 4 are migrated and the walk
  // stops at 3.
  for (auto it = patchArchives.rbegin(); it != patchArchives.rend() && it->rebuilt; ++it) {
    MigratePatchArchive(result, it->archive.GetHandle(), it->name, locale, byLocale, files);
    if (result.IsError()) return;
  }
}

}  // namespace

const char* InternString(const char* text) {
  static std::set<std::string> pool;
  // A set never moves its elements, so the address stays good as the pool grows, and inserting a
  // known text yields the existing copy.
  return pool.insert(Text(text)).first->c_str();
}

void OpenGameArchives(Result& result, const char* locale, const std::string& installPath, PatchFileMap& files,
                      u32 patchIndex, bool universal, bool& ownDataFolder, PatchSignature signature) {
  const int layout = GetDataLayout(installPath.c_str());
  // A result of its own keeps an error from an earlier locale, already held in result, from
  // stopping this call.
  Result call;
  OpenedArchives installed;
  OpenInstalledArchives(call, locale, installPath, layout, ownDataFolder, signature, installed);
  if (call.IsError()) {
    result.Keep(call);
    return;
  }
  PatchFileLookups lookups(files, locale);
  // Runs before any patch archive is open, so that revert entries are located in the installed
  // archives alone.
  lookups.Fill(false);
  if (!universal) {
    // Declared in the inner block, the patch archives close before the installed ones, which stay
    // open through the second search and the migration.
    OpenedArchives patchArchives;
    OpenPatchArchives(locale, installPath, layout, patchIndex, ownDataFolder, patchArchives);
    lookups.Fill(true);
    MigrateRebuiltArchives(call, locale, HasCommonArchive(installPath.c_str()), patchArchives, files);
  }
  result.Keep(call);
}
