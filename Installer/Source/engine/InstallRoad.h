// The install road: the steps that take one install of gInstallerEngine from start to
// end. The steps before and after the install run on the main thread, each one that needs
// the user as the callback of a window or after a modal message; the install itself runs
// on one engine thread while the progress window is shown. Every way along the road ends
// in FinishInstall, which removes whatever an unfinished install left and, when the
// destination was given, ends the application.
//
//   Start -> [agreement] -> LoadFileList -> ChooseInstallPath -> [install folder]
//         -> ConfirmInstall -> engine thread: InstallThread (Install) -> FinishInstall
//
// The commit of the conflict manager is the point of no return: the stop button is
// disabled and a pending cancel honoured just before it, and once it has succeeded the
// install counts as done whatever follows; a failure of Postflight only warns that files
// may be left behind.
#pragma once

#include <string>
#include <vector>

#include "base/Result.h"
#include "System/Types.h"

namespace InstallRoad {

// Fixed names and figures of the road.
constexpr const char* kScriptName = "InstallerFileList.xml";
constexpr const char* kArchiveScriptName = "InstallCD\\InstallerFileList\\InstallerFileList.xml";
constexpr const char* kAgreementFolder = "InstallCD\\EULA\\";
constexpr const char* kAgreementPage = "EULA.html";
constexpr const char* kNotesFolder = "InstallCD\\Notes\\";
constexpr const char* kNotesPage = "Notes.html";
constexpr const char* kArchiveNotesPage = "patch.html";
constexpr const char* kFailureSound = "Audio\\InstallFailed.wav";
constexpr const char* kRepairProgram = "Repair.exe";
// A rollback needs room of its own: below this much free space after a failure the user
// is told that the disk is too full to clean up.
constexpr u64 kCleanUpSpace = 41943040;  // 40 MiB
// The flags FindInstallPath is asked with for the product's recorded install path.
constexpr u32 kRecordedPathFlags = 4;
// The non-destructive run's closing text; not localised.
constexpr const char* kNondestructiveText =
    "Installation completed successfully in non-destructive mode. All changes have been undone.";

// ---- Main thread ----

// Resets the per-install state, sets the per-install conditions (comma-separated) and
// goes on to the agreement or straight to loading the script. Does nothing while an
// install runs.
void Start(const char* conditions);
// The agreement window's answer (1 agreed); also called directly.
void LoadFileList(int button);
void ChooseInstallPath();
// The install-folder window's answer (null cancelled); also called directly.
void ConfirmInstall(const char* path);
// The finishing step, as a main-thread callback; returns 0.
int FinishInstall(void* unused);
// Plays a sound the installer ships (name as LocateInstallerFile takes it); returns 0.
int PlaySoundFile(void* name);

// ---- Any thread ----

// Writes the collected install log into the install folder when there is something to
// write and a log to write it to, and forgets it.
void FlushLog();

// ---- Engine thread ----

// The engine thread's body; returns 0.
int InstallThread(void* unused);
// Preflight, Execute, the commit and Postflight; true once the commit has succeeded.
// results receives what the user is shown.
bool Install(std::vector<Result>& results);

// ---- Settings of the program that runs the road (main thread, before Start) ----

// How the application ends once the road has finished with a destination given; null,
// the default, ends nothing. The application passes its own quit (InstallerQuit).
using QuitHandler = void (*)();
void SetQuitHandler(QuitHandler quit);
// The script to load instead of the one the installer finds beside itself or in its
// internal archive, for a program that runs a script it was given; "" searches again.
void SetScriptPath(const std::string& path);

}  // namespace InstallRoad
