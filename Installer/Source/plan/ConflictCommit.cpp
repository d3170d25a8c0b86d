// The records become changes on disk: the placeholders before the install, the commit
// after it (renames, then deletions), and the undo of either.
//
// What a crash at any moment leaves: before the first rename, only placeholders beside
// untouched originals; during the renames, each original at its own name or moved aside
// under its Trash name, and each new object complete under its working name or its final
// one; after them, the new objects in place and the originals under their Trash names
// until they are deleted. The files written are made durable before the first rename,
// and the renames before the first deletion, so the disk never goes back to an earlier
// one of these states than the process had reached.
#include <set>

#include "base/InstallerFile.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "plan/ConflictManager.h"
#include "plan/NoFollow.h"
#include "plan/ObjectStates.h"
#include "plan/Retries.h"
#include "System/File/File.h"
#include "System/File/FileCommit.h"
#include "System/File/FileStack.h"

using ObjectStates::Kind;

namespace {

// How often a placeholder takes a new random name when its name is taken; only a disk
// that keeps filling up those names under our hands runs out of them.
constexpr u32 kPlaceholderNameAttempts = 64;

constexpr const char* kTrashExtension = "Trash";

std::string SlashForm(const std::string& path) { return ToPosixPath(path); }

std::string FolderPart(const std::string& path) {
  const size_t separator = path.rfind('\\');
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string LastComponent(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

// A folder to sync: the folder part, "\" for the start-up volume's root.
std::string FolderToSync(const std::string& path) {
  const std::string folder = FolderPart(path);
  return folder.empty() ? "\\" : folder;
}

Result CouldntRename(const char* tag, const std::string& from, const std::string& to, int severity = Result::ERROR) {
  return Result(severity, FormatLocalized(severity == Result::ERROR ? "{CouldntRename%sTo%s} {ContactTechSupport} (%s)"
                                                                    : "{CouldntRename%sTo%s} (%s)",
                                          SlashForm(from).c_str(), SlashForm(to).c_str(), tag));
}

}  // namespace

struct ConflictManager::CommitStep {
  KnownObject* object;
  u32 pass;               // the pass whose placeholder became the object
  std::string oldName;    // its working name before the commit
  std::string finalName;  // its own name
  std::string trashName;  // where the object it replaced went; empty when none
};

// --- placeholders ---

bool ConflictManager::NameIsTaken(const KnownObject& object, const std::string& workingPath) const {
  if (File::GetEntryTypeExactly(workingPath.c_str()) != File::kTypeMissing) return true;
  // A name that the plan gives another object would be taken at the commit.
  if (object.parent == nullptr) return false;
  const auto other = objects_.find(*object.parent->key + "\\" + LastComponent(workingPath));
  return other != objects_.end() && &other->second != &object;
}

void ConflictManager::RenameWorkingName(KnownObject& object, u32 pass, const std::string& newName) {
  const std::string oldName = object.records[pass].workingName;
  for (size_t i = pass; i < object.records.size() && object.records[i].workingName == oldName; ++i) {
    object.records[i].workingName = newName;
  }
}

namespace {

// New files are made by name inside their open folder: exclusively, never through a link,
// and without a search of the folder for other spellings of a name that is fresh.
constexpr u32 kPlaceholderFileMode = File::kOpenCreateTruncate | File::kOpenExclusive | File::kOpenNoFollow |
                                     File::kOpenNoLock | File::kOpenWrite | File::kOpenRead;

bool CreateFileIn(File::File* folder, const std::string& name) {
  File::FileRequest open{};
  open.op = File::kOpOpen;
  open.file = folder;
  open.path = name.c_str();
  open.mode = kPlaceholderFileMode;
  if (!FileStack::Send(&open)) return false;
  return File::Close(open.file);
}

}  // namespace

// The folder that the placeholders of one parent are made in, kept open while the walk
// stays in it.
struct ConflictManager::OpenFolder {
  const KnownObject* parent = nullptr;
  u32 pass = 0;
  File::File* handle = nullptr;

  ~OpenFolder() { Close(); }
  void Close() {
    if (handle != nullptr) File::Close(handle);
    handle = nullptr;
    parent = nullptr;
  }
};

Result ConflictManager::CreatePlaceholder(u32 pass, KnownObject& object, OpenFolder& folder) {
  const bool file = ObjectStates::CreatesFile(object.records[pass].state);
  if (file && (folder.parent != object.parent || folder.pass != pass)) {
    folder.Close();
    const std::string parentPath = GetWorkingPath(pass, *object.parent);
    if (File::Open(parentPath.c_str(), File::kWalkFolderMode, &folder.handle)) {
      folder.parent = object.parent;
      folder.pass = pass;
    }
  }
  for (u32 attempt = 0; attempt < kPlaceholderNameAttempts; ++attempt) {
    const std::string path = GetWorkingPath(pass, object);
    if (!NameIsTaken(object, path)) {
      if (file ? folder.handle != nullptr && CreateFileIn(folder.handle, object.records[pass].workingName)
               : File::CreateNewDirectory(path.c_str())) {
        return Result();
      }
      if (!EntryExists(path.c_str())) {
        return Result(Result::ERROR, FormatLocalized(file ? "{CouldntCreateFile%s} {ContactTechSupport} "
                                                            "(ConflictManager::CreateObjects)"
                                                          : "{CouldntCreateFolder%s} (ConflictManager::CreateObjects)",
                                                     SlashForm(path).c_str()));
      }
    }
    // Something took the name since it was planned: a fresh one.
    RenameWorkingName(object, pass, FormatFull("%s.%08x.temp", object.name.c_str(), Random32()));
  }
  const std::string path = GetWorkingPath(pass, object);
  return Result(Result::ERROR, FormatLocalized(file ? "{CouldntCreateFile%s} {ContactTechSupport} "
                                                      "(ConflictManager::CreateObjects)"
                                                    : "{CouldntCreateFolder%s} (ConflictManager::CreateObjects)",
                                               SlashForm(path).c_str()));
}

bool ConflictManager::CreateAllObjects(std::vector<Result>& results) {
  for (u32 pass = 1; pass <= GetLastPass(); ++pass) {
    if (!CreateObjects(pass, results)) return false;
  }
  return true;
}

bool ConflictManager::CreateObjects(u32 pass, std::vector<Result>& results) {
  OpenFolder folder;
  for (auto& [key, object] : objects_) {
    if (object.records.size() <= pass) continue;
    if (object.records[pass].created || !ObjectStates::Creates(object.records[pass].state)) continue;
    Result result = CreatePlaceholder(pass, object, folder);
    if (result.severity < Result::ERROR) object.records[pass].created = true;
    if (result.severity <= Result::MESSAGE) continue;
    if (object.optional && result.severity > Result::WARNING) result.severity = Result::WARNING;
    results.push_back(result);
    if (result.severity == Result::ERROR) return false;
  }
  return true;
}

// --- the commit ---

Result ConflictManager::MakeDurable(const std::vector<std::string>& folders, bool wholeFileSystems) const {
  if (wholeFileSystems) {
    std::vector<const char*> paths;
    paths.reserve(folders.size());
    for (const std::string& folder : folders) paths.push_back(folder.c_str());
    if (File::SyncFileSystems(paths.data(), static_cast<u32>(paths.size()))) return Result();
    return Result(Result::ERROR, FormatLocalized("The installed files could not be written to the disk for good. "
                                                 "{ContactTechSupport} (ConflictManager::ResolveConflicts/sync)"));
  }
  for (const std::string& folder : folders) {
    if (!File::SyncDirectory(folder.c_str())) {
      return Result(Result::ERROR, FormatLocalized("The new names in \"%s\" could not be written to the disk for good, "
                                                   "so the files they replace are kept. {ContactTechSupport} "
                                                   "(ConflictManager::ResolveConflicts/sync)",
                                                   SlashForm(folder).c_str()));
    }
  }
  return Result();
}

bool ConflictManager::RenameAll(std::vector<CommitStep>& steps, std::vector<std::pair<std::string, std::string>>& moves,
                                std::vector<Result>& results) {
  for (CommitStep& step : steps) {
    const KnownObject& object = *step.object;
    const std::string work = GetWorkingPath(step.pass, object);
    const std::string folder = FolderPart(work) + "\\";
    const std::string final = folder + step.finalName;
    // Where nothing was when the install was planned, the rename alone is tried first: it
    // never replaces, so whatever came since is found by the look that follows.
    if (object.records[0].state == nothingIsHere && File::MoveExactly(work.c_str(), final.c_str())) {
      moves.emplace_back(work, final);
      continue;
    }
    if (!EntryExists(final.c_str())) {
      if (!MoveWithRetries(work.c_str(), final.c_str())) {
        results.push_back(CouldntRename("ConflictManager::ResolveConflicts/1", work, final));
        return false;
      }
      moves.emplace_back(work, final);
      continue;
    }
    // The replaced object keeps its spelling on disk, under the Trash name and after an undo.
    const std::string old = folder + (object.diskName.empty() ? step.finalName : object.diskName);
    std::string trash = FormatFull("%s.%s", old.c_str(), kTrashExtension);
    while (File::GetEntryTypeExactly(trash.c_str()) != File::kTypeMissing) {
      trash = FormatFull("%s.%08x.%s", old.c_str(), Random32(), kTrashExtension);
    }
    if (!MoveWithRetries(old.c_str(), trash.c_str())) {
      results.push_back(CouldntRename("ConflictManager::ResolveConflicts/3", old, trash));
      return false;
    }
    moves.emplace_back(old, trash);
    if (!MoveWithRetries(work.c_str(), final.c_str())) {
      results.push_back(CouldntRename("ConflictManager::ResolveConflicts/2", work, final));
      return false;
    }
    moves.emplace_back(work, final);
    step.trashName = LastComponent(trash);
  }
  return true;
}

bool ConflictManager::ResolveConflicts(std::vector<Result>& results) {
  if (committed_) return true;
  // The contents of a folder before the folder, so that a new folder is renamed with
  // everything already in place inside it.
  std::vector<CommitStep> steps;
  std::set<std::string> touched;
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
    KnownObject& object = it->second;
    i32 creatingPass = -1;
    for (size_t pass = 0; pass < object.records.size(); ++pass) {
      if (object.records[pass].created) {
        creatingPass = static_cast<i32>(pass);
      } else if (object.records[pass].removed) {
        creatingPass = -1;
      }
    }
    if (creatingPass < 0) continue;
    const u32 pass = static_cast<u32>(creatingPass);
    const std::string work = GetWorkingPath(pass, object);
    const std::string final = FolderPart(work) + "\\" + object.name;
    if (PathKeysEqual(work, final)) continue;
    steps.push_back({&object, pass, LastComponent(work), object.name, std::string()});
    touched.insert(FolderToSync(work));
  }

  // What the writers wrote reaches the disk before any name points at it.
  if (!steps.empty()) {
    const Result synced = MakeDurable(std::vector<std::string>(touched.begin(), touched.end()), true);
    if (synced.IsError()) {
      results.push_back(synced);
      return false;
    }
  }

  std::vector<std::pair<std::string, std::string>> moves;
  if (!RenameAll(steps, moves, results)) {
    for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
      if (!MoveWithRetries(move->second.c_str(), move->first.c_str())) {
        results.push_back(CouldntRename("ConflictManager::ResolveConflicts/rollback", move->second, move->first,
                                        Result::WARNING));
      }
    }
    return false;
  }
  committed_ = true;

