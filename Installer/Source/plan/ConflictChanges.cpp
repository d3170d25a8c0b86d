// What the install changes in the end, path by path, whatever the passes did in between:
// for the install log and the uninstall record.
#include <cstdio>

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "phases/InstallLog.h"
#include "plan/ConflictManager.h"
#include "plan/ObjectStates.h"

namespace {

using ObjectStates::Kind;

// The net effect of all passes on one path. The counts are sums of after minus before, and last is
// the kind left by the latest pass that changed something, or kNothing if none did.
struct Counts {
  int files = 0;
  int folders = 0;
  Kind last = Kind::kNothing;
};

// Each change takes away what its pass found and adds what it leaves.
Counts CountChanges(const std::vector<ConflictManager::PassRecord>& records) {
  Counts counts;
  for (const ConflictManager::PassRecord& record : records) {
    if (!ObjectStates::IsChange(record.state)) continue;
    const Kind before = ObjectStates::Before(record.state);
    const Kind after = ObjectStates::After(record.state);
    // The comparisons count as 0 or 1: a creation adds 1, a removal takes 1 away, and a file
    // replaced by a file gives 1 - 1 = 0. When each pass finds what the one before left, the sum
    // stays within -1 to 1.
    counts.files += (after == Kind::kFile) - (before == Kind::kFile);
    counts.folders += (after == Kind::kFolder) - (before == Kind::kFolder);
    counts.last = after;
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

// Entries are only added to the six containers, so the caller passes them in empty.
void ConflictManager::ComputeNetChanges(InfoMap& createdFiles, InfoMap& modifiedFiles, PathSet& deletedFiles,
                                        InfoMap& createdFolders, InfoMap& modifiedFolders,
                                        PathSet& deletedFolders) const {
  for (const auto& [key, object] : objects_) {
    const Counts counts = CountChanges(object.records);
    const char* path = key.c_str();
    // An impossible count is only reported; the path is still sorted by its sign below.
    if (counts.files < -1 || counts.files > 1) std::fprintf(stderr, "Unbalanced file count %d. path=%s\n", counts.files, path);
    if (counts.folders < -1 || counts.folders > 1) {
      std::fprintf(stderr, "Unbalanced folder count %d. path=%s\n", counts.folders, path);
    }
    const int sum = counts.files + counts.folders;
    if (sum < -1 || sum > 1) {
      std::fprintf(stderr, "Unbalanced object count %d+%d. path=%s\n", counts.files, counts.folders, path);
    }
    // ExtendRecords carries this pointer through unchanged passes while an object exists, so the
    // last record still has it.
    const UninstallInfo* uninstall = object.records.back().uninstall;
    // These tests are independent: a file replaced by a folder has counts -1 and +1 and lands in
    // both deletedFiles and createdFolders.
    if (counts.files < 0) deletedFiles.insert(key);
    if (counts.files > 0) createdFiles[key] = uninstall;
    if (counts.folders < 0) deletedFolders.insert(key);
    if (counts.folders > 0) createdFolders[key] = uninstall;
    // Zero counts alone don't show a change. File to folder to file ends as a modified file, while
    // a path created and then removed has last at kNothing and is listed nowhere.
    if (counts.files == 0 && counts.folders == 0) {
      if (counts.last == Kind::kFile) modifiedFiles[key] = uninstall;
      if (counts.last == Kind::kFolder) modifiedFolders[key] = uninstall;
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
  // Created and modified objects share one message, so the log doesn't tell them apart.
  LogPaths(createdFolders, "{InstalledFolder%s}");
  LogPaths(modifiedFolders, "{InstalledFolder%s}");
  LogPaths(createdFiles, "{InstalledFile%s}");
  LogPaths(modifiedFiles, "{InstalledFile%s}");
  LogPaths(deletedFiles, "{DeletedFile%s}");
  LogPaths(deletedFolders, "{DeletedFolder%s}");
}
