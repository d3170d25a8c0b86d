// Program shortcuts have no folder of their own on this platform: they go where the game
// is installed, which the installer state knows once the install is confirmed.
#include "app/ShellServices.h"
#include "phases/InstallerState.h"

std::string InstallerGetStartMenuPath() { return gInstallerState.installFolder; }

std::string InstallerGetUserStartMenuPath() { return gInstallerState.installFolder; }
