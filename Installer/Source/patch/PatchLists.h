// The patch's list files: path by path, what the patch changes in the installed game.
// They are read into the maps below; the game's archives then complete the maps with
// where each file's current version lies, and the install script is written from them.
//
// Paths in the lists are relative to the install folder, in internal form
// ("KTF\RunOnce.ktf"), and are compared ignoring ASCII case. Every path a list names is
// checked (CheckPatchPath): one that leaves the install folder or holds a "{...}" symbol
// fails the reading of its list.
#pragma once

#include <map>
#include <set>
#include <string>

#include "base/Result.h"
#include "patch/GameLocales.h"
#include "System/Types.h"

// The lists, inside the patch.
constexpr const char* kPatchListFile = "patch.lst";
constexpr const char* kExpansionOnlyListFile = "expansiononly.lst";
constexpr const char* kZarthaneOnlyListFile = "zarthaneonly.lst";
constexpr const char* kRevertListFile = "revert.lst";
constexpr const char* kHardDiskFilesListFile = "hdfiles.lst";
constexpr const char* kTestRealmListFile = "dkhtest.lst";
constexpr const char* kOptionalListFile = "optional.lst";
constexpr const char* kDeleteListFile = "delete.lst";

// Orders names ignoring ASCII case.
struct PathLessI {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Orders paths by their extensions, then by the whole paths, both ignoring case, so that a
// map keyed by it groups files of one kind and finds a name whatever its case.
struct PatchPathLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// One file that the patch changes, for one locale.
struct PatchFileInfo {
  // A file patched with the patch data of that name; not located yet.
  PatchFileInfo(std::string patchFileName, u32 newSize, bool isRunOnce, const char* localeCode);
  // A file to delete from the game's data.
  static PatchFileInfo MakeDeleted(const char* localeCode);
  // A file taken whole from an earlier patch archive (the archive's interned name).
  static PatchFileInfo MakeInArchive(const char* archive, u32 newSize, const char* localeCode);

  // The patch data inside the patch; empty for a deletion or an in-archive file.
  std::string patchFile;
  // The interned name of the archive holding the file's current version; null until
  // located.
  const char* sourceArchive = nullptr;
  // At most four characters; empty when the list gave none.
  char locale[kLocaleCodeSize] = {};
  bool located = false;  // set at construction for deletions and in-archive files
  bool optional = false;  // a loose file whose patching may fail
  bool inArchive = false;
  bool deleted = false;
  // The old version comes from the game's own data archives, never from a patch archive.
  bool revert = false;
  bool hardDisk = false;  // a loose file on disk, not a file inside an archive
  bool toUninstallFolder = false;
  bool runOnce = false;  // "KTF\RunOnce.ktf"
  u32 size = 0;  // estimate of the new version's size

 private:
  PatchFileInfo() = default;
};

// Target path -> one entry per locale.
using PatchFileMap = std::multimap<std::string, PatchFileInfo, PatchPathLess>;

// A file that a list names as a loose file on disk or as a test-realm file.
struct ListedFile {
  explicit ListedFile(const char* localeCode);

  bool inBackup = false;  // a copy lies in the game's backup archive
  char locale[kLocaleCodeSize] = {};
  u32 size = 0;  // the size of that copy
};

using ListedFileMap = std::multimap<std::string, ListedFile, PathLessI>;
// Duplicates that differ only in case collapse to the first one inserted.
using NameSet = std::set<std::string, PathLessI>;

// What the lists read before the script is written.
struct PatchListMaps {
  PatchFileMap files;
  ListedFileMap hardDiskFiles;
  ListedFileMap testRealmFiles;
  NameSet uninstallNames;
};

// withLocale is HasCommonArchive of the install: only then do the lists carry locale
// fields ("patch.lst" also beside "DkH.mfil"); a locale field is its first four
// characters. Every reader keeps its result with the
// keep-the-worst rule; a required list that cannot be read, and a refused path, are
// errors; an optional list that cannot be read is skipped without a message.

// "patch.lst" (required): the files to patch ("path;patch data;locale") and delete
// ("D:path;locale"). A first field with any other letter before a ':' is ignored.
void ReadPatchList(Result& result, bool withLocale, PatchFileMap& files);
// "expansiononly.lst" and "zarthaneonly.lst" (optional), as far as the install lacks the
// expansions: the paths they list are erased from the map, every locale of them.
void ReadExpansionLists(Result& result, int installedExpansions, PatchFileMap& files);
// "revert.lst" (required): "path;locale" entries whose old version comes from the game's
// own archives.
void ReadRevertList(Result& result, bool withLocale, PatchFileMap& files);
// "hdfiles.lst" (required): the loose files on disk. Adds them to hardDiskFiles, marks
// their entries in the map, and marks the hard-disk entries of the uninstall program's
// files (which it adds to uninstallNames) as going to the uninstall folder.
void ReadHardDiskFilesList(Result& result, bool withLocale, PatchFileMap& files, ListedFileMap& hardDiskFiles,
                           NameSet& uninstallNames);
// "dkhtest.lst" (optional): the files copied into a test-realm folder.
void ReadTestRealmList(Result& result, bool withLocale, ListedFileMap& testRealmFiles);
// "optional.lst" (optional): loose files whose patching may fail.
void ReadOptionalList(Result& result, PatchFileMap& files);
// "delete.lst" (required): what to delete below the install folder. Read while the script
// is written, after the others.
void ReadDeleteList(Result& result, NameSet& names);

// The lists before "delete.lst", in their order, stopping at the first error.
void ReadPatchLists(Result& result, bool withLocale, int installedExpansions, PatchListMaps& maps);

// Whether a list entry of that locale is written for a position of the selected locale
// list: "base" entries are written for every position, the others for their own code.
// An install without common archive holds one locale and its lists carry no locale
// fields, so there an entry or listed file without locale belongs to that one locale.
bool LocaleMatchesPosition(const char* entryLocale, const char* positionCode, bool commonLayout);
