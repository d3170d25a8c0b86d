// Where the installed game is: its install folder, found beside the installer or through
// the paths the game recorded in the registry emulation, and its uninstall folder.
//
// Recorded paths are outside input: they are only ever handed to the file API, and an
// absent value, a path that names nothing or one that is not absolute gives "".
#pragma once

#include <string>

#include "base/Result.h"
#include "System/Types.h"

// Filled by the installed-game search of the script generation, which passes it as the
// uninstall-folder output of FindInstalledGame.
extern std::string gPatchUninstallFolder;
// The installed version and the version the patch makes of it, for the install log's
// title; set while the patch command file is read.
extern std::string gPatchFromVersion;
extern std::string gPatchTargetVersion;

// The path recorded under key and value name of the root (kVRegRoot... flags; 0 the
// current user), in internal form, with a trailing "\" when it names a folder. A value
// named "InstallPath" that names an application bundle gives the folder holding it.
std::string FindInstallPathFromRegistry(const char* key, const char* valueName, u32 rootFlags);
// keyAndValue is "key/value name", as the product table writes it.
std::string FindInstallPath(const char* keyAndValue, u32 rootFlags);

// The install folder (internal form, trailing "\", "DkHTest\" appended for the test
// realm), also given to the shell as the install destination, and the uninstall folder
// when the game recorded one. ERROR, with the outputs untouched, when no install is
// found; the result is kept with the keep-the-worst rule.
void FindInstalledGame(Result& result, std::string& installPath, std::string& uninstallFolder, bool testRealm);

std::string GetPatchUninstallFolder();