  // Earlier passes now find the replaced object under its Trash name, later ones the new
  // object under its own name.
  for (const CommitStep& step : steps) {
    for (PassRecord& record : step.object->records) {
      if (!step.trashName.empty() && PathKeysEqual(record.workingName, step.finalName)) {
        record.workingName = step.trashName;
      } else if (PathKeysEqual(record.workingName, step.oldName)) {
        record.workingName = step.finalName;
      }
    }
  }

  // The new names reach the disk before anything they replace is deleted; when they
  // cannot, the replaced objects stay under their Trash names.
  std::set<std::string> renamedIn;
  for (const CommitStep& step : steps) renamedIn.insert(FolderToSync(GetWorkingPath(step.pass, *step.object)));
  const Result synced = MakeDurable(std::vector<std::string>(renamedIn.begin(), renamedIn.end()), false);
  if (synced.IsError()) {
    results.push_back(synced);
    return true;
  }
  for (u32 pass = 1; pass <= GetLastPass(); ++pass) RemoveObjects(pass, results);
  return true;
}

void ConflictManager::RemoveObjects(u32 pass, std::vector<Result>& results) {
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
    KnownObject& object = it->second;
    if (object.records.size() <= pass) continue;
    PassRecord& record = object.records[pass];
    if (!ObjectStates::RemovesOld(record.state) || record.removed) continue;
    const std::string path = GetWorkingPathBefore(pass, object);
    if (DeleteWithRetries(path.c_str())) {
      record.removed = true;
      continue;
    }
    const bool file = ObjectStates::Before(record.state) == Kind::kFile;
    results.push_back(Result(Result::ERROR, FormatLocalized(file ? "{ErrorDeletingFile%s} (ConflictManager::RemoveObjects)"
                                                                 : "{ErrorDeletingFolder%s} (ConflictManager::RemoveObjects)",
                                                            SlashForm(path).c_str())));
  }
}

