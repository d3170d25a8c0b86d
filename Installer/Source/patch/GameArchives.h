// Opening the installed game's data archives and its existing patch archives for one
// locale, to complete the patch file map: where each file that the patch changes has its
// current version, and what the patch archives that the new one replaces hold that it
// must carry over. The archives are open only during one call of OpenGameArchives.
#pragma once

#include <string>

#include "System/Types.h"
#include "base/Result.h"
#include "patch/ChineseFonts.h"
#include "patch/PatchLists.h"

// A copy of the text that stays at one address until the process ends, one copy per
// distinct text (compared case-sensitively). Archive names interned here are the
// sourceArchive of the map's entries and name the archives in the install script.
const char* InternString(const char* text);

// For one locale of the selection (empty for an install without common archive and
// without "DkH.mfil", which is opened in one call): opens the installed archives of the
// install's layout that belong to the locale, at their priorities, each under its own
// path or else under its parent-folder path (ownDataFolder becomes false then, for this
// call and every later one that shares it), and locates the revert entries among them.
// Unless the patch is universal it then opens the locale's patch archives (the parent's
// only when !ownDataFolder), marks those that the patch index rebuilds, locates the other
// entries, and carries over what the rebuilt ones hold, walking back from the last opened
// as long as they are rebuilt. Every archive opened here is closed when it returns.
//
// With "FixFonts", the fonts of the installed font archives are blanked before they are
// opened (ZeroChineseFonts, under its guards, with signature); its MESSAGE joins result.
// A required archive missing in both places is an ERROR naming the archive's file name.
// result is kept with the keep-the-worst rule; above WARNING the call has stopped.
void OpenGameArchives(Result& result, const char* locale, const std::string& installPath, PatchFileMap& files,
                      u32 patchIndex, bool universal, bool& ownDataFolder, PatchSignature signature);
