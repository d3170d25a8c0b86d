// The game's backup archives, which hold copies of its loose files, one per locale (one
// for the whole install without common archive). The catalogue records, per locale, the
// names and sizes that the backup archive holds, and marks the listed loose files that
// have a copy there, so that the install script can patch them from the copy and rebuild
// the backup archive.
#pragma once

#include <map>
#include <string>

#include "System/Types.h"
#include "base/Result.h"
#include "patch/PatchLists.h"

struct CatalogueFile {
  u32 size = 0;
};

// File name -> its record; ordered case-sensitively, as names are looked up in it.
using CatalogueFiles = std::map<std::string, CatalogueFile>;

// Locale code -> the files of that locale's backup archive. Lives for the whole run.
extern std::map<std::string, CatalogueFiles> gArchiveCatalogue;

// The backup archive of the locale, relative to the install folder: "Data\<code>\backup-
// <code>.VRK" with a common archive, else "Data\backup.VRK".
std::string BackupArchiveName(const char* locale, bool commonLayout);

// Records every file of the archive (full path) under the locale, with its size: the
// locale gets its map as soon as the archive is open and listed; a name already there
// keeps its first record; a file that cannot be opened or sized is left out. A failed
// step of the listing ends it, with its result kept (keep-the-worst) and what was
// recorded before it kept. The archive is closed at the end.
void ScanArchiveFiles(Result& result, const std::string& archivePath, const std::string& locale);

// Catalogues the locale's backup archive under installPath (byLocale: the install has a
// common archive, which also names the archive) and marks what it holds: every name of
// it sets found, and its hard-disk file (the locale's, else "base"'s, else a new one of
// the locale) and, when the test-realm files name it, the locale's test-realm file (else
// a new one) get inBackup and the recorded size. A backup archive that cannot be read
// gives nothing, without a message. Its names are outside input that becomes names of
// loose files: a name that CheckPatchPath refuses is an ERROR, before anything is marked.
void CatalogueBackupArchive(Result& result, const std::string& installPath, const char* locale, bool byLocale,
                            bool& found, ListedFileMap& hardDiskFiles, ListedFileMap& testRealmFiles);
