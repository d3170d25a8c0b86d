// The patching sections of the patch script, inside its frame (PatchScriptFrame.h):
// "Patching to files on disk", the loose files of the patch and its notes, and "Patching
// to files in archives", the rebuilt backup archives and the new patch archives. The
// patch file map is walked position by position; an entry leaves the map once its line
// is written, so that each file of the patch is written once (a "base" loose file once
// per found backup archive or base archive, where it is patched into each).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/Result.h"
#include "patch/PatchScriptGeneration.h"
#include "patch/PatchScriptWriter.h"
#include "System/Types.h"

// A line for a rebuilt backup archive, with the code of the position that added it.
struct TaggedLine {
  std::string code;
  std::string line;
};

// What the on-disk section gathers for the rebuild of the backup archives.
struct BackupRebuild {
  // Per position: file name -> the line that copies the file of its backup archive
  // unchanged; a name that the patch changes is taken out again.
  std::map<std::string, std::string, PatchPathLess> copyGroups[kMaxLocales];
  std::vector<TaggedLine> fromBackup;  // loose files patched from the backup archive
  std::vector<TaggedLine> fromDisk;    // ... from the files on disk
  std::vector<TaggedLine> fromBase;    // ... from the base archives
};

// One loose file patched from a backup archive, prepared while the position's lines are
// gathered.
struct PatchScriptEntry {
  std::string input0;  // the name inside the backup archive
  std::string input1;  // the patch data
  std::string to;
  u32 size;
  bool nonfatal;
  bool skipUninstall;
};

// A base archive that a revert loose file needs and that is missing stops the generation
// with an ERROR in result.
void WriteDiskSection(Result& result, PatchScriptWriter& writer, PatchGeneration& generation, BackupRebuild& rebuild);
// Leaves its target open: the frame's closing writes the post-patch actions into it.
void WriteArchiveSection(PatchScriptWriter& writer, PatchGeneration& generation, const BackupRebuild& rebuild);

// The patch archive that a position writes, relative to the install folder: for the first
// position "Data\patch.VRK", else "Data\<code>\patch-<code>.VRK", numbered
// ("-<patchIndex + 1>") unless patchIndex is 0.
std::string GetPatchArchiveName(bool isFirstPosition, u32 patchIndex, const char* code);
// The progress text for a run of files of one extension written into the archive: false
// when the extension is the previous one (ignoring case); else previousExtension becomes
// extension and message the escaped "{Installing%sInto%s}" with the meaning of the
// extension (the message "MeaningOfExtension<EXT>", else "UnknownExtension") and the
// archive's file name.
bool MakeInstallingIntoMessage(const char* extension, std::string& previousExtension, const char* archiveName,
                               std::string& message);
