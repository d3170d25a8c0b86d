// The installed game's data archives and its patch archives, as rows of two tables in the
// order they are opened. A row's place in its table sets its priority, so that the
// archive library finds a file in a patch archive before the installed data archives,
// and in a later row before an earlier one.
//
// Paths are relative to the install folder; kLocaleMarker in a path stands for the four
// letters of a locale code. Layouts are the data layouts of GameLayout.h (1 to 3).
#pragma once

#include <iterator>
#include <string>

#include "System/Types.h"

constexpr const char* kLocaleMarker = "****";

constexpr i32 kInstalledArchivePriority = 10000;  // + row
constexpr i32 kPatchArchivePriority = 20000;      // + row

// A patch archive's base name counts as number 1; its numbered names are tried with the
// numbers from first to last.
constexpr u32 kBasePatchArchiveNumber = 1;
constexpr u32 kFirstPatchArchiveNumber = 2;
constexpr u32 kLastPatchArchiveNumber = 9;

struct InstalledArchiveRow {
  const char* path;
  // The same archive in the data folder of the parent folder, for a test-realm install
  // that shares its parent's data.
  const char* parentPath;
  bool required;
  int minLayout;
  int maxLayout;
  bool perLocale;
  // Holds font files that the "FixFonts" command blanks.
  bool fontsBlanked;
};

inline constexpr InstalledArchiveRow gInstalledArchiveTable[] = {
    {"Data\\wmo.VRK", "..\\Data\\wmo.VRK", true, 1, 1, false, false},
    {"Data\\texture.VRK", "..\\Data\\texture.VRK", true, 1, 1, false, false},
    {"Data\\terrain.VRK", "..\\Data\\terrain.VRK", true, 1, 1, false, false},
    {"Data\\sound.VRK", "..\\Data\\sound.VRK", true, 1, 1, false, false},
    {"Data\\model.VRK", "..\\Data\\model.VRK", true, 1, 1, false, false},
    {"Data\\misc.VRK", "..\\Data\\misc.VRK", true, 1, 1, false, false},
    {"Data\\fonts.VRK", "..\\Data\\fonts.VRK", true, 1, 1, false, true},
    {"Data\\interface.VRK", "..\\Data\\interface.VRK", true, 1, 1, false, false},
    {"Data\\speech.VRK", "..\\Data\\speech.VRK", true, 1, 1, false, false},
    {"Data\\dbc.VRK", "..\\Data\\dbc.VRK", true, 1, 1, false, false},
    {"Data\\expansionloc.VRK", "..\\Data\\expansionloc.VRK", false, 1, 1, false, false},
    {"Data\\expansion.VRK", "..\\Data\\expansion.VRK", false, 2, 3, false, false},
    {"Data\\zarthane.VRK", "..\\Data\\zarthane.VRK", false, 3, 3, false, false},
    {"Data\\common.VRK", "..\\Data\\common.VRK", true, 2, 3, false, false},
    {"Data\\common-2.VRK", "..\\Data\\common-2.VRK", true, 3, 3, false, false},
    {"Data\\****\\locale-****.VRK", "..\\Data\\****\\locale-****.VRK", true, 2, 3, true, true},
    {"Data\\****\\speech-****.VRK", "..\\Data\\****\\speech-****.VRK", true, 2, 3, true, false},
    {"Data\\****\\expansion-locale-****.VRK", "..\\Data\\****\\expansion-locale-****.VRK", false, 2, 3, true, false},
    {"Data\\****\\zarthane-locale-****.VRK", "..\\Data\\****\\zarthane-locale-****.VRK", false, 3, 3, true, false},
    {"Data\\****\\expansion-speech-****.VRK", "..\\Data\\****\\expansion-speech-****.VRK", false, 2, 3, true, false},
    {"Data\\****\\zarthane-speech-****.VRK", "..\\Data\\****\\zarthane-speech-****.VRK", false, 3, 3, true, false},
};
constexpr u32 kInstalledArchiveRows = std::size(gInstalledArchiveTable);

struct PatchArchiveRow {
  const char* baseName;
  // With a "%d" for the archive's number.
  const char* numberedName;
  int minLayout;
  int maxLayout;
  bool perLocale;
  // Lies in the data folder of the parent folder.
  bool parentFolder;
};

inline constexpr PatchArchiveRow gPatchArchiveTable[] = {
    {"..\\Data\\patch.VRK", "..\\Data\\patch-%d.VRK", 1, 3, false, true},
    {"..\\Data\\****\\patch-****.VRK", "..\\Data\\****\\patch-****-%d.VRK", 2, 3, true, true},
    {"Data\\patch.VRK", "Data\\patch-%d.VRK", 1, 3, false, false},
    {"Data\\****\\patch-****.VRK", "Data\\****\\patch-****-%d.VRK", 2, 3, true, false},
};
constexpr u32 kPatchArchiveRows = std::size(gPatchArchiveTable);

// The pattern with every kLocaleMarker replaced by the locale's first four characters
// (fewer when the locale is shorter).
void ReplaceLocaleMarker(std::string& out, const char* pattern, const char* locale);

// Whether a call for the locale opens the row. Both tables split the data alike: "base"
// takes the rows that are not per locale, another code the rows that are. An empty locale
// (an install without common archive) takes every installed row of its layout but no
// per-locale patch row, and so, in that layout, no patch archive at all.
bool InstalledRowApplies(const InstalledArchiveRow& row, int layout, const char* locale);
// ownDataFolder: the install uses its own data folder, so the parent's patch archives are
// not its own.
bool PatchRowApplies(const PatchArchiveRow& row, int layout, const char* locale, bool ownDataFolder);

// Whether the patch archive of that number (1 for the base name, else the number of its
// numbered name) is rebuilt by a patch that writes patchIndex: the patch archive it writes
// takes over the rebuilt ones' files. Patch index 0 rebuilds the base archive and number
// 2, index 1 number 2 alone, index 2 none, and index k above 2 the numbers above k.
bool IsRebuiltPatchArchive(u32 number, u32 patchIndex);
