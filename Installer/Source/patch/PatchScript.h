// The install script that applies a game patch. It is generated once, at start-up, from
// the patch (its command file, its lists and its data, inside the internal archive and
// the partial archives beside it) and from the installed game (its folders and
// archives), and written into the temporary data folder, where the engine's loader looks
// for it first.
//
// Every path the script names comes from the patch's checked names or from the folders
// found on disk, and every text put into an attribute is XML-escaped; the script opens
// the patch's archives with their signature checked against the key of the build.
#pragma once

#include <string>

#include "base/Result.h"
#include "base/VRKArchive.h"
#include "patch/ChineseFonts.h"

constexpr const char* kPatchScriptFileName = "InstallerFileList.xml";

// internalArchive is the open archive that the installer's data came from; its folder
// holds the partial patch archives. signature is what the start-up check of that archive
// found: only a verified patch may blank the font files it asks for ("FixFonts").
// result is kept with the keep-the-worst rule; above WARNING the generation has stopped,
// and what was written up to then stays in the file.
void GeneratePatchScript(Result& result, VRKArchive& internalArchive, PatchSignature signature);
// The same into the file at outputPath (either form) instead of the temporary data
// folder.
void GeneratePatchScriptInto(Result& result, VRKArchive& internalArchive, PatchSignature signature,
                             const std::string& outputPath);

// The extension of the path is "Temporary" or "Trash", in any case: the working names an
// interrupted install may have left behind.
bool IsTemporaryOrTrashFile(const char* path);
