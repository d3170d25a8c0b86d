/*
 * Chooses the locales a patch is applied to by matching the installed ones with those in the patch
 * file map. The choice, including an error, is made once and kept for the run, so the first call
 * needs the complete map and a command file already read, because gToolsPatch affects the outcome;
 * later calls ignore their arguments.
 */
#include "patch/PatchFileMapLocales.h"

#include <cstring>
#include <optional>
#include <set>

#include "base/TextTemplates.h"
#include "patch/GameArchivesTesting.h"
#include "patch/GameLayout.h"
#include "patch/PatchCommands.h"

namespace {

std::optional<PatchLocaleSelection> gPatchLocaleSelection;

const char* CodeAt(const char* list, unsigned slot) { return list + slot * kLocaleCodeSize; }

void SelectLocales(PatchLocaleSelection& out, const std::string& installPath, const PatchFileMap& files) {
  if (!HasCommonArchive(installPath.c_str())) {
    SetLanguage(out.result, installPath.c_str(), out.list);
    return;
  }
  char installed[kLocaleListSize];
  GetInstalledLocales(out.result, installPath.c_str(), installed);
  if (out.result.IsError()) return;

  std::set<std::string> patchLocales;
  for (const auto& [path, info] : files) patchLocales.insert(info.locale);
  // A patch holding only base-locale files applies to every installed locale. Otherwise each
  // installed locale must occur in the map, unless gToolsPatch lets missing ones be skipped.
  if (patchLocales.size() == 1 && *patchLocales.begin() == kBaseLocale) {
    std::memcpy(out.list, installed, kLocaleListSize);
    return;
  }
  unsigned selected = 0;
  for (unsigned slot = 0; slot < kMaxLocales && CodeAt(installed, slot)[0] != '\0'; ++slot) {
    const char* code = CodeAt(installed, slot);
    if (patchLocales.count(code) != 0) {
      // Matches are packed without gaps: if only the first and third installed locales match, they
      // fill slots 0 and 1.
      std::memcpy(out.list + selected++ * kLocaleCodeSize, code, kLocaleCodeSize);
    } else if (!gToolsPatch) {
      std::memset(out.list, 0, kLocaleListSize);
      out.result.Keep(
          Result(Result::ERROR, FormatLocalized("{PatchMissingData%s} {ContactTechSupport} (SetLanguage)", code)));
      return;
    }
  }
}

}  // namespace

const PatchLocaleSelection& GetPatchLocaleSelection(const std::string& installPath, const PatchFileMap& files) {
  if (!gPatchLocaleSelection) {
    PatchLocaleSelection selection;
    SelectLocales(selection, installPath, files);
    gPatchLocaleSelection = selection;
  }
  return *gPatchLocaleSelection;
}

void GetPatchLocales(Result& result, char list[kLocaleListSize], const std::string& installPath,
                     const PatchFileMap& files) {
  const PatchLocaleSelection& selection = GetPatchLocaleSelection(installPath, files);
  std::memcpy(list, selection.list, kLocaleListSize);
  result.Keep(selection.result);
}

// Ends the life of the object that GetPatchLocaleSelection returned by reference.
void ResetPatchLocaleSelectionForTesting() { gPatchLocaleSelection.reset(); }
