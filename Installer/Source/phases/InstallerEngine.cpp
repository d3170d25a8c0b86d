/*
 * Ties the global operation list to the memory module and turns a stop request into a flag that
 * other code polls.
 */
#include "phases/InstallerEngine.h"

#include "phases/ProgressWindow.h"
#include "System/GlobalUse/CoreModules.h"

namespace {
constexpr const char* kModuleName = "InstallerEngine";
}  // namespace

InstallerEngine gInstallerEngine;

InstallerEngine::InstallerEngine() : use_(kModuleName) { GlobalUse::AddDependency(kModuleName, CoreModule::kMemory); }

// The base class would destroy the operations only after use_ is gone, so they go here.
InstallerEngine::~InstallerEngine() { DeleteAll(); }

void InstallerEngine::Cancel() {
  DisableStopButton();
  cancelRequested.store(true);
}
