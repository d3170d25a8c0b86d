// The declarations of the ConflictCheck phase: what each pass will create, replace or
// delete, checked against the disk and against what earlier declarations planned.
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "plan/ConflictManager.h"
#include "plan/ObjectStates.h"
#include "System/File/File.h"

using ObjectStates::After;
using ObjectStates::Kind;

namespace {

// Used for messages only. Keys keep their backslashes, and every lookup below works on the key,
// never on this form.
std::string SlashForm(const std::string& key) { return ToPosixPath(key); }

// A key without a backslash comes back whole: rfind gives npos, and adding 1 wraps it to 0.
// "c:\app\bin" gives "bin".
std::string LastComponent(const std::string& key) { return key.substr(key.rfind('\\') + 1); }

Result Failure(const std::string& message) { return Result(Result::ERROR, message); }

// Record 0 of an object holds what the disk had before the install, so a declaration for pass 0
// would overwrite that starting state. The four declaring methods call this before they touch any
// record.
Result OutsideAnyPass(const char* tag) {
  return Failure(FormatLocalized("File operations must be wrapped inside a <pass> block. (%s)", tag));
}

// Lowers the severity alone. The message stays, and so does whatever the declaration had already
// written into the records.
Result CappedAtWarning(Result result, bool optional) {
  if (optional && result.severity > Result::WARNING) result.severity = Result::WARNING;
  return result;
}

}  // namespace

// Makes every component of key a folder in this pass, from the root down to key itself, and stops
// at the first component that the pass holds as a file. AddFile calls it for the parent of its
// file, AddFolder for the folder itself. uninstall must not be null here; both callers put in the
// default first.
Result ConflictManager::CreateFoldersForPath(u32 pass, const std::string& key, const UninstallInfo* uninstall,
                                             KnownObject** out) {
  KnownObject& target = Lookup(pass, key);
  // Collected from the target up to the root and then walked backwards, so that each folder is
  // settled before the ones inside it.
  std::vector<KnownObject*> chain;
  for (KnownObject* o = &target; o != nullptr; o = o->parent) chain.push_back(o);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    KnownObject& object = **it;
    // An ancestor may have fewer records than the target. The reference is taken after this call
    // because growing the vector would leave an earlier one dangling.
    ExtendRecords(object, pass);
    PassRecord& record = object.records[pass];
    // The rule is set only where the pass would otherwise leave nothing, so a folder that stays,
    // or that this pass already creates, keeps the rule it has. With a recursive rule for
    // "c:\app\bin" and neither folder present, "app" gets the default rule and "bin" the recursive
    // one.
    if (After(record.state) == Kind::kNothing) {
      // A recursive rule removes the folder it was given with its contents, never the
      // folders above it.
      record.uninstall = uninstall->type == UninstallInfo::kRecursive && &object != &target ? &gDefaultUninstallInfo
                                                                                             : uninstall;
    }
    switch (record.state) {
      case nothingIsHere:
        record.state = folderWillBeCreated;
        AssignTempName(object, pass);
        break;
      case fileWillBeRemoved:
        record.state = fileWillBeReplacedByFolder;
        AssignTempName(object, pass);
        break;
      // The folder on disk is kept after all, so it needs no placeholder and no working name. Only
      // its own record changes: contents marked for removal earlier in the pass remain marked,
      // which leaves an emptied folder.
      case folderWillBeRemoved:
        record.state = folderIsHere;
        break;
      case fileWillBeCreated:
      case fileWillBeReplacedByFile:
      case folderWillBeReplacedByFile:
        return Failure(FormatLocalized("{CouldntCreateFolder%s} {ContactTechSupport} "
                                     "(ConflictManager::CreateFoldersForPath/overlapping)",
                                     SlashForm(*object.key).c_str()));
      // A file that was already there is never replaced by a folder implicitly. The pass must
      // delete it first, which turns the state into fileWillBeRemoved and leads to the replacement
      // above.
      case fileIsHere:
        return Failure(FormatLocalized("{CouldntCreateFolder%s} ", SlashForm(*object.key).c_str()) +
                     FormatLocalized("{File%sAlreadyExists} (ConflictManager::CreateFoldersForPath)",
                                     LastComponent(*object.key).c_str()));
      // The component is a folder after this pass already, and an earlier declaration has given it
      // its working name if it needed one.
      default:
        break;
    }
  }
  if (out != nullptr) *out = &target;
  return Result();
}

