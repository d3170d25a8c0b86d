// The start-up sequence, run once on the main thread when launching has finished: the
// command line, the bundle to apply and its internal archive (whose signature is checked
// before anything in it is used), the message and product tables, the single instance
// and the self-update, the repair of a damaged expansion install, the script symbols, the
// installer's data, the system conditions, the page texts, the install script, and the
// destination given on the command line.
//
// Every message goes through ShowMessages with the unattended answer 1, so the "errors"
// option makes start-up unattended too.
//
//   StartupResult started = InitializeInstaller(CurrentStartupInputs());
//   if (started.outcome != StartupOutcome::kReady) ...end the application...
//   else if (!GetInstallDestination().empty()) ...start the engine...
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/SelfUpdate.h"
#include "app/ShellServices.h"
#include "app/SingleInstance.h"
#include "base/Result.h"
#include "base/VRKArchive.h"
#include "patch/ChineseFonts.h"

// Writes the install script from the internal archive: GeneratePatchScript.
using InstallScriptGenerator = void (*)(Result& result, VRKArchive& internalArchive, PatchSignature signature);

// Everything start-up takes from the process, so that it can run on a bundle that is not
// the running program's.
struct StartupInputs {
  // The program first, then its arguments, without those a desktop launch adds.
  std::vector<std::string> arguments;
  // The running application bundle (X.app), slash form.
  std::string runningBundle;
  // The working folder the program was started in, slash form; "" when unknown. Relative
  // paths on the command line are taken from it.
  std::string startFolder;
  // Run on the main thread when a later start asks this installer to come to the front.
  MainThreadCallback comeToFront = nullptr;
  void* comeToFrontArgument = nullptr;
  // Told on the self-update's download thread when the download ends.
  ReplacementDownloadDone downloadDone = nullptr;
  void* downloadContext = nullptr;
  InstallScriptGenerator generateScript = nullptr;  // null: GeneratePatchScript
};

// This process's inputs: its command line, its bundle, its working folder. Call it before
// anything changes the working folder.
StartupInputs CurrentStartupInputs();

enum class StartupOutcome {
  // The application goes on; it starts the engine when the install destination is set.
  kReady,
  // Start-up failed and said why; the application ends.
  kFailed,
  // An installer of this product already runs and was asked to come to the front; this
  // one ends without a message.
  kAnotherInstanceRuns,
  // A stored replacement installer was started with this run's options and takes over;
  // this one ends.
  kReplacementLaunched,
};

struct StartupResult {
  StartupOutcome outcome = StartupOutcome::kFailed;
  // This run's single-instance registration, held until the application terminates:
  // while it lives, later starts are sent here. Null unless this run is the first.
  std::unique_ptr<SingleInstance> registration;
};

StartupResult InitializeInstaller(const StartupInputs& inputs);
