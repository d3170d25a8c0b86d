// The conflict manager makes an install transactional. In the ConflictCheck phase every
// operation declares, pass by pass, each file and folder that it will create, replace or
// delete; the manager keeps one record per path and pass, checks each declaration against
// the disk and the earlier declarations, and gives every object that will be created a
// working name beside its final place ("name.temp", else "name.%08x.temp"). Writers and
// readers ask it where an object lives in a pass.
//
// Then, around Execute (ConflictCommit.cpp): every placeholder is created before anything
// is written; the commit renames every new object into place, moving what it replaces
// aside under a "Trash" name, and only when every rename has succeeded deletes what the
// passes delete. A failed rename undoes the renames before it; a failed install removes
// the placeholders. A successful commit is the point of no return: from then on nothing
// is undone.
//
// Paths may use either separator. They become keys (PathKeys.h): "." and ".." folded,
// no trailing separator, compared without case; a ".." that climbs above the root, or out
// of the install folder, is refused.
//
// The disk is read, not changed, while the install is planned, and each existing folder
// is listed once, the first time something inside it is asked for: what the manager
// knows of the disk is the disk as the install found it, placeholders never included.
//
// Used by one thread at a time (planning on the main thread, the lookups of Execute and
// the commit on the engine thread); no lock.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/Result.h"
#include "plan/ConflictResolution.h"
#include "plan/FolderEntries.h"
#include "plan/PathKeys.h"
#include "plan/UninstallInfo.h"
#include "System/GlobalUse/GlobalUse.h"
#include "System/Types.h"

class ConflictManager {
 public:
  // What a pass does to an object.
  enum State : u32 {
    nothingIsHere = 0,               // nothing before, nothing after
    fileWillBeRemoved = 1,           // file -> nothing
    fileWillBeCreated = 2,           // nothing -> file
    fileWillBeReplacedByFile = 3,    // file -> file
    fileWillBeReplacedByFolder = 4,  // file -> folder
    fileIsHere = 5,                  // file, unchanged
    folderWillBeRemoved = 6,         // folder -> nothing
    folderWillBeCreated = 7,         // nothing -> folder
    folderWillBeReplacedByFile = 8,  // folder -> file
    folderIsHere = 9,                // folder, unchanged
  };

  struct PassRecord {
    u32 state = nothingIsHere;
    const UninstallInfo* uninstall = &gDefaultUninstallInfo;  // borrowed
    bool created = false;  // its placeholder for this pass exists
    bool removed = false;  // the commit has deleted its old version for this pass
    std::string workingName;  // its name inside its parent folder during this pass
  };

  struct KnownObject {
    const std::string* key = nullptr;  // the map's own key
    KnownObject* parent = nullptr;     // null for a root
    std::string name;                  // as first declared; the whole key for a root
    std::string diskName;              // as the disk spells it, when it was there at first
    bool readOnly = false;             // a file that existed and could not be opened for writing
    bool optional = true;              // no declaration of it, or of anything inside it, was required
    bool isLink = false;               // a link that leads to a folder: a folder to look into, never
                                       // one whose contents are deleted
    i32 listedDepth = 0;               // everything inside is known to this depth of folders
    std::unique_ptr<FolderEntries> entries;  // its listing, once a lookup needed it
    std::vector<PassRecord> records;         // index = pass
  };

  using ObjectMap = std::map<std::string, KnownObject, PathKeyLess>;
  using InfoMap = std::map<std::string, const UninstallInfo*, PathKeyLess>;
  using PathSet = std::set<std::string, PathKeyLess>;

  // Folder levels that a recursive look into an existing folder may go down.
  static constexpr i32 kSearchDepth = 15;
  // The longest path the file layer takes for a rename or a deletion.
  static constexpr size_t kMaxWorkingPath = 1023;

  ConflictManager();
  ~ConflictManager();
  ConflictManager(const ConflictManager&) = delete;
  ConflictManager& operator=(const ConflictManager&) = delete;

  // --- planning (ConflictCheck) ---
  // Null uninstall means the default rule; null resolution means replace.
  Result AddFile(u32 pass, const char* path, const UninstallInfo* uninstall, const ConflictResolution* resolution,
                 bool optional);
  // AddFile; when optional is set, anything worse than a WARNING becomes a WARNING.
  Result AddFileOptional(u32 pass, const char* path, const UninstallInfo* uninstall,
                         const ConflictResolution* resolution, bool optional);
  Result AddFolder(u32 pass, const char* path, const UninstallInfo* uninstall, const ConflictResolution* resolution,
                   bool optional);
  Result AddFolderOptional(u32 pass, const char* path, const UninstallInfo* uninstall,
                           const ConflictResolution* resolution, bool optional);
  Result DeleteFile(u32 pass, const char* path);
  // The folder and everything in it.
  Result DeleteFolder(u32 pass, const char* path);

