// One generation of the patch script: what the steps before the writing found, shared by
// the parts that write the script's frame and its patching sections. A position is a
// slot of the selected locale list.
#pragma once

#include <string>

#include "base/Result.h"
#include "patch/GameLocales.h"
#include "patch/PatchCommands.h"
#include "patch/PatchLists.h"

struct PatchGeneration {
  std::string installPath;  // internal form, trailing "\"
  std::string targetRoot;   // installPath followed by the test-realm folder
  PatchSettings settings;
  bool commonLayout = false;
  PatchListMaps maps;
  char locales[kLocaleListSize] = {};
  unsigned positions = 0;
  // Per position: its backup archive was catalogued and holds files.
  bool backupFound[kMaxLocales] = {};

  // Counts the positions of locales.
  void CountPositions();
  const char* Code(unsigned position) const { return locales + position * kLocaleCodeSize; }
  bool IsBase(unsigned position) const;
  // Whether an entry or listed file of the locale is written for the position.
  bool Matches(const char* locale, unsigned position) const;
  // A found backup archive at a position after this one.
  bool BackupFoundAfter(unsigned position) const;

  // A loose file bound for the uninstall folder when the game has none: it is not written.
  bool LacksUninstallFolder(const PatchFileInfo& info) const;
  // Where a loose file is written, and where its old version is read from.
  const std::string& DestinationRoot(const PatchFileInfo& info) const;
  const std::string& SourceRoot(const PatchFileInfo& info) const;

  // The attributes of an archive element that opens a source archive (an interned name,
  // relative to the install folder) on channel 0: under the target root, or, for the
  // parent's data that a test-realm install uses ("..\Data\..."), by its full path, since a
  // name under the target root must lie inside it.
  std::string SourceArchiveAttributes(const char* source) const;
};

// The base archive of the locale, relative to the install folder, beside its backup
// archive (BackupArchiveName): "Data\<code>\base-<code>.VRK" with a common archive, else
// "Data\base.VRK".
std::string BaseArchiveName(const char* code, bool commonLayout);

// SUCCESS, or ERROR naming a folder found on disk (the install folder, the uninstall
// folder, the folder of the patch archives) whose paths the script could not carry
// (CanCarryInScript): a symbol in braces there would make the script act on another path.
Result CheckScriptFolder(const std::string& folder);
