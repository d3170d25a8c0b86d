// The locales that the patch updates: the installed game's locales that the patch has
// entries for. Chosen once, at the first question, from that question's install path and
// patch file map, and kept for the rest of the run.
#pragma once

#include <string>

#include "base/Result.h"
#include "patch/GameLocales.h"
#include "patch/PatchLists.h"

struct PatchLocaleSelection {
  // A locale list, in the order of the installed list.
  char list[kLocaleListSize] = {};
  Result result;
};

// Without common archive, the install's single locale (SetLanguage, with its result).
// Otherwise the installed locales ("base" first), all of them when every entry of the
// patch is "base"; else each installed locale must have entries: a missing one is an
// ERROR that leaves the list empty, except for a tools patch ("ToolsPatch"), which just
// leaves that locale out.
const PatchLocaleSelection& GetPatchLocaleSelection(const std::string& installPath, const PatchFileMap& files);

// Copies the selection's list into list and keeps its result (keep-the-worst).
void GetPatchLocales(Result& result, char list[kLocaleListSize], const std::string& installPath,
                     const PatchFileMap& files);