Result ConflictManager::AddFile(u32 pass, const char* path, const UninstallInfo* uninstall,
                                const ConflictResolution* resolution, bool optional) {
  if (pass == 0) return OutsideAnyPass("ConflictManager::AddFile");
  std::string key;
  if (Result refused = MakeKey(path, "ConflictManager::AddFile", key); refused.IsError()) return refused;
  if (uninstall == nullptr) uninstall = &gDefaultUninstallInfo;
  if (resolution == nullptr) resolution = &gReplaceResolution;
  Result result;
  // A path that is nothing but a root has no parent to create. For "c:\app\a.txt" the parent key
  // is "c:\app".
  if (File::GetRootLength(key.c_str()) < key.size()) {
    result.Keep(CreateFoldersForPath(pass, key.substr(0, key.rfind('\\')), uninstall, nullptr));
    if (result.IsError()) return result;
  }
  KnownObject& object = Lookup(pass, key);
  if (!optional) ClearOptional(object);
  // Tested before the file's state changes, so a path that is too long by itself leaves this
  // record as it was. The test at the end is for the suffix: a path of 1020 characters passes
  // here, but with ".temp" it has 1025 and exceeds the limit of 1023.
  if (GetWorkingPath(pass, object).size() > kMaxWorkingPath) return Failure(FormatLocalized("{PathTooLong}"));
  PassRecord& record = object.records[pass];
  switch (record.state) {
    case nothingIsHere:
      record.state = fileWillBeCreated;
      record.uninstall = uninstall;
      break;
    case fileWillBeRemoved:
      record.state = fileWillBeReplacedByFile;
      record.uninstall = uninstall;
      break;
    // Reached only when the pass has deleted the folder beforehand; a folder that stays or is
    // created is refused below.
    case folderWillBeRemoved:
      record.state = folderWillBeReplacedByFile;
      record.uninstall = uninstall;
      break;
    case fileIsHere:
      record.state = fileWillBeReplacedByFile;
      record.uninstall = uninstall;
      // The resolution is asked only about a file that the pass would otherwise leave alone, not
      // about one it has already deleted or written. Its answer is kept while planning goes on, so
      // the record still gets a working name.
      result.Keep(ConflictResolution::ReplaceFile(*resolution, key, object.readOnly));
      break;
    case fileWillBeReplacedByFolder:
    case folderWillBeCreated:
    case folderIsHere:
      return Failure(FormatLocalized("{CouldntCreateFile%s} ", SlashForm(key).c_str()) +
                   FormatLocalized("{Folder%sAlreadyExists} (ConflictManager::AddFile)", object.name.c_str()));
    // A repeated declaration changes neither the state nor the uninstall rule, so the first rule
    // stands.
    default:
      break;  // the pass creates the file already
  }
  AssignTempName(object, pass);
  // The placeholder's own name must fit as well as the final one.
  if (GetWorkingPath(pass, object).size() > kMaxWorkingPath) result.Keep(Failure(FormatLocalized("{PathTooLong}")));
  return result;
}

Result ConflictManager::AddFileOptional(u32 pass, const char* path, const UninstallInfo* uninstall,
                                        const ConflictResolution* resolution, bool optional) {
  return CappedAtWarning(AddFile(pass, path, uninstall, resolution, optional), optional);
}

Result ConflictManager::AddFolder(u32 pass, const char* path, const UninstallInfo* uninstall,
                                  const ConflictResolution* resolution, bool optional) {
  if (pass == 0) return OutsideAnyPass("ConflictManager::AddFolder");
  std::string key;
  if (Result refused = MakeKey(path, "ConflictManager::AddFolder", key); refused.IsError()) return refused;
  if (uninstall == nullptr) uninstall = &gDefaultUninstallInfo;
  if (resolution == nullptr) resolution = &gReplaceResolution;
  // Must be read before CreateFoldersForPath, which on success leaves a folder here in every case.
  // A folder that this pass has deleted counts as absent, so its contents are not resolved a
  // second time.
  const bool folderWasThere = After(Lookup(pass, key).records[pass].state) == Kind::kFolder;
  KnownObject* object = nullptr;
  Result result = CreateFoldersForPath(pass, key, uninstall, &object);
  if (result.IsError()) return result;
  if (!optional) ClearOptional(*object);
  if (GetWorkingPath(pass, *object).size() > kMaxWorkingPath) return Failure(FormatLocalized("{PathTooLong}"));
  if (folderWasThere) result.Keep(ResolveConflictsAgainstFolderContents(pass, key, *resolution, true));
  return result;
}

