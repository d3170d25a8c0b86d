#include "app/Termination.h"

#include "app/ShellServices.h"
#include "app/StartupState.h"
#include "app/TempPaths.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "plan/NoFollow.h"
#include "Shared/VRegCompat/VRegCompat.h"
#include "System/File/File.h"
#include "System/Process/Process.h"
#include "tables/TemporaryDataFolder.h"

namespace {

constexpr int kOnlyButton = 1;

// Started as a program of its own, its path the one argument, never through a shell; the
// install is over, so a failure is only reported.
void OpenLaunchOnShutdownProgram() {
  const std::string program = gLaunchOnShutdownPath;
  if (program.empty() || *GetStartupOption(StartupOption::kSkipPostLaunch) != '\0') return;
  if (Process::Launch(program.c_str(), nullptr, nullptr)) return;
  ShowSingleMessage(Result(Result::ERROR, FormatLocalized("{CouldntOpenFile%s}", program.c_str())),
                    FormatLocalized("{UnableToLoadData}").c_str(), FormatLocalized("{OK}").c_str(), nullptr,
                    kOnlyButton);
}

// A name that would be read as another path stays, and so does its folder.
bool RegisterEntry(const File::ListEntry* entry) {
  if (!File::NameFitsPath(entry->name)) return true;
  const std::string path = std::string(entry->directory) + "/" + entry->name;
  // Listed with links as files, so a folder here is a real one of the temporary data.
  if (entry->isDirectory) {
    RegisterFolderForDeletion(path);
  } else {
    InstallerRegisterTempPath(path.c_str());
  }
  return true;  // the rest of the folder goes as well
}

}  // namespace

void RegisterFolderForDeletion(const std::string& folder) {
  constexpr bool kLinksAsFiles = true;
  File::ProcessDirFast(folder.c_str(), nullptr, RegisterEntry, kLinksAsFiles);
  InstallerRegisterTempPath(folder.c_str());
}

void DeleteTempPaths(std::vector<std::string> paths) {
  for (std::string& path : paths) {
    if (GetEntryType(path.c_str()) != File::kTypeFile) continue;
    File::Delete(path.c_str());
    path.clear();
  }
  // A folder's contents were registered before it, so inner folders empty first.
  for (std::string& path : paths) {
    if (path.empty() || GetEntryType(path.c_str()) != File::kTypeDirectory) continue;
    File::RemoveDirectory(path.c_str());
    path.clear();
  }
}

void RunTerminationSteps() {
  OpenLaunchOnShutdownProgram();
  VRegCompatFlush();
  const TemporaryDataFolder& temporaryData = GetTemporaryDataFolder();
  // Only a folder this process made: whatever else is in the private folder is not ours.
  std::string folder = ToPosixPath(temporaryData.path);
  StripTrailingSeparators(folder);
  if (temporaryData.created && File::IsDirectory(folder.c_str())) RegisterFolderForDeletion(folder);
  DeleteTempPaths(TakeRegisteredTempPaths());
}
