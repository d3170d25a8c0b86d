// Everything the engine and the patch support ask of the shell: bridges that move work to
// the main thread, the windows the engine opens, and the platform hooks. The engine knows
// nothing else of the shell; how each of these is carried out (which front end, which
// platform call) stays behind this header.
//
// Paths handed in and returned are in internal form ("\" separators) unless a comment
// says otherwise.
#pragma once

#include <string>
#include <vector>

#include "base/Result.h"
#include "System/Thread/Event.h"
#include "System/Types.h"

// Run by the bridges on the main thread or on a new thread; the result is ignored.
using MainThreadCallback = int (*)(void* argument);
// Receives the button that closed the agreement window, 1 or 2.
using RtfSheetCallback = void (*)(int button);
// Receives the chosen install folder, or null when the window was cancelled.
using InstallPathCallback = void (*)(const char* path);

// ---- Bridges to the main thread ----

// Any thread. fn runs on the main thread. With wait false the call returns at once and fn
// runs when the main thread next drains its queue, after everything posted before it;
// with wait true the call returns after fn has run, and on the main thread itself fn
// runs directly.
void InstallerRunOnMainThread(MainThreadCallback fn, void* argument, bool wait);

// Main thread; does not wait. fn runs on a new thread of its own. False when the system
// refused the thread, so that the caller reports it instead of waiting for work that
// never starts.
bool InstallerStartThread(MainThreadCallback fn, void* argument);

// Main thread. The application terminates through its normal termination steps.
void InstallerQuit();

// Any thread; waits until a button closes the message window, which lists every result
// with its severity. Answers 1 for the first button, 2 for the second. button2 may be
// null for a window with one button. Button texts may carry an '&' accelerator marker.
int InstallerShowErrorSheet(const std::vector<Result>* results, const char* message, const char* button1,
                            const char* button2);

// Any thread; waits until a disc of that volume name holding the file is mounted, or the
// user cancels. Answers the disc's root folder, or "" when cancelled.
std::string InstallerRequestCD(const char* volumeName, const char* fileName, const char* discLabel);

// Main thread; returns at once. The callback is called later, on the main thread, with
// the button chosen. The title is not shown.
void InstallerShowRtfSheet(const char* path, const char* title, const char* button1, const char* button2,
                           RtfSheetCallback callback, bool scrollToEnd);

// Main thread; returns at once. The callback is called later, on the main thread, with
// the chosen folder or null when cancelled. The two flags are not used by this shell.
void InstallerShowPathSheet(const char* basePath, const char* productName, const char* appendingToPath,
                            u64 installSize, bool canCreateDesktopShortcut, bool mustUseExistingFolder,
                            InstallPathCallback callback);

// Main thread only, inside callbacks run through InstallerRunOnMainThread. page "" shows
// the plain window; the bar runs from 0 to 1 and never goes back; WaitForOK turns the stop
// button into an OK button that signals the event.
void InstallerProgressShow(const char* page);
void InstallerProgressUpdateBar(float value);
void InstallerProgressSetMessage(const char* text);
void InstallerProgressWaitForOK(REvent* event);
void InstallerProgressDisableStop();
void InstallerProgressHide();

// ---- Platform hooks ----
// Called from the thread of the phase that needs them.

// The desktop folder, or "" when there is none.
std::string InstallerGetDesktopPath();
// The folders of program shortcuts for all users and for the current user.
std::string InstallerGetStartMenuPath();
std::string InstallerGetUserStartMenuPath();
std::string InstallerGetSystemFolder();
// The language of the installer's own resources, used as a subfolder name.
std::string InstallerGetLanguage();
// The file name a shortcut of that name gets.
std::string InstallerGetShortcutFileName(const char* name);
Result InstallerCreateShortcut(const char* target, const char* shortcutPath, const char* tooltip);
// restartRequired tells the caller whether a restart is needed afterwards.
Result InstallerInstallDirectX(u32 minimumVersionHigh, u32 minimumVersionLow, const char* versionText,
                               bool& restartRequired);
Result InstallerRegisterUninstaller(const char* productName, const char* iconPath, const char* uninstallerPath);
// Whether the user may install for all users.
bool InstallerIsAdmin();
// Whether the system is at least the product's minimum.
bool InstallerIsSupportedOS();
void InstallerPromptForRestart(const char* message);
// A result above MESSAGE is listed before the install starts.
Result InstallerCanInstallToPath(const char* path);
// The folder proposed to the user for a new install.
std::string InstallerGetBaseInstallLocation();
// volumeName "" matches any disc, fileName "" needs no file. The root of a mounted disc
// that matches, or "".
std::string InstallerFindOpticalVolume(const char* volumeName, const char* fileName);
// The path, with everything in it, is removed when the application terminates.
Result InstallerRegisterTempPath(const char* path);
// Plays nothing on this platform; the front end still hears of it.
void PlayInstallerSound(const char* path);
// Tells the user that the install completed.
void NotifyUserOfCompletion(const char* title, const char* message);
