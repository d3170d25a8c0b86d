// The shell's process-wide start-up state, read by the engine and the patch support: the
// command-line options, where to install, where the installer and the bundle it applies
// are, the window title and the program to open at termination. Start-up fills all of it
// on the main thread before the engine thread exists; afterwards it is only read, except
// through the two setters that say otherwise. No lock guards it.
#pragma once

#include <string>

#include "base/Result.h"

// One value per command-line option, in the option table's order, counted from 1.
enum class StartupOption : int {
  kPath = 1,
  kConditions,
  kErrors,
  kNondestructive,
  kForceIncremental,
  kExternalPatchCmd,
  kExternalLocalizationXml,
  kExternalProductDataXml,
  kWeakSignatureCheck,
  kDestination,
  kSkipPostLaunch,
  kNoPatchNotes,
};
constexpr int kStartupOptionSlots = static_cast<int>(StartupOption::kNoPatchNotes) + 1;

// Each option's value, null when it was not given; the option parser writes the slots.
extern const char* gStartupOptions[kStartupOptionSlots];
// Internal form with a trailing "\"; empty until the patch support or the "destination"
// option sets it.
extern std::string gInstallDestination;
// The folder of the bundle being applied, internal form with a trailing "\".
extern std::string gBootstrapPath;
// The folder holding the running application, slash form with a trailing '/'.
extern std::string gInstallerFolder;
// Slash form; empty when nothing is to be opened.
extern std::string gLaunchOnShutdownPath;
// DkH.mfil lies in gBootstrapPath.
extern bool gMfilFilePresent;

// Never null: "" for an option that was not given.
const char* GetStartupOption(StartupOption option);
// Whether the option was given a value: the options whose presence alone counts.
inline bool IsStartupOptionGiven(StartupOption option) { return GetStartupOption(option)[0] != '\0'; }
// The path a file-open request gave before launching finished; a "path" option on the
// command line, parsed later, takes its place.
void SetStartupPathOption(const char* path);

std::string& GetInstallDestination();
// Called by the installed-game search.
void SetInstallDestination(const char* path);
const char* GetInstallerFolder();
const char* GetBootstrapPath();
bool HasMfilFile();

// The product table's OverrideTitle when it has one, else the product name.
std::string GetWindowTitle();
// Stored in slash form; a later call replaces an earlier one. Called from the engine
// thread in postflight, read at termination.
void SetLaunchOnShutdownPath(const char* path);

// ShowMessages for a list of just this result.
int ShowSingleMessage(const Result& result, const char* message, const char* button1, const char* button2,
                      int unattendedAnswer);
