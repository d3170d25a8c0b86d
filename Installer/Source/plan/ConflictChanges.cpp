// What the install changes in the end, path by path, whatever the passes did in between:
// for the install log and the uninstall record.
#include <cstdio>

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "phases/InstallLog.h"
#include "plan/ConflictManager.h"

namespace {

using S = ConflictManager::State;

enum class LastKind { kNone, kFile, kFolder };

struct Counts {
  int files = 0;
  int folders = 0;
  LastKind last = LastKind::kNone;
};

Counts CountChanges(const std::vector<ConflictManager::PassRecord>& records) {
  Counts counts;
  for (const ConflictManager::PassRecord& record : records) {
    switch (record.state) {
      case S::fileWillBeRemoved:
        --counts.files;
        counts.last = LastKind::kNone;
        break;
      case S::fileWillBeCreated:
        ++counts.files;
        counts.last = LastKind::kFile;
        break;
      case S::fileWillBeReplacedByFile:
        counts.last = LastKind::kFile;
        break;
      case S::fileWillBeReplacedByFolder:
        --counts.files;
        ++counts.folders;
        counts.last = LastKind::kFolder;
        break;
      case S::folderWillBeRemoved:
        --counts.folders;
        counts.last = LastKind::kNone;
        break;
      case S::folderWillBeCreated:
        ++counts.folders;
        counts.last = LastKind::kFolder;
        break;
      case S::folderWillBeReplacedByFile:
        --counts.folders;
        ++counts.files;
        counts.last = LastKind::kFile;
        break;
      default:
        break;
    }
  }
  return counts;
}

void LogPaths(const ConflictManager::InfoMap& paths, const char* format) {
  for (const auto& entry : paths) gInstallLog.AddLine(FormatLocalized(format, ToPosixPath(entry.first).c_str()));
}

void LogPaths(const ConflictManager::PathSet& paths, const char* format) {
  for (const std::string& path : paths) gInstallLog.AddLine(FormatLocalized(format, ToPosixPath(path).c_str()));
}

}  // namespace

void ConflictManager::ComputeNetChanges(InfoMap& createdFiles, InfoMap& modifiedFiles, PathSet& deletedFiles,
                                        InfoMap& createdFolders, InfoMap& modifiedFolders,
                                        PathSet& deletedFolders) const {
  for (const auto& [key, object] : objects_) {
    const Counts counts = CountChanges(object.records);
    const char* path = key.c_str();
    if (counts.files < -1 || counts.files > 1) std::fprintf(stderr, "Unbalanced file count %d. path=%s\n", counts.files, path);
    if (counts.folders < -1 || counts.folders > 1) {
      std::fprintf(stderr, "Unbalanced folder count %d. path=%s\n", counts.folders, path);
    }
    const int sum = counts.files + counts.folders;
    if (sum < -1 || sum > 1) {
      std::fprintf(stderr, "Unbalanced object count %d+%d. path=%s\n", counts.files, counts.folders, path);
    }
    const UninstallInfo* uninstall = object.records.back().uninstall;
    if (counts.files < 0) deletedFiles.insert(key);
    if (counts.files > 0) createdFiles[key] = uninstall;
    if (counts.folders < 0) deletedFolders.insert(key);
    if (counts.folders > 0) createdFolders[key] = uninstall;
    if (counts.files == 0 && counts.folders == 0) {
      if (counts.last == LastKind::kFile) modifiedFiles[key] = uninstall;
      if (counts.last == LastKind::kFolder) modifiedFolders[key] = uninstall;
    }
  }
}

void ConflictManager::LogChanges() const {
  InfoMap createdFiles;
  InfoMap modifiedFiles;
  PathSet deletedFiles;
  InfoMap createdFolders;
  InfoMap modifiedFolders;
  PathSet deletedFolders;
  ComputeNetChanges(createdFiles, modifiedFiles, deletedFiles, createdFolders, modifiedFolders, deletedFolders);
  LogPaths(createdFolders, "{InstalledFolder%s}");
  LogPaths(modifiedFolders, "{InstalledFolder%s}");
  LogPaths(createdFiles, "{InstalledFile%s}");
  LogPaths(modifiedFiles, "{InstalledFile%s}");
  LogPaths(deletedFiles, "{DeletedFile%s}");
  LogPaths(deletedFolders, "{DeletedFolder%s}");
}
