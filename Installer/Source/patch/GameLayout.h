// How the installed game's data is laid out: which generation of archives it uses and
// how many expansions it holds. The answers are computed once, from the install path of
// the first question, and kept for the rest of the run.
//
// Install paths are in internal form and end with "\"; every data file is tested under
// "Data\" and, for a test-realm install that shares its parent's data, under "..\Data\".
#pragma once

#include <string>

// The generations of data layout.
constexpr int kLayoutNoCommonArchive = 1;  // one locale per install, named in the settings file
constexpr int kLayoutCommonArchive = 2;    // "Data\common.VRK"
constexpr int kLayoutCommonArchive2 = 3;   // "Data\common-2.VRK" as well

// Whether "Data\<name>" or "..\Data\<name>" under the install path is a regular file.
bool HasDataFile(const char* installPath, const std::string& name);

int GetDataLayout(const char* installPath);
bool HasCommonArchive(const char* installPath);
// 0, 1 or 2; the second expansion counts only beside the first.
int CountInstalledExpansions(const char* installPath);

// The locale's folder of the first expansion exists but its archive is missing, so the
// folder holds a broken copy. Looks under "Data\" only.
bool IsExpansionLocaleDamaged(const char* installPath, const char* locale);
