// The platform hooks that have nothing to do on this platform: the answers are fixed, and
// the engine calls them all the same so that its road is the one of every platform.
#include "app/ShellServices.h"

std::string InstallerGetSystemFolder() { return "\\System\\"; }

std::string InstallerGetShortcutFileName(const char* name) { return name != nullptr ? name : ""; }

Result InstallerInstallDirectX(u32, u32, const char*, bool&) { return Result(Result::SUCCESS); }

Result InstallerRegisterUninstaller(const char*, const char*, const char*) { return Result(Result::SUCCESS); }

bool InstallerIsAdmin() { return true; }

void InstallerPromptForRestart(const char*) {}
