// The engine thread: the install itself while the progress window is shown, then the
// outcome. A failed or cancelled install is rolled back here, before the user is told;
// one whose commit has succeeded is never rolled back.
#include <string>
#include <vector>

#include "app/ShellServices.h"
#include "app/StartupState.h"
#include "base/InstallerStrings.h"
#include "base/ShowMessages.h"
#include "base/TextTemplates.h"
#include "engine/InstallRoad.h"
#include "engine/RoadSteps.h"
#include "phases/InstallLog.h"
#include "phases/InstallerEngine.h"
#include "phases/InstallerState.h"
#include "phases/ProgressTracker.h"
#include "phases/ProgressWindow.h"
#include "plan/ConflictManager.h"
#include "System/File/File.h"
#include "System/Process/Process.h"

namespace InstallRoad {

namespace {

// Where each part of the install lies on the progress bar: start and width.
constexpr float kPreflightStart = 0.0f, kPreflightWidth = 0.01f;
constexpr float kExecuteStart = 0.01f, kExecuteWidth = 0.97f;
constexpr float kCommitStart = 0.98f, kCommitWidth = 0.01f;
constexpr float kPostflightStart = 0.99f, kPostflightWidth = 0.01f;

bool Unattended() { return *GetStartupOption(StartupOption::kErrors) != '\0'; }

int DoNothing(void*) { return 0; }

// Returns once the main thread has run everything posted to it before this call.
void WaitForMainThread() { InstallerRunOnMainThread(DoNothing, nullptr, true); }

void Report(std::vector<Result>& results, const Result& result) {
  gInstallLog.AddResult(result);
  results.push_back(result);
}

// A repair program that the game keeps in its install folder.
std::string RepairProgramPath() {
  std::string folder = gInstallerState.installFolder;
  StripTrailingSeparators(folder);
  return ToPosixPath(folder + "\\" + kRepairProgram);
}

// Runs the repair program the user asked for; it is started as a program of its own, its
// path one argument, never through a shell.
void LaunchRepairProgram(const std::string& path) {
  if (Process::Launch(path.c_str(), nullptr, nullptr)) return;
  ShowSingleMessage(Result(Result::ERROR, FormatLocalized("{CouldntOpenFile%s}", path.c_str())),
                    FormatLocalized("{InstallFailed}").c_str(), FormatLocalized("{OK}").c_str(), nullptr, 1);
}

}  // namespace

bool Install(std::vector<Result>& results) {
  {
    ProgressRange segment(kPreflightStart, kPreflightWidth);
    if (!gInstallerEngine.Preflight(results)) return false;
  }
  {
    ProgressRange segment(kExecuteStart, kExecuteWidth);
    if (!gInstallerEngine.Execute(results)) return false;
  }
  if (*GetStartupOption(StartupOption::kNondestructive) != '\0') {
    gInstallerEngine.cancelRequested = true;
    results.push_back(Result(Result::CANCEL, kNondestructiveText));
    return false;
  }

  // The commit cannot be undone, so from here on a stop must not be offered: the button
  // goes first, then a stop pressed before it went still counts.
  DisableStopButton();
  WaitForMainThread();
  if (gInstallerEngine.IsCanceled()) {
    Report(results, Result(Result::CANCEL, FormatLocalized("{InstallCanceled}")));
    return false;
  }
  {
    ProgressRange segment(kCommitStart, kCommitWidth);
    if (!gConflictManager.ResolveConflicts(results)) return false;
    gProgressTracker.SetProgress(0.5f);
    gConflictManager.LogChanges();
    gProgressTracker.SetProgress(1.0f);
  }

  // Committed: the install is done whatever Postflight says.
  ProgressRange segment(kPostflightStart, kPostflightWidth);
  const bool finished = gInstallerEngine.Postflight(results);
  segment.End();
  gProgressTracker.SetProgress(1.0f);
  if (!finished) {
    Report(results, Result(Result::WARNING, FormatLocalized("{FilesMayBeLeftBehind} (InstallerEngine::Install)")));
  }
  return true;
}

int InstallThread(void*) {
  gInstallerEngine.installing = true;
  ShowProgressSheet(gInstallerEngine.progressPage.c_str());
  SetStatusText(FormatLocalized("{PreparingToInstall}"));

  std::vector<Result> results;
  gInstallerEngine.installComplete = Install(results);

  std::string message;
  const std::string repairPath = RepairProgramPath();
  bool offerRepair = false;
  if (gInstallerEngine.installComplete) {
    message = FormatLocalized("{InstalledWithWarnings}");
    NotifyUserOfCompletion(GetWindowTitle().c_str(), FormatLocalized("{InstallSuccessful}").c_str());
    FlushLog();
    if (!gInstallerEngine.progressPage.empty() && !Unattended()) {
      SetStatusText(FormatLocalized("{InstallSuccessful}"));
      WaitForOK();
    }
  } else {
    const Result space = CheckDiskSpace(gInstallerState.installFolder.c_str(), ProductName().c_str(),
                                        "{DiskIsTooFullFor%s}", kCleanUpSpace);
    if (space.severity > Result::MESSAGE) Report(results, space);
    SetStatusText(FormatLocalized("{CleaningUp}"));
    gConflictManager.UncreateAll(results);
    InstallerRunOnMainThread(PlaySoundFile, const_cast<char*>(kFailureSound), false);
    message = FormatLocalized("{InstallFailed}");
    if (!gInstallerEngine.IsCanceled() && !Unattended() && File::IsPlainFile(repairPath.c_str())) {
      results.push_back(Result(Result::MESSAGE, FormatLocalized("{ClickRepairButton}")));
      offerRepair = true;
    }
    FlushLog();
  }
  HideProgressSheet();

  if (!results.empty()) {
    const std::string repairButton = FormatLocalized("{RepairButton}");
    const int answer = ShowMessages(results, message.c_str(), FormatLocalized("{OK}").c_str(),
                                    offerRepair ? repairButton.c_str() : nullptr, 1);
    if (offerRepair && answer == 2) LaunchRepairProgram(repairPath);
  } else if (Unattended()) {
    // So that the message log records the success.
    ShowSingleMessage(Result(Result::MESSAGE, FormatLocalized("{InstallSuccessful}")),
                      FormatLocalized("{Installer}").c_str(), FormatLocalized("{OK}").c_str(), nullptr, 1);
  }

  gInstallerEngine.installing = false;
  InstallerRunOnMainThread(FinishInstall, nullptr, false);
  return 0;
}

}  // namespace InstallRoad
