// The end of the road, on the main thread, and the small steps that every part of the
// road shares.
#include <vector>

#include "app/ProductSymbolTable.h"
#include "app/ShellServices.h"
#include "app/StartupState.h"
#include "base/ShowMessages.h"
#include "base/TextTemplates.h"
#include "engine/InstallRoad.h"
#include "engine/RoadSteps.h"
#include "patch/GameConditions.h"
#include "phases/Conditions.h"
#include "phases/InstallLog.h"
#include "phases/InstallerEngine.h"
#include "phases/InstallerState.h"
#include "plan/ConflictManager.h"
#include "tables/InstallerFiles.h"

namespace InstallRoad {

namespace {

QuitHandler quitHandler = nullptr;

}  // namespace

void SetQuitHandler(QuitHandler quit) { quitHandler = quit; }

std::string ProductName() { return gProductSymbols.Substitute("{ProductName}"); }

void PlayFailureSound() { PlayInstallerSound(LocateInstallerFile(kFailureSound).c_str()); }

void FailBeforeInstall(const std::vector<Result>& results, const char* headline) {
  PlayFailureSound();
  ShowMessages(results, FormatLocalized(headline).c_str(), FormatLocalized("{OK}").c_str(), nullptr, 1);
  FinishInstall(nullptr);
}

int PlaySoundFile(void* name) {
  PlayInstallerSound(LocateInstallerFile(static_cast<const char*>(name)).c_str());
  return 0;
}

void FlushLog() {
  if (gInstallLog.IsEmpty()) return;
  const std::string name = GetLogFileName(gInstallerState.installFolder);
  if (name.empty()) return;
  // The log is the player's account, not part of the install: a log that cannot be
  // written changes no outcome.
  gInstallLog.WriteFile(name);
  gInstallLog.Clear();
}

int FinishInstall(void*) {
  const bool complete = gInstallerEngine.installComplete;
  if (!complete) {
    // Whatever an earlier step created; after the engine thread's own rollback, nothing.
    std::vector<Result> results;
    gConflictManager.UncreateAll(results);
    if (!results.empty()) {
      ShowMessages(results, FormatLocalized("{InstallFailed}").c_str(), FormatLocalized("{OK}").c_str(), nullptr, 1);
    }
  }
  SetGameConditions(gConditions);
  gConditions.SetInstallCondition("InstallComplete", complete);
  if (gConditions.IsTrue("PromptForRestart")) {
    gConditions.SetSystemCondition("PromptForRestart", false);
    const std::string message = complete ? FormatLocalized("{Win32_SuccessfulInstall%sRestartMessage}",
                                                           ProductName().c_str())
                                         : FormatLocalized("{Win32_GenericRestartMessage}");
    InstallerPromptForRestart(message.c_str());
  }
  if (!GetInstallDestination().empty() && quitHandler != nullptr) quitHandler();
  return 0;
}

}  // namespace InstallRoad