Result ConflictManager::AddFolderOptional(u32 pass, const char* path, const UninstallInfo* uninstall,
                                          const ConflictResolution* resolution, bool optional) {
  return CappedAtWarning(AddFolder(pass, path, uninstall, resolution, optional), optional);
}

Result ConflictManager::DeleteFile(u32 pass, const char* path) {
  if (pass == 0) return OutsideAnyPass("ConflictManager::DeleteFile");
  std::string key;
  if (Result refused = MakeKey(path, "ConflictManager::DeleteFile", key); refused.IsError()) return refused;
  KnownObject& object = Lookup(pass, key);
  const std::string slashPath = SlashForm(key);
  // Comes before the switch, so a read-only file is refused whatever the pass has planned for it.
  if (object.readOnly) return Failure(FormatLocalized("{File%sIsReadOnly} (ConflictManager::DeleteFile)", slashPath.c_str()));
  PassRecord& record = object.records[pass];
  switch (record.state) {
    case fileIsHere:
      record.state = fileWillBeRemoved;
      return Result();
    case fileWillBeRemoved:
      return Result();
    // A missing target is only a warning, since the path is empty after the pass either way.
    case nothingIsHere:
    case folderWillBeRemoved:
      return Result(Result::WARNING,
                    FormatLocalized("{RequiredFile%sMissing} (ConflictManager::DeleteFile/missing)", slashPath.c_str()));
    // The order of declarations matters: deleting and then adding is a replacement, while adding
    // and then deleting in one pass is an error.
    case fileWillBeCreated:
    case fileWillBeReplacedByFile:
    case folderWillBeReplacedByFile:
      return Failure(FormatLocalized("File \"%s\" is being created and deleted in the same pass. {ContactTechSupport} "
                                   "(ConflictManager::DeleteFile)",
                                   slashPath.c_str()));
    // The path holds a folder after this pass, and a file deletion never takes a folder.
    default:
      return Failure(FormatLocalized("{RequiredFile%sMissing} (ConflictManager::DeleteFile/folder)", slashPath.c_str()));
  }
}

Result ConflictManager::DeleteFolder(u32 pass, const char* path) {
  if (pass == 0) return OutsideAnyPass("ConflictManager::DeleteFolder");
  std::string key;
  if (Result refused = MakeKey(path, "ConflictManager::DeleteFolder", key); refused.IsError()) return refused;
  KnownObject& object = Lookup(pass, key);
  const std::string slashPath = SlashForm(key);
  if (object.readOnly) {
    return Failure(FormatLocalized("{File%sIsReadOnly} (ConflictManager::DeleteFolder)", slashPath.c_str()));
  }
  // Deleting a volume's root would take everything on it.
  if (object.parent == nullptr) {
    return Failure(FormatLocalized("{ErrorDeletingFolder%s} {ContactTechSupport} (ConflictManager::DeleteFolder/root)",
                                 slashPath.c_str()));
  }
  PassRecord& record = object.records[pass];
  switch (record.state) {
    case folderIsHere:
      // Marked here because the call below marks only what lies inside the folder. That call looks
      // at the state before the pass, so the folder still counts as present there.
      record.state = folderWillBeRemoved;
      return ResolveConflictsAgainstFolderContents(pass, key, gReplaceResolution, false);
    // Walks the contents again. Objects already marked for removal match neither "is here" state
    // and stay as they are.
    case folderWillBeRemoved:
      return ResolveConflictsAgainstFolderContents(pass, key, gReplaceResolution, false);
    case nothingIsHere:
    case fileWillBeRemoved:
      return Result(Result::WARNING, FormatLocalized("{RequiredFolder%sMissing} {ContactTechSupport} "
                                                     "(ConflictManager::DeleteFolder/missing)",
                                                     slashPath.c_str()));
    case fileWillBeReplacedByFolder:
    case folderWillBeCreated:
      return Failure(FormatLocalized("Folder \"%s\" is being created and deleted in the same pass. {ContactTechSupport} "
                                   "(ConflictManager::DeleteFolder)",
                                   slashPath.c_str()));
    default:
      return Failure(FormatLocalized("{ErrorDeletingFolder%s}", slashPath.c_str()) +
                   FormatLocalized(" {File%sAlreadyExists} (ConflictManager::DeleteFolder/file)", object.name.c_str()));
  }
}