// --- undo ---

void ConflictManager::UncreateAll(std::vector<Result>& results) {
  // After the commit the placeholders are the installed objects.
  if (committed_) return;
  for (u32 pass = GetLastPass(); pass >= 1; --pass) UncreateObjects(pass, results);
}

void ConflictManager::UncreateObjects(u32 pass, std::vector<Result>& results) {
  if (committed_) return;
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
    KnownObject& object = it->second;
    if (object.records.size() <= pass || !object.records[pass].created) continue;
    PassRecord& record = object.records[pass];
    const std::string path = GetWorkingPath(pass, object);
    const bool file = ObjectStates::CreatesFile(record.state);
    const bool removed = file ? File::Delete(path.c_str()) : File::RemoveDirectory(path.c_str());
    if (!removed) {
      results.push_back(Result(Result::WARNING,
                               FormatLocalized(file ? "{ErrorDeletingFile%s} (ConflictManager::UncreateObjects)"
                                                    : "{ErrorDeletingFolder%s} (ConflictManager::UncreateObjects)",
                                               SlashForm(path).c_str())));
    }
    record.created = false;
  }
}

// --- giving up one file ---

namespace {

using S = ConflictManager::State;

// The state of a pass that finds before and leaves what it planned to leave.
u32 StateBetween(Kind before, Kind after) {
  static constexpr u32 kStates[3][3] = {
      // after: nothing, file, folder
      {S::nothingIsHere, S::fileWillBeCreated, S::folderWillBeCreated},                     // before nothing
      {S::fileWillBeRemoved, S::fileWillBeReplacedByFile, S::fileWillBeReplacedByFolder},  // before a file
      {S::folderWillBeRemoved, S::folderWillBeReplacedByFile, S::folderIsHere},           // before a folder
  };
  return kStates[static_cast<int>(before)][static_cast<int>(after)];
}

}  // namespace

