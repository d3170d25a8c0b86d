/*
 * Holds the process-wide start-up values and the small accessors through which they are read and
 * set. The option slots are bare pointers whose text lives elsewhere: in the option parser's
 * strings, or in the one copy SetStartupPathOption keeps here. The path setters turn null into an
 * empty path, so readers need to test only for emptiness.
 */
#include "app/StartupState.h"

#include <vector>

#include "app/ProductSymbolTable.h"
#include "base/InstallerStrings.h"
#include "base/ShowMessages.h"
#include "System/Memory/Memory.h"
#include "System/String/String.h"

const char* gStartupOptions[kStartupOptionSlots] = {};
std::string gInstallDestination;
std::string gBootstrapPath;
std::string gInstallerFolder;
std::string gLaunchOnShutdownPath;
bool gMfilFilePresent = false;

namespace {
// The last copy SetStartupPathOption made: nothing else owns it, so a later call frees it
// whether or not the command line has replaced it meanwhile.
char* startupPathCopy = nullptr;
}  // namespace

const char* GetStartupOption(StartupOption option) {
  const int slot = static_cast<int>(option);
  // Slot 0 belongs to no option; it and any number outside the array answer "" just as a null slot
  // does.
  if (slot <= 0 || slot >= kStartupOptionSlots || gStartupOptions[slot] == nullptr) return "";
  return gStartupOptions[slot];
}

void SetStartupPathOption(const char* path) {
  const char*& slot = gStartupOptions[static_cast<int>(StartupOption::kPath)];
  // The copy is made before the old one is freed, so path may point at the very text the slot
  // holds now.
  char* copy = String::Duplicate(path != nullptr ? path : "");
  if (startupPathCopy != nullptr) MEMORY_FREE(startupPathCopy, "StartupPathOption");
  startupPathCopy = copy;
  slot = copy;
}

std::string& GetInstallDestination() { return gInstallDestination; }

void SetInstallDestination(const char* path) { gInstallDestination = path != nullptr ? path : ""; }

const char* GetInstallerFolder() { return gInstallerFolder.c_str(); }

const char* GetBootstrapPath() { return gBootstrapPath.c_str(); }

bool HasMfilFile() { return gMfilFilePresent; }

std::string GetWindowTitle() {
  return gProductSymbols.Substitute(gProductSymbols.HasSymbol("OverrideTitle") ? "{OverrideTitle}" : "{ProductName}");
}

void SetLaunchOnShutdownPath(const char* path) { gLaunchOnShutdownPath = ToPosixPath(path != nullptr ? path : ""); }

int ShowSingleMessage(const Result& result, const char* message, const char* button1, const char* button2,
                      int unattendedAnswer) {
  const std::vector<Result> results{result};
  return ShowMessages(results, message, button1, button2, unattendedAnswer);
}
