// Where an install may go: the check of a chosen folder (InstallerCanInstallToPath), the
// probe that tells whether a folder takes new folders, and the folder proposed for a new
// install (InstallerGetBaseInstallLocation), all of ShellServices.h.
#pragma once

#include <string>

// Whether a folder can be made in folder (either form): a probe folder is made and
// removed again. A probe that cannot be removed stays behind.
bool InstallerCanCreateFolderIn(const std::string& folder);

// The first of the product table's MacOS_BaseInstallLocation and "\Applications\" that
// takes new folders, else the home folder; internal form with a trailing "\". Worked out
// afresh on every call; InstallerGetBaseInstallLocation keeps its first answer.
std::string ChooseBaseInstallLocation();

// Whether an absolute path (either form), once "." and ".." are taken out, is the root itself or lies
// in a folder of the operating system (its programs, libraries, settings, devices and
// run-time data). Case is ignored, as the file layer ignores it.
bool IsOperatingSystemFolder(const char* path);
