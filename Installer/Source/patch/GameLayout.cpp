/*
 * Derives the data layout and the number of expansions from which archive files exist on disk.
 * Both answers are cached at the first question, so files that appear or vanish later do not
 * change them; the check for a damaged expansion locale looks at the disk on every call.
 */
#include "patch/GameLayout.h"

#include <optional>

#include "patch/GameLocationsTesting.h"
#include "System/File/File.h"

namespace {

constexpr const char* kDataFolder = "Data\\";
constexpr const char* kParentDataFolder = "..\\Data\\";
constexpr const char* kCommonArchive = "common.VRK";
constexpr const char* kCommonArchive2 = "common-2.VRK";
constexpr const char* kExpansionArchive = "expansion.VRK";
constexpr const char* kSecondExpansionArchive = "zarthane.VRK";

std::optional<int> gDataLayout;
// Optional, because 0 is a real answer and could not also mean "not computed yet".
std::optional<int> gInstalledExpansions;

std::string Text(const char* text) { return text != nullptr ? text : ""; }

int FindDataLayout(const char* installPath) {
  // The first archive decides: "common-2.VRK" without "common.VRK" still gives
  // kLayoutNoCommonArchive.
  if (!HasDataFile(installPath, kCommonArchive)) return kLayoutNoCommonArchive;
  return HasDataFile(installPath, kCommonArchive2) ? kLayoutCommonArchive2 : kLayoutCommonArchive;
}

int FindInstalledExpansions(const char* installPath) {
  if (!HasDataFile(installPath, kExpansionArchive)) return 0;
  return HasDataFile(installPath, kSecondExpansionArchive) ? 2 : 1;
}

}  // namespace

bool HasDataFile(const char* installPath, const std::string& name) {
  const std::string base = Text(installPath);
  // The two folders are tested for each name separately, so one install may have some files in its
  // own folder and others in the parent's.
  return File::IsPlainFile((base + kDataFolder + name).c_str()) ||
         File::IsPlainFile((base + kParentDataFolder + name).c_str());
}

int GetDataLayout(const char* installPath) {
  if (!gDataLayout) gDataLayout = FindDataLayout(installPath);
  return *gDataLayout;
}

bool HasCommonArchive(const char* installPath) { return GetDataLayout(installPath) != kLayoutNoCommonArchive; }

int CountInstalledExpansions(const char* installPath) {
  if (!gInstalledExpansions) gInstalledExpansions = FindInstalledExpansions(installPath);
  return *gInstalledExpansions;
}

bool IsExpansionLocaleDamaged(const char* installPath, const char* locale) {
  const std::string dataFolder = Text(installPath) + kDataFolder;
  const std::string localeFolder = dataFolder + Text(locale);
  // The expansion's main archive must be there too; without it, a missing locale archive is no
  // sign of damage.
  return File::IsDirectory(localeFolder.c_str()) && File::IsPlainFile((dataFolder + kExpansionArchive).c_str()) &&
         !File::IsPlainFile((localeFolder + "\\expansion-locale-" + Text(locale) + ".VRK").c_str());
}

void ResetGameLayoutForTesting() {
  gDataLayout.reset();
  gInstalledExpansions.reset();
}