// Relies on the map order keeping everything inside a folder together: the walk starts at the
// first key not below "c:\app\" and ends at the first one outside. The folder itself is not
// visited. Only known objects are seen, so callers that need the disk's contents run
// FindObjectsRecursive first. An error from visit ends the walk.
template <typename Visit>
Result ConflictManager::ForEachInside(u32 pass, const std::string& key, Visit visit) {
  const std::string prefix = key + "\\";
  for (auto it = objects_.lower_bound(prefix); it != objects_.end() && PathKeyIsInside(it->first, key); ++it) {
    ExtendRecords(it->second, pass);
    if (Result stop = visit(it->second); stop.IsError()) return stop;
  }
  return Result();
}

namespace {

// Whether the object is reached through a link below folder: what a link leads to is
// never deleted with the folder that holds the link.
bool ThroughLink(const ConflictManager::KnownObject& object, const ConflictManager::KnownObject& folder) {
  if (folder.isLink) return true;
  // Starts at the parent, so a link is not counted as lying behind itself. If "c:\app\data" is a
  // link, deleting "c:\app" marks "data" for removal but leaves "c:\app\data\x.txt" alone.
  for (const ConflictManager::KnownObject* o = object.parent; o != nullptr && o != &folder; o = o->parent) {
    if (o->isLink) return true;
  }
  return false;
}

}  // namespace

Result ConflictManager::ResolveConflictsAgainstFolderContents(u32 pass, const std::string& key,
                                                              const ConflictResolution& resolution, bool warn) {
  const KnownObject& folder = Lookup(pass, key);
  // Before rather than After, because DeleteFolder has already marked the folder as removed when
  // it calls.
  const bool folderWasThere = ObjectStates::Before(folder.records[pass].state) == Kind::kFolder;
  const std::string slashPath = SlashForm(key);
  switch (resolution.kind) {
    case ConflictResolution::kAlreadyInstalled:
      return folderWasThere ? resolution.AlreadyInstalled() : Result();
    case ConflictResolution::kWarn:
      return folderWasThere ? resolution.WithMessage(Result::WARNING, "{Folder%sAlreadyExists}", slashPath) : Result();
    case ConflictResolution::kReplace:
      break;
    default:
      return Result();  // overlay_folders: the folder and what is in it stay
  }
  // Erasing a volume's root would take everything on it.
  if (folder.parent == nullptr) {
    return Failure(FormatLocalized("{ErrorDeletingFolder%s} {ContactTechSupport} "
                                   "(ConflictManager::ResolveConflictsAgainstFolderContents/root)",
                                   slashPath.c_str()));
  }
  // Has to come before the marking, which reaches known objects only. If the listing fails,
  // nothing inside has been marked yet.
  Result result = FindObjectsRecursive(pass, key, kSearchDepth);
  if (result.IsError()) return result;
  u32 marked = 0;
  const Result stopped = ForEachInside(pass, key, [&](KnownObject& object) {
    PassRecord& record = object.records[pass];
    const std::string inside = SlashForm(*object.key);
    if (ObjectStates::CreatesFile(record.state)) {
      return Failure(FormatLocalized("File \"%s\" is being created and deleted in the same pass. {ContactTechSupport} "
                                   "(ConflictManager::ResolveConflictsAgainstFolderContents)",
                                   inside.c_str()));
    }
    if (ObjectStates::CreatesFolder(record.state)) {
      return Failure(FormatLocalized("Folder \"%s\" is being created and deleted in the same pass. {ContactTechSupport} "
                                   "(ConflictManager::ResolveConflictsAgainstFolderContents)",
                                   inside.c_str()));
    }
    if ((record.state == fileIsHere || record.state == folderIsHere) && !ThroughLink(object, folder)) {
      record.state = record.state == fileIsHere ? fileWillBeRemoved : folderWillBeRemoved;
      ++marked;
    }
    return Result();
  });
  if (stopped.IsError()) return stopped;
  // Only AddFolder asks for the warning; for DeleteFolder the erasure is the request itself. The
  // sentence about erased contents is added only if this call marked something.
  if (warn) {
    Result warning = resolution.WithMessage(Result::WARNING, "{Folder%sAlreadyExists}", slashPath);
    if (marked > 0) warning.message += FormatLocalized(" {FolderContentsWillBeErased}");
    result.Keep(warning);
  }
  return result;
}

