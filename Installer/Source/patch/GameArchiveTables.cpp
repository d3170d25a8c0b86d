/*
 * Selects the table rows that a call for one locale opens, turns their patterns into paths, and
 * tells which existing patch archives a new patch takes over. The functions keep no state, so
 * their answers depend on the arguments and the tables' constants alone.
 */
#include "patch/GameArchiveTables.h"

#include <cstring>

#include "patch/GameLocales.h"

namespace {

constexpr size_t kLocaleLetters = kLocaleCodeSize - 1;
// Patch archives up to this number belong to the base generation, which a base patch
// rebuilds; the later ones to the incremental generation.
constexpr u32 kLastBaseGenerationNumber = 2;

bool IsEmpty(const char* locale) { return locale == nullptr || locale[0] == '\0'; }

bool IsBaseLocale(const char* locale) {
  // The compared length includes the terminator, so a longer text that merely starts with "base"
  // does not match.
  return !IsEmpty(locale) && std::strncmp(locale, kBaseLocale, kLocaleCodeSize) == 0;
}

bool InLayout(int layout, int minLayout, int maxLayout) { return layout >= minLayout && layout <= maxLayout; }

}  // namespace

void ReplaceLocaleMarker(std::string& out, const char* pattern, const char* locale) {
  const std::string letters = IsEmpty(locale) ? "" : std::string(locale, strnlen(locale, kLocaleLetters));
  const size_t markerLength = std::strlen(kLocaleMarker);
  out = pattern != nullptr ? pattern : "";
  // Each search resumes behind the letters just inserted, so text from the locale is never taken
  // for a marker and the loop ends.
  for (size_t at = out.find(kLocaleMarker); at != std::string::npos; at = out.find(kLocaleMarker, at + letters.size()))
    out.replace(at, markerLength, letters);
}

bool InstalledRowApplies(const InstalledArchiveRow& row, int layout, const char* locale) {
  if (!InLayout(layout, row.minLayout, row.maxLayout)) return false;
  if (IsEmpty(locale)) return true;
  return row.perLocale != IsBaseLocale(locale);
}

bool PatchRowApplies(const PatchArchiveRow& row, int layout, const char* locale, bool ownDataFolder) {
  if (ownDataFolder && row.parentFolder) return false;
  if (!InLayout(layout, row.minLayout, row.maxLayout)) return false;
  return row.perLocale != IsBaseLocale(locale);
}

bool IsRebuiltPatchArchive(u32 number, u32 patchIndex) {
  if (number == kBasePatchArchiveNumber) return patchIndex == 0;
  const bool incrementalArchive = number > kLastBaseGenerationNumber;
  const bool incrementalPatch = patchIndex > kLastBaseGenerationNumber;
  // Index 3 takes number 4 (4 >= 3 + 1) but not 3. For index 2, number 3 passes the comparison but
  // lies in the other generation.
  return incrementalArchive == incrementalPatch && number >= patchIndex + 1;
}
