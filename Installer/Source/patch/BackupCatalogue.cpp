/*
 * Reads a locale's backup archive into gArchiveCatalogue and carries its names and sizes over to
 * the lists of loose files. CatalogueBackupArchive drives this: it scans, checks every recorded
 * name, and only then marks. The catalogue outlives the call, so a repeated scan of a locale adds
 * to what is already recorded.
 */
#include "patch/BackupCatalogue.h"

#include "base/VRKArchive.h"
#include "base/VRKEnumerator.h"
#include "base/VRKFile.h"
#include "patch/GameArchivesTesting.h"
#include "patch/GameLocales.h"
#include "patch/PatchCommandsPaths.h"
#include "patch/PatchFileMap.h"

std::map<std::string, CatalogueFiles> gArchiveCatalogue;

namespace {

constexpr i32 kCataloguePriority = 10000;
constexpr u32 kCatalogueListing = VFILE_ENUM_RECURSIVE | VFILE_ENUM_FILES;

// A std::string cannot be built from a null pointer, so a null locale is taken as the empty code.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

// The size of a file of the archive, when it can be opened and sized.
bool SizeInArchive(VFileArchiveHandle archive, const std::string& name, u32* size) {
  VRKFile file;
  return !file.OpenFromArchive(name.c_str(), archive).IsError() && !file.GetFileSize(size).IsError();
}

// The listed file of the name (the locale's, else fallbackLocale's when given), or a new
// one of the locale.
ListedFile& ListedFileFor(ListedFileMap& files, const std::string& name, const char* locale, const char* fallbackLocale,
                          bool byLocale) {
  auto it = FindListedFile(files, name, locale, byLocale);
  if (it == files.end() && fallbackLocale != nullptr) it = FindListedFile(files, name, fallbackLocale, byLocale);
  // A name may be listed several times, once per locale, so the new entry stands beside those of
  // other locales and replaces none.
  if (it == files.end()) it = files.emplace(name, ListedFile(locale));
  return it->second;
}

void MarkInBackup(ListedFile& file, const CatalogueFile& record) {
  file.inBackup = true;
  file.size = record.size;
}

}  // namespace

std::string BackupArchiveName(const char* locale, bool commonLayout) {
  if (!commonLayout) return "Data\\backup.VRK";
  const std::string code = Text(locale);
  return "Data\\" + code + "\\backup-" + code + ".VRK";
}

void ScanArchiveFiles(Result& result, const std::string& archivePath, const std::string& locale) {
  VRKArchive archive;
  Result step = archive.Open(archivePath.c_str(), kCataloguePriority);
  VRKEnumerator listing;
  if (!step.IsError()) step = listing.Open(archive.GetHandle(), "", kCatalogueListing);
  if (step.IsError()) {
    result.Keep(step);
    return;
  }
  // Creates the locale's map even when the archive lists no files.
  CatalogueFiles& files = gArchiveCatalogue[locale];
  while (true) {
    std::string name;
    step = listing.Enumerate(&name);
    // An empty name with a good result is the normal end of the listing.
    if (step.IsError() || name.empty()) break;
    u32 size = 0;
    // The count comes first, so a name already recorded is not opened again.
    if (files.count(name) == 0 && SizeInArchive(archive.GetHandle(), name, &size))
      files.emplace(name, CatalogueFile{size});
  }
  result.Keep(step);
}

void CatalogueBackupArchive(Result& result, const std::string& installPath, const char* locale, bool byLocale,
                            bool& found, ListedFileMap& hardDiskFiles, ListedFileMap& testRealmFiles) {
  const std::string archiveName = BackupArchiveName(locale, byLocale);
  Result unreported;
  ScanArchiveFiles(unreported, installPath + archiveName, Text(locale));
  // Looked up with find, as operator[] would add an empty map for an archive that could not be
  // read.
  const auto catalogued = gArchiveCatalogue.find(Text(locale));
  if (catalogued == gArchiveCatalogue.end()) return;
  // A loop of its own, so that a bad name late in the map cannot leave earlier files marked.
  for (const auto& [name, record] : catalogued->second) {
    const Result checked = CheckPatchPath(name, archiveName.c_str());
    if (checked.IsError()) {
      result.Keep(checked);
      return;
    }
  }
  for (const auto& [name, record] : catalogued->second) {
    found = true;
    MarkInBackup(ListedFileFor(hardDiskFiles, name, locale, kBaseLocale, byLocale), record);
    // Test-realm files are marked only if the name is listed there already, and with no fallback:
    // a "base" entry stays unmarked and the locale gets its own.
    if (testRealmFiles.count(name) != 0)
      MarkInBackup(ListedFileFor(testRealmFiles, name, locale, nullptr, byLocale), record);
  }
}

void ResetArchiveCatalogueForTesting() { gArchiveCatalogue.clear(); }