Result ConflictManager::FindObjectsRecursive(u32 pass, const std::string& key, i32 depth) {
  const std::string slashPath = SlashForm(key);
  // Each level down passes depth - 1. Starting from 15, the given folder and 14 levels below it
  // can be listed; a folder 15 levels down arrives with 0 and fails the whole search, even if it
  // is empty.
  if (depth <= 0) {
    return Failure(FormatLocalized("{ErrorDeletingFolder%s} {ContactTechSupport} "
                                 "(ConflictManager::FindObjectsRecursive/too deep)",
                                 slashPath.c_str()));
  }
  // Only a folder that the disk had at first has a listing to read, hence the test of record 0. A
  // folder listed to depth 15 also answers a request for 14, but one listed to 14 is walked again
  // for 15.
  KnownObject& folder = Lookup(pass, key);
  // A link is removed itself; what it leads to is never looked into for deletion.
  if (folder.records[0].state != folderIsHere || folder.isLink || folder.listedDepth >= depth) return Result();
  const FolderEntries* entries = EntriesOf(folder);
  if (entries == nullptr) {
    return Failure(FormatLocalized("{ErrorDeletingFolder%s} {ContactTechSupport} "
                                 "(ConflictManager::FindObjectsRecursive/no folder)",
                                 slashPath.c_str()));
  }
  const std::string prefix = key + "\\";
  // Lookup may add objects during both loops. Insertion into a std::map does not move existing
  // elements, so folder and the listing it owns stay valid.
  for (const FolderEntries::Entry& entry : entries->List()) {
    if (entry.isFolder) continue;
    const KnownObject& file = Lookup(pass, prefix + entry.name);
    // The listing and the object's first record must agree before anything is deleted on their
    // word. A link to a folder may be listed as a non-folder, so it is let through.
    if (file.records[0].state != fileIsHere && !file.isLink) {
      return Failure(FormatLocalized("{ErrorDeletingFile%s} {ContactTechSupport} "
                                   "(ConflictManager::FindObjectsRecursive/phantom file)",
                                   SlashForm(prefix + entry.name).c_str()));
    }
  }
  Result result;
  for (const FolderEntries::Entry& entry : entries->List()) {
    if (!entry.isFolder) continue;
    const std::string inside = prefix + entry.name;
    if (Lookup(pass, inside).records[0].state != folderIsHere) {
      return Failure(FormatLocalized("{ErrorDeletingFolder%s} {ContactTechSupport} "
                                   "(ConflictManager::FindObjectsRecursive/phantom folder)",
                                   SlashForm(inside).c_str()));
    }
    // On failure listedDepth is not updated, so a later call walks this folder again.
    result.Keep(FindObjectsRecursive(pass, inside, depth - 1));
    if (result.IsError()) return result;
  }
  // The disk does not change while the install is planned: a second look finds the same.
  folder.listedDepth = depth;
  return result;
}

// The value of empty counts only when the Result is no error, because it starts as true. A path
// that was no folder on disk is judged by the planned objects alone, so a missing folder counts as
// empty.
Result ConflictManager::IsFolderEmptyAfterPass(u32 pass, const char* path, bool& empty) {
  empty = true;
  std::string key;
  if (Result refused = MakeKey(path, "ConflictManager::IsFolderEmptyAfterPass", key); refused.IsError()) return refused;
  Result result = FindObjectsRecursive(pass, key, kSearchDepth);
  if (result.IsError()) return result;
  // Subfolders count as contents, even empty ones. The returned Result can be ignored because this
  // visitor never fails.
  ForEachInside(pass, key, [&](KnownObject& object) {
    if (After(object.records[pass].state) != Kind::kNothing) empty = false;
    return Result();
  });
  return result;
}