  // --- queries; each makes the path known ---
  Result IsFolderEmptyAfterPass(u32 pass, const char* path, bool& empty);
  // 1 a file, 2 a folder, 0 nothing (also for a path that is not absolute or refused).
  int GetStateAfterPass(u32 pass, const char* path);
  int GetStateBeforePass(u32 pass, const char* path);
  // The pass's placeholder exists and holds a file after the pass.
  bool FileWasCreated(u32 pass, const char* path);
  // A later pass changes the object.
  bool ChangesAfterPass(u32 pass, const char* path);
  // Where the object lives during the pass (internal form). A path that is not absolute
  // is answered as it is; a refused one with "".
  std::string GetWorkingPathForPath(u32 pass, const char* path);
  // Where earlier passes (or the disk) left it: the path itself for pass 0.
  std::string GetWorkingPathBeforePass(u32 pass, const char* path);
  // Forgets every object and the commit, for a new install.
  void Reset();

  // --- placeholders, commit, undo (ConflictCommit.cpp) ---
  // Every placeholder of every pass: empty files and folders, each created new, never
  // through a link. False when one that is not optional failed.
  bool CreateAllObjects(std::vector<Result>& results);
  bool CreateObjects(u32 pass, std::vector<Result>& results);
  // The commit. False when a rename failed: every rename before it has been undone and
  // the placeholders are back under their working names.
  bool ResolveConflicts(std::vector<Result>& results);
  void RemoveObjects(u32 pass, std::vector<Result>& results);
  // Removes every placeholder still marked; after a successful commit it does nothing.
  void UncreateAll(std::vector<Result>& results);
  void UncreateObjects(u32 pass, std::vector<Result>& results);
  // Gives up the file that the pass writes at path, before the commit: its placeholder
  // goes, nothing is renamed or deleted for it, and the net changes are as if the pass
  // had not touched it (a file or folder that was there stays).
  Result AbandonFile(u32 pass, const char* path);
  // Every rename of the commit has been done: nothing may be undone any more.
  bool IsCommitted() const { return committed_; }

  // --- net changes ---
  // Paths are keys (internal form). The same map may be passed for created and modified.
  void ComputeNetChanges(InfoMap& createdFiles, InfoMap& modifiedFiles, PathSet& deletedFiles,
                         InfoMap& createdFolders, InfoMap& modifiedFolders, PathSet& deletedFolders) const;
  // One install-log line per changed path.
  void LogChanges() const;

  // The highest pass of any record; 0 without objects.
  u32 GetLastPass() const { return recordCount_ > 0 ? recordCount_ - 1 : 0; }
  // The records, for the commit and for tests.
  const ObjectMap& Objects() const { return objects_; }

 private:
  struct CommitStep;
  struct OpenFolder;

  // FindOrAddObject: the object of a key, carried to the pass.
  KnownObject& Lookup(u32 pass, const std::string& key);
  // The known object of a key, or null.
  KnownObject* Find(const std::string& key);
  KnownObject& AddObject(const std::string& key);
  void ReadFirstRecord(KnownObject& object);
  void ExtendRecords(KnownObject& object, u32 pass);
  // The key of path, or the Result that refuses it (tag names the caller).
  Result MakeKey(const char* path, const char* tag, std::string& key) const;
  // The install folder's own key, made again only when the folder changes: every path of
  // an install is keyed against it.
  const std::string& InstallFolderKey() const;

  std::string GetWorkingPath(u32 pass, const KnownObject& object) const;
  std::string GetWorkingPathBefore(u32 pass, const KnownObject& object) const;
  // Where the object was on disk before the install, spelled as the disk spells it.
  std::string DiskPath(const KnownObject& object) const;
  // The folder's listing, read on first use; null when it was no folder before the
  // install or cannot be read.
  const FolderEntries* EntriesOf(KnownObject& folder);
  // Whether the disk had something named name beside the object before the install.
  bool ExistedBeside(KnownObject& object, const std::string& name);
  // Gives the pass's record a working name that nothing else uses beside it.
  void AssignTempName(KnownObject& object, u32 pass);
  void ClearOptional(KnownObject& object);

  Result CreateFoldersForPath(u32 pass, const std::string& key, const UninstallInfo* uninstall, KnownObject** out);
  Result ResolveConflictsAgainstFolderContents(u32 pass, const std::string& key, const ConflictResolution& resolution,
                                               bool warn);
  Result FindObjectsRecursive(u32 pass, const std::string& key, i32 depth);
  // Carries every known object inside the folder to the pass and calls visit on it.
  template <typename Visit>
  Result ForEachInside(u32 pass, const std::string& key, Visit visit);

  // Commit helpers (ConflictCommit.cpp).
  Result CreatePlaceholder(u32 pass, KnownObject& object, OpenFolder& folder);
  bool NameIsTaken(const KnownObject& object, const std::string& workingPath) const;
  void RenameWorkingName(KnownObject& object, u32 pass, const std::string& newName);
  Result MakeDurable(const std::vector<std::string>& folders, bool wholeFileSystems) const;
  bool RenameAll(std::vector<CommitStep>& steps, std::vector<std::pair<std::string, std::string>>& moves,
                 std::vector<Result>& results);
  void RebaseLaterRecords(KnownObject& object, u32 pass, const std::string& abandonedName);

  GlobalUse use_;
  mutable std::string installFolderText_;
  mutable std::string installFolderKey_;
  ObjectMap objects_;
  KnownObject* recent_ = nullptr;  // the object Find found last
  u32 recordCount_ = 0;  // the most records of any object
  bool committed_ = false;
};

extern ConflictManager gConflictManager;
