/*
 * Generates the install script in three phases: find the game and the command file that fits it,
 * map the files to patch, then write the sections. One PatchGeneration carries the install path,
 * settings, locales and maps from phase to phase, so each phase relies on what the one before
 * filled in. Each phase collects into its own Result, which is merged into the caller's and ends
 * the generation when it is an error.
 */
#include "patch/PatchScript.h"

#include "app/StartupState.h"
#include "patch/BackupCatalogue.h"
#include "patch/GameArchives.h"
#include "patch/GameLayout.h"
#include "patch/InstalledGame.h"
#include "patch/PatchFileMapLocales.h"
#include "patch/PatchScriptFrame.h"
#include "patch/PatchScriptSections.h"
#include "System/Path/Path.h"
#include "System/String/String.h"
#include "tables/TemporaryDataFolder.h"

namespace {

constexpr const char* kTemporaryExtension = "Temporary";
constexpr const char* kTrashExtension = "Trash";

// Steps 1 and 2: the installed game and a command file that applies to it. When it does
// not, the test-realm folder below the game is tried; it takes the place of the first
// attempt only when the command file there applies and declares the test realm.
void FindGameAndCommands(Result& result, PatchGeneration& generation) {
  Result first;
  FindInstalledGame(first, generation.installPath, gPatchUninstallFolder, false);
  // Without an installed game there is nothing to search below, so the test realm is not tried.
  if (first.IsError()) {
    result.Keep(first);
    return;
  }
  ReadPatchCommands(first, generation.installPath, generation.settings);
  if (!first.IsError()) {
    result.Keep(first);
    return;
  }
  Result second;
  std::string testRealmPath;
  FindInstalledGame(second, testRealmPath, gPatchUninstallFolder, true);
  // Kept apart from generation until the second attempt has succeeded, so that a failed one leaves
  // the first path and settings in place.
  PatchSettings testRealmSettings;
  if (!second.IsError()) ReadPatchCommands(second, testRealmPath, testRealmSettings);
  // The flag is looked at only after the command file in the test-realm folder has been read
  // without error.
  if (!second.IsError() && gPatchIsTestRealm) {
    generation.installPath = testRealmPath;
    generation.settings = testRealmSettings;
    result.Keep(second);
    return;
  }
  // The failed search named the test realm as the destination.
  SetInstallDestination(generation.installPath.c_str());
  // The first attempt's error is the one reported; whatever the second found wrong is dropped.
  result.Keep(first);
}

// Steps 4 to 7: the lists, the locales, the game's archives and its backup archives.
void MapPatchFiles(Result& result, PatchGeneration& generation, PatchSignature signature) {
  const std::string& installPath = generation.installPath;
  ReadPatchLists(result, generation.commonLayout, CountInstalledExpansions(installPath.c_str()), generation.maps);
  if (result.IsError()) return;
  // The locales are chosen from the file map, so the lists must have been read by now.
  GetPatchLocales(result, generation.locales, installPath, generation.maps.files);
  if (result.IsError()) return;
  // Needs the locale list just filled in, and every loop over positions below needs its count.
  generation.CountPositions();

  const PatchSettings& settings = generation.settings;
  // False only for a test-realm patch on an install with common archive.
  bool ownDataFolder = !(generation.commonLayout && gPatchIsTestRealm);
  // With neither the mfil file nor a common archive, one call with an empty locale code covers the
  // game; otherwise the archives are opened position by position until one fails.
  if (!HasMfilFile() && !generation.commonLayout) {
    OpenGameArchives(result, "", installPath, generation.maps.files, settings.patchIndex, settings.universal,
                     ownDataFolder, signature);
  } else {
    for (unsigned position = 0; position < generation.positions && !result.IsError(); ++position) {
      OpenGameArchives(result, generation.Code(position), installPath, generation.maps.files, settings.patchIndex,
                       settings.universal, ownDataFolder, signature);
    }
  }
  if (result.IsError() || gIgnoreBackupVrk) return;
  for (unsigned position = 0; position < generation.positions; ++position) {
    // The base position has no backup archive. It is skipped, not removed, so position still
    // indexes backupFound correctly.
    if (generation.IsBase(position)) continue;
    CatalogueBackupArchive(result, installPath, generation.Code(position), generation.commonLayout,
                           generation.backupFound[position], generation.maps.hardDiskFiles,
                           generation.maps.testRealmFiles);
    if (result.IsError()) return;
  }
}

// Step 9: the script, section by section. A write that fails does not stop it.
void WriteScript(Result& result, PatchScriptWriter& writer, PatchGeneration& generation,
                 const VRKArchive& internalArchive) {
  WriteScriptSetup(writer, generation);
  WriteFileRemoval(result, writer, generation);
  if (result.IsError()) return;
  // The number of archives opened here is handed to WriteScriptClosing at the end.
  const u32 openArchives = WritePatchArchiveOpening(result, writer, internalArchive);
  if (result.IsError()) return;
  if (!generation.settings.testRealmFolder.empty()) WriteTestRealmCopy(writer, generation);
  // Carries data between two sections: the disk section fills it, and the archive section turns it
  // into the backup archives' new content.
  BackupRebuild rebuild;
  WriteDiskSection(result, writer, generation, rebuild);
  if (result.IsError()) return;
  // Removes entries from the file map as it writes them, so a step that needs the full map must
  // come before this one.
  WriteArchiveSection(writer, generation, rebuild);
  WriteScriptClosing(writer, generation, openArchives);
}

}  // namespace

void GeneratePatchScriptInto(Result& result, VRKArchive& internalArchive, PatchSignature signature,
                             const std::string& outputPath) {
  PatchGeneration generation;
  Result found;
  FindGameAndCommands(found, generation);
  if (!found.IsError()) found.Keep(CheckScriptFolder(generation.installPath));
  if (!found.IsError()) found.Keep(CheckScriptFolder(gPatchUninstallFolder));
  result.Keep(found);
  if (found.IsError()) return;

  // Computed only now because the search may have switched installPath to the test realm. The
  // folder is appended as it stands, with no separator added.
  generation.targetRoot = generation.installPath + generation.settings.testRealmFolder;
  generation.commonLayout = HasCommonArchive(generation.installPath.c_str());
  Result mapped;
  MapPatchFiles(mapped, generation, signature);
  result.Keep(mapped);
  if (mapped.IsError()) return;

  // The output file is created only after the mapping has succeeded, so an earlier error leaves no
  // partly written script.
  PatchScriptWriter writer;
  const Result created = writer.Create(outputPath);
  result.Keep(created);
  if (created.IsError()) return;
  Result written;
  WriteScript(written, writer, generation, internalArchive);
  // The writes' failures first: a step that stopped the generation says why last.
  result.Keep(writer.Close());
  result.Keep(written);
}

void GeneratePatchScript(Result& result, VRKArchive& internalArchive, PatchSignature signature) {
  const TemporaryDataFolder& folder = GetTemporaryDataFolder();
  if (!folder.created) {
    result.Keep(folder.result);
    return;
  }
  GeneratePatchScriptInto(result, internalArchive, signature, folder.path + kPatchScriptFileName);
}

// Compares the whole extension: "data.TRASH" matches, "trash.txt" does not.
bool IsTemporaryOrTrashFile(const char* path) {
  const char* extension = Path::GetExtension(path);
  return String::EqualI(extension, kTemporaryExtension) || String::EqualI(extension, kTrashExtension);
}
