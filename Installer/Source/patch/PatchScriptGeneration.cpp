/*
 * Answers, from the state in PatchGeneration, what the section writers ask about a position or a
 * loose file: whether it applies, which folder it is read from or written to, and how its source
 * archive is named. CountPositions has to run once locales is filled, since the writers loop up to
 * positions. The uninstall-folder answers read a global at the time of the call, so they change
 * when it is cleared.
 */
#include "patch/PatchScriptGeneration.h"

#include <cstring>

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "patch/InstalledGame.h"
#include "patch/PatchScriptWriter.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

// How the archive tables name an archive of the parent folder's data.
constexpr const char* kParentDataPrefix = "..\\";

}  // namespace

void PatchGeneration::CountPositions() {
  positions = 0;
  while (positions < kMaxLocales && Code(positions)[0] != '\0') ++positions;
}

bool PatchGeneration::IsBase(unsigned position) const { return String::Equal(Code(position), kBaseLocale); }

bool PatchGeneration::Matches(const char* locale, unsigned position) const {
  return LocaleMatchesPosition(locale, Code(position), commonLayout);
}

bool PatchGeneration::BackupFoundAfter(unsigned position) const {
  // With backups found at positions 0 and 2 of 3, the answer is true for 0 and 1 and false for 2.
  for (unsigned later = position + 1; later < positions; ++later) {
    if (backupFound[later]) return true;
  }
  return false;
}

bool PatchGeneration::LacksUninstallFolder(const PatchFileInfo& info) const {
  return info.toUninstallFolder && gPatchUninstallFolder.empty();
}

const std::string& PatchGeneration::DestinationRoot(const PatchFileInfo& info) const {
  return info.toUninstallFolder ? gPatchUninstallFolder : targetRoot;
}

const std::string& PatchGeneration::SourceRoot(const PatchFileInfo& info) const {
  // Differs from DestinationRoot only for a test realm, where the old file is read from the game
  // folder and the result lands below it.
  return info.toUninstallFolder ? gPatchUninstallFolder : installPath;
}

std::string PatchGeneration::SourceArchiveAttributes(const char* source) const {
  const std::string name = source != nullptr ? source : "";
  if (name.compare(0, std::strlen(kParentDataPrefix), kParentDataPrefix) != 0)
    return FormatFull("origin=\"target\" channel=\"0\" path=\"%s\"", XMLEscape(name).c_str());
  std::string parent = installPath;
  // For "C:\Games\DkH\" and "..\Data\base.VRK", stripping and then cutting off the last folder
  // leave "C:\Games\", which gives "C:\Games\Data\base.VRK". Unstripped, the path would have no
  // last name to cut.
  StripTrailingSeparators(parent);
  parent.resize(static_cast<size_t>(Path::GetFileName(parent.c_str()) - parent.c_str()));
  const std::string path = parent + name.substr(std::strlen(kParentDataPrefix));
  return FormatFull("origin=\"root\" channel=\"0\" path=\"%s\"", XMLEscape(path).c_str());
}

std::string BaseArchiveName(const char* code, bool commonLayout) {
  if (!commonLayout) return "Data\\base.VRK";
  const std::string text = code != nullptr ? code : "";
  return "Data\\" + text + "\\base-" + text + ".VRK";
}

Result CheckScriptFolder(const std::string& folder) {
  if (CanCarryInScript(folder)) return Result();
  // The folder is an argument of the message, never part of its format.
  return Result(Result::ERROR, FormatLocalized("The folder \"%s\" cannot be named in the install script: it holds a "
                                               "symbol in braces or characters the script cannot carry. "
                                               "{ContactTechSupport} (GeneratePatchScript)",
                                               ToPosixPath(folder).c_str()));
}