void ConflictManager::RebaseLaterRecords(KnownObject& object, u32 pass, const std::string& abandonedName) {
  for (size_t later = pass + 1; later < object.records.size(); ++later) {
    PassRecord& record = object.records[later];
    const PassRecord& previous = object.records[later - 1];
    if (record.workingName == abandonedName) record.workingName = previous.workingName;
    const Kind found = ObjectStates::After(previous.state);
    if (ObjectStates::Before(record.state) == found) continue;
    if (!ObjectStates::IsChange(record.state)) {
      record.state = ObjectStates::Unchanged(found);
      record.uninstall = found == Kind::kNothing ? &gDefaultUninstallInfo : previous.uninstall;
      continue;
    }
    // The pass still leaves what it planned; what it deletes or replaces is what it finds.
    const u32 state = StateBetween(found, ObjectStates::After(record.state));
    if (record.created && !ObjectStates::Creates(state)) {
      // A folder planned over a file that is now a folder: the folder stays, its
      // placeholder goes.
      File::RemoveDirectory(GetWorkingPath(static_cast<u32>(later), object).c_str());
      record.created = false;
      record.workingName = previous.workingName;
    }
    record.state = state;
  }
}

Result ConflictManager::AbandonFile(u32 pass, const char* path) {
  std::string key;
  if (Result refused = MakeKey(path, "ConflictManager::AbandonFile", key); refused.IsError()) return refused;
  const auto found = objects_.find(key);
  if (committed_ || pass == 0 || found == objects_.end() || found->second.records.size() <= pass ||
      !ObjectStates::CreatesFile(found->second.records[pass].state)) {
    return Result(Result::ERROR, FormatLocalized("File \"%s\" is not planned to be written in pass %u, so it cannot be "
                                                 "given up. {ContactTechSupport} (ConflictManager::AbandonFile)",
                                                 SlashForm(key).c_str(), pass));
  }
  KnownObject& object = found->second;
  PassRecord& record = object.records[pass];
  const PassRecord& previous = object.records[pass - 1];
  Result result;
  if (record.created) {
    const std::string placeholder = GetWorkingPath(pass, object);
    if (!File::Delete(placeholder.c_str())) {
      result = Result(Result::WARNING, FormatLocalized("{ErrorDeletingFile%s} (ConflictManager::AbandonFile)",
                                                       SlashForm(placeholder).c_str()));
    }
    record.created = false;
  }
  const std::string abandonedName = record.workingName;
  const Kind kept = ObjectStates::Before(record.state);
  record.state = ObjectStates::Unchanged(kept);
  record.uninstall = kept == Kind::kNothing ? &gDefaultUninstallInfo : previous.uninstall;
  record.workingName = previous.workingName;
  RebaseLaterRecords(object, pass, abandonedName);
  return result;
}
