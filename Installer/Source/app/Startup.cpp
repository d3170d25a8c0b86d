/*
 * Carries start-up from the command line to a generated install script. CurrentStartupInputs
 * gathers what the process knows; InitializeInstaller uses it to set the global folders, open the
 * internal archive and check its signature, then hands over to RunArchiveSteps. There the tables
 * are loaded first, because the single-instance name and the self-update both draw on the product
 * table, and the instance is settled before the installer data is extracted. The outcome and the
 * SingleInstance travel out in the StartupResult, so the lock can outlive start-up.
 */
#include "app/Startup.h"

#include <unistd.h>

#include <cstdlib>

#include "app/StartupArchive.h"
#include "app/StartupOptions.h"
#include "app/StartupState.h"
#include "app/StartupSteps.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "Packages/Vorkel/VFile.h"
#include "patch/PatchScript.h"
#include "phases/Conditions.h"
#include "Shared/Version/Version.h"
#include "System/File/File.h"
#include "System/Path/Path.h"
#include "System/Process/Process.h"

namespace {

constexpr const char* kRootFolder = "/";
constexpr const char* kMfilFile = "DkH.mfil";

// Hands over to a stored replacement installer that is not older than the running one.
// The replacement starts in "/", so it is given this run's options with their paths
// already made absolute rather than the command line as it was typed.
bool LaunchStoredReplacement(const StartupInputs& inputs, SingleInstance& registration) {
  SelfUpdateSettings settings = CurrentSelfUpdateSettings();
  settings.runningBundle = inputs.runningBundle;
  if (!GetFileVersion(inputs.runningBundle.c_str(), settings.runningVersion)) settings.runningVersion = kInvalidVersion;
  ArgumentList commandLine;
  // The first entry stands for the program, which BuildRelaunchArguments leaves out; without the
  // empty filler the first real option would be dropped in its place.
  commandLine.Append(inputs.arguments.empty() ? "" : inputs.arguments.front().c_str());
  AppendGivenStartupOptions(commandLine);
  return LaunchReplacementInstaller(settings, BuildRelaunchArguments(commandLine, inputs.runningBundle), &registration);
}

// One installer per product, and the self-update.
StartupOutcome SettleInstance(const StartupInputs& inputs, std::unique_ptr<SingleInstance>& registration) {
  registration = std::make_unique<SingleInstance>();
  if (registration->TryBecomeFirst(inputs.comeToFront, inputs.comeToFrontArgument) ==
      SingleInstance::Start::kAnotherIsRunning) {
    registration.reset();
    return StartupOutcome::kAnotherInstanceRuns;
  }
  // The registration exists before this point and is passed along so that the launch can release
  // the lock first; a replacement that found it taken would end as a later instance.
  if (LaunchStoredReplacement(inputs, *registration)) return StartupOutcome::kReplacementLaunched;
  // A download that cannot start changes nothing for this run.
  StartReplacementInstallerDownload(inputs.downloadDone, inputs.downloadContext);
  return StartupOutcome::kReady;
}

// What follows the internal archive's opening and check, up to its closing.
StartupOutcome RunArchiveSteps(const StartupInputs& inputs, VRKArchive& archive, const std::string& archivePath,
                               PatchSignature signature, std::unique_ptr<SingleInstance>& registration) {
  if (!LoadLocalizationTable(archive) || !LoadProductTable(archive)) return StartupOutcome::kFailed;
  const StartupOutcome settled = SettleInstance(inputs, registration);
  if (settled != StartupOutcome::kReady) return settled;
  RepairDamagedExpansionLocales();
  gMfilFilePresent = File::IsPlainFile((std::string(GetBootstrapPath()) + kMfilFile).c_str());
  SetStartupScriptSymbols(archivePath);
  if (!ExtractInstallerData()) return StartupOutcome::kFailed;
  gConditions.DetectSystemConditions();
  if (!LoadPageTable(archive)) return StartupOutcome::kFailed;
  InstallScriptGenerator generate = inputs.generateScript != nullptr ? inputs.generateScript : GeneratePatchScript;
  if (!GenerateInstallScript(generate, archive, signature)) return StartupOutcome::kFailed;
  ApplyDestinationOption();
  return StartupOutcome::kReady;
}

}  // namespace

StartupInputs CurrentStartupInputs() {
  StartupInputs inputs;
  ArgumentList commandLine;
  Process::GetCommandLine(&commandLine);
  for (u32 i = 0; i < commandLine.Count(); ++i) inputs.arguments.push_back(commandLine[i]);
  char bundle[Path::kMaxPath];
  if (Path::GetApplicationPath(bundle, sizeof bundle)) inputs.runningBundle = bundle;
  // Must be read before InitializeInstaller moves to "/", because relative paths on the command
  // line are resolved against it. getcwd allocates the buffer here, hence the free.
  if (char* folder = getcwd(nullptr, 0)) {
    inputs.startFolder = folder;
    std::free(folder);
  }
  return inputs;
}

StartupResult InitializeInstaller(const StartupInputs& inputs) {
  StartupResult started;
  File::SetWorkingDirectory(kRootFolder);
  VFileSetBasePath(kRootFolder);
  gScriptSymbols.AddSymbol("BootstrapArchive", "<bootstrap archive is deprecated -- use internal archive>");
  gScriptSymbols.AddSymbol("SiblingArchive", "<sibling archive is deprecated -- use internal archive>");

  const std::vector<Result> lineProblems = ParseStartupOptions(inputs.arguments, inputs.startFolder);
  // Problems on the command line are shown but do not stop the start.
  if (!lineProblems.empty()) ShowStartupMessage(lineProblems, kStartingWithProblems, kStartupButton);

  const char* running = inputs.runningBundle.c_str();
  // Keeps the text before the file name, with its separator: "/media/disc/Installer.app" gives
  // "/media/disc/".
  gInstallerFolder.assign(running, Path::GetFileName(running));
  // The path option replaces the bundle whose archive is opened, while gInstallerFolder stays with
  // the running program. The two differ when a replacement applies the bundle that launched it.
  const std::string bundle =
      IsStartupOptionGiven(StartupOption::kPath) ? GetStartupOption(StartupOption::kPath) : inputs.runningBundle;
  gBootstrapPath = MakeInternalPath(bundle.c_str());

  VRKArchive archive;
  std::string archivePath;
  const Result opened = OpenStartupArchive(archive, InternalArchiveCandidates(bundle, gBootstrapPath), &archivePath);
  if (opened.IsError()) {
    ShowStartupMessage({opened}, kUnableToStartUp, kStartupButton);
    return started;
  }
  // Nothing of the archive is read before its signature holds.
  const ArchiveSignatureCheck check = CheckStartupArchiveSignature(archive, archivePath);
  // A warning is shown and start-up goes on; an error is shown and ends it below.
  if (check.result.severity > Result::MESSAGE) {
    ShowStartupMessage({check.result}, check.result.IsError() ? kUnableToStartUp : kStartingWithProblems,
                       kStartupButton);
  }
  if (check.result.IsError()) return started;

  // The steps return here whatever their outcome, so one Close serves them all.
  started.outcome = RunArchiveSteps(inputs, archive, archivePath, check.signature, started.registration);
  // The engine opens it again, through the script symbol "InternalArchive".
  archive.Close();
  return started;
}
