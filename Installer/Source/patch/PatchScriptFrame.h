// The frame of the patch script, around its patching sections (PatchScriptSections.h):
// the header and setup, the removal of files, the opening of the patch archives, the
// test-realm copy and the closing. Each part writes its lines in script order; a part
// that can stop the generation keeps why in result.
#pragma once

#include "base/Result.h"
#include "base/VRKArchive.h"
#include "patch/PatchScriptGeneration.h"
#include "patch/PatchScriptWriter.h"
#include "System/Types.h"

// The XML declaration, "<install>", the padding, the log line and the signing key.
void WriteScriptSetup(PatchScriptWriter& writer, const PatchGeneration& generation);
// The delete list (read here: its failure stops the generation), the left-over files below
// the target root, and the KDB caches of a common layout.
void WriteFileRemoval(Result& result, PatchScriptWriter& writer, const PatchGeneration& generation);
// The partial archives beside the internal archive, then the internal archive, on
// channel 1 with their signatures checked; answers how many archives it opened. A folder
// that the script cannot name stops the generation.
u32 WritePatchArchiveOpening(Result& result, PatchScriptWriter& writer, const VRKArchive& internalArchive);
// For a patch into the test-realm folder below the game: the folder, and the game's files
// that it needs copied there. The game then has no uninstall folder.
void WriteTestRealmCopy(PatchScriptWriter& writer, const PatchGeneration& generation);
// The post-patch actions, closing the archive section's target, then the archives and
// "</install>".
void WriteScriptClosing(PatchScriptWriter& writer, const PatchGeneration& generation, u32 openArchives);
