// The main thread's steps before the install: reset, agreement, loading and checking the
// script, the install folder, and the confirmation that plans every change and starts the
// engine thread.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ProductSymbolTable.h"
#include "app/ShellServices.h"
#include "app/StartupState.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/ShowMessages.h"
#include "base/TextTemplates.h"
#include "base/VRKArchive.h"
#include "engine/InstallRoad.h"
#include "engine/RoadSteps.h"
#include "patch/InstalledGame.h"
#include "phases/Conditions.h"
#include "phases/InstallLog.h"
#include "phases/InstallerEngine.h"
#include "phases/InstallerState.h"
#include "phases/ProgressTracker.h"
#include "plan/ConflictManager.h"
#include "script/InstallerFileList.h"
#include "System/File/File.h"
#include "tables/ExtractVRKFile.h"
#include "tables/InstallerFiles.h"
#include "tables/InternalArchive.h"

namespace InstallRoad {

namespace {

// Set by the program before Start; "" when the road looks for the script itself.
std::string scriptPath;

// The answer that means going on: Agree in the agreement window, Install in the warning windows.
constexpr int kFirstButton = 1;

bool AnyError(const std::vector<Result>& results) {
  for (const Result& result : results)
    if (result.IsError()) return true;
  return false;
}

// Drops successes and plain messages, so that the list stays empty when there is nothing to ask
// the user and ConfirmInstall goes on without a window.
void AppendAboveMessage(std::vector<Result>& results, const Result& result) {
  if (result.severity > Result::MESSAGE) results.push_back(result);
}

// The script from the program's own setting, from beside the installer or the
// temporary data folder (where the patch support writes it), else from the internal
// archive.
Result LoadScript() {
  // A script set by the program goes to the loader without a look at the disk first, so a missing
  // file is a load failure and does not fall back to the search below.
  if (!scriptPath.empty()) return LoadInstallerFileList(scriptPath.c_str(), &gInstallerEngine);
  const std::string path = LocateInstallerFile(kScriptName);
  if (File::IsPlainFile(path.c_str())) return LoadInstallerFileList(path.c_str(), &gInstallerEngine);
  VRKArchive archive;
  const Result opened = OpenInternalArchive(archive);
  // A warning from opening the archive neither stops the load nor reaches the caller; only the
  // loader's own Result is returned.
  if (opened.severity > Result::WARNING) return opened;
  return LoadInstallerFileListFromArchive(archive.GetHandle(), kArchiveScriptName, &gInstallerEngine);
}

}  // namespace

void SetScriptPath(const std::string& path) { scriptPath = path; }

void Start(const char* conditions) {
  // The state reset below is shared with the engine thread, so it must not be touched while an
  // install runs.
  if (gInstallerEngine.IsInstalling()) return;
  gConditions.ClearInstallConditions();
  gProgressTracker.Reset();
  gConflictManager.Reset();
  gInstallerState.Reset();
  gInstallLog.Clear();
  gInstallerEngine.DeleteAll();
  gInstallerEngine.cancelRequested = false;
  // FinishInstall reads this flag to choose between keeping and undoing, so it has to be false
  // from the first step that can end the road.
  gInstallerEngine.installComplete = false;
  gInstallerEngine.progressPage.clear();
  // Comes after ClearInstallConditions above, which would otherwise wipe the conditions just
  // given.
  gConditions.SetInstallConditionList(conditions);

  // Unpacked before the lookup below, so that the agreement page can be found as a plain file.
  const Result extracted = ExtractVRKFile(kAgreementFolder, kExtractOnceFromInternalArchive);
  if (extracted.severity > Result::WARNING) {
    FailBeforeInstall({extracted}, "{InstallFailed}");
    return;
  }
  const std::string agreement = LocateInstallerFile(kAgreementPage);
  // The agreement is shown only when no destination was given and the page exists. Otherwise the
  // road goes on below as if the first button had been pressed.
  if (GetInstallDestination().empty() && File::IsPlainFile(agreement.c_str())) {
    InstallerShowRtfSheet(agreement.c_str(), FormatLocalized("{EndUserLicenseAgreement}").c_str(),
                          FormatLocalized("{Agree}").c_str(), FormatLocalized("{Disagree}").c_str(), LoadFileList,
                          true);
    // The window carries the road on from here: its answer arrives in LoadFileList.
    return;
  }
  LoadFileList(kFirstButton);
}

void LoadFileList(int button) {
  if (button != kFirstButton) {
    FinishInstall(nullptr);
    return;
  }
  const Result loaded = LoadScript();
  if (loaded.severity > Result::WARNING) {
    FailBeforeInstall({loaded}, "{InstallerCouldntInitialize}");
    return;
  }
  std::vector<Result> results;
  // The size is worked out only for a script that passed Validate. Both write to the same list, so
  // their warnings survive a success and are shown below.
  if (!gInstallerEngine.Validate(results) || !gInstallerEngine.CalculateSizeAndDuration(results)) {
    FailBeforeInstall(results, "{InstallerCouldntInitialize}");
    return;
  }
  // Added after the checks so that the loader's warning shares one window with theirs. Anything
  // worse has already ended the road above.
  if (loaded.severity == Result::WARNING) results.push_back(loaded);
  if (!results.empty() && ShowMessages(results, FormatLocalized("{ConflictWarning}").c_str(),
                                       FormatLocalized("{Install}").c_str(), FormatLocalized("{Cancel}").c_str(),
                                       kFirstButton) != kFirstButton) {
    PlayFailureSound();
    FinishInstall(nullptr);
    return;
  }
  ChooseInstallPath();
}

// Takes the first folder it can get: the destination given at startup, the script's
// ForceInstallPath, the install path recorded for the product, and only then the user's choice in
// a window. The first three go straight to ConfirmInstall.
void ChooseInstallPath() {
  const std::string& destination = GetInstallDestination();
  if (!destination.empty()) {
    ConfirmInstall(destination.c_str());
    return;
  }
  if (gScriptSymbols.HasSymbol("ForceInstallPath")) {
    ConfirmInstall(gScriptSymbols.Substitute("{ForceInstallPath}").c_str());
    return;
  }
  if (gProductSymbols.HasSymbol("BaseInstallRegistryKey")) {
    std::string found =
        FindInstallPath(gProductSymbols.Substitute("{BaseInstallRegistryKey}").c_str(), kRecordedPathFlags);
    if (!found.empty()) {
      if (gProductSymbols.HasSymbol("AppendToInstallLocation")) {
        // The suffix is joined as it stands, and the separator is added only at the end:
        // "D:\Games\" and "Data" become "D:\Games\Data\".
        found += gProductSymbols.Substitute("{AppendToInstallLocation}");
      }
      EnsureTrailingChar(found, '\\');
      ConfirmInstall(found.c_str());
      return;
    }
  }
  // The last resort, and it returns no answer here: the window calls ConfirmInstall with the
  // chosen folder. The two flags are symbols read as numbers, so text that does not start with a
  // number counts as off.
  InstallerShowPathSheet(InstallerGetBaseInstallLocation().c_str(), ProductName().c_str(),
                         gProductSymbols.Substitute("{AppendToInstallLocation}").c_str(),
                         gInstallerEngine.GetTotalDiskSpace(),
                         std::atoi(gProductSymbols.Substitute("{CanCreateDesktopShortcut}").c_str()) != 0,
                         std::atoi(gProductSymbols.Substitute("{MustInstallInExistingFolder}").c_str()) != 0,
                         ConfirmInstall);
}

void ConfirmInstall(const char* path) {
  if (path == nullptr) {
    FinishInstall(nullptr);
    return;
  }
  // Every root is joined to its names without a separator in between, so a folder given
  // without its trailing one (a script's ForceInstallPath) would put the files beside it.
  std::string folder = path;
  EnsureTrailingChar(folder, '\\');
  gInstallerState.installFolder = folder;
  gInstallerState.uninstallFolder = GetPatchUninstallFolder();

  std::vector<Result> results;
  AppendAboveMessage(results, CheckDiskSpace(folder.c_str(), ProductName().c_str(), "{DiskHas%sButNeeds%sToInstall%s}",
                                             gInstallerEngine.GetTotalDiskSpace()));
  AppendAboveMessage(results, InstallerCanInstallToPath(folder.c_str()));
  // The space and folder checks both run, so the user sees both complaints at once. The conflict
  // check and the creation of objects each need a list free of errors, because CreateAllObjects
  // makes things that would then have to be undone.
  if (!AnyError(results)) gInstallerEngine.ConflictCheck(results);
  if (!AnyError(results)) gConflictManager.CreateAllObjects(results);

  std::vector<Result> errors;
  // On a failure only the entries above a warning are shown; FinishInstall, reached through
  // FailBeforeInstall, then undoes whatever was created.
  for (const Result& result : results)
    if (result.severity > Result::WARNING) errors.push_back(result);
  if (!errors.empty()) {
    FailBeforeInstall(errors, "{InstallFailed}");
    return;
  }
  if (!results.empty() && ShowMessages(results, FormatLocalized("{ConflictWarning}").c_str(),
                                       FormatLocalized("{Install}").c_str(), FormatLocalized("{Cancel}").c_str(),
                                       kFirstButton) != kFirstButton) {
    // installComplete is still false from Start, so this also takes back what CreateAllObjects
    // made.
    FinishInstall(nullptr);
    return;
  }

  // With the option given, the page stays "" as Start left it, and the progress window is the
  // plain one.
  if (*GetStartupOption(StartupOption::kNoPatchNotes) == '\0') gInstallerEngine.progressPage = FindProgressPage();
  const std::string logFile = GetLogFileName(gInstallerState.installFolder);
  if (!logFile.empty()) gInstallLog.LoadPage(logFile);

  // Set before the thread exists, so that no quit slips in between the start and the
  // thread's first step.
  gInstallerEngine.installing = true;
  if (!InstallerStartThread(InstallThread, nullptr)) {
    // Normally the engine thread lowers this flag at its end. With no thread to do so, it must be
    // lowered here, or the installer would go on counting as installing.
    gInstallerEngine.installing = false;
    FailBeforeInstall({Result(Result::ERROR, FormatLocalized("The installer could not start its install thread. "
                                                             "{ContactTechSupport} (InstallerEngine::ConfirmInstall)"))},
                      "{InstallFailed}");
  }
}

}  // namespace InstallRoad
