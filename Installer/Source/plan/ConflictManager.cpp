// The manager's records: looking objects up (and reading what the disk holds the first
// time a path is met), carrying records forward, working paths and the queries.
#include "plan/ConflictManager.h"

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "phases/InstallerState.h"
#include "plan/NoFollow.h"
#include "plan/ObjectStates.h"
#include "plan/Retries.h"
#include "System/File/File.h"
#include "System/GlobalUse/CoreModules.h"

using ObjectStates::After;
using ObjectStates::Kind;

ConflictManager gConflictManager;

namespace {

bool IsRootKey(const std::string& key) { return key.size() <= File::GetRootLength(key.c_str()); }

int StateNumber(Kind kind) { return kind == Kind::kFile ? 1 : kind == Kind::kFolder ? 2 : 0; }

// Where a path that the manager does not plan lives: a relative one where it is, a
// refused one nowhere.
std::string UnplannedPath(const char* path) {
  const std::string internal = ToInternalPath(path != nullptr ? path : "");
  return File::GetRootLength((internal + "\\").c_str()) == 0 ? internal : std::string();
}

}  // namespace

ConflictManager::ConflictManager() : use_(CoreModule::kGlobalUse) {}

ConflictManager::~ConflictManager() = default;

void ConflictManager::Reset() {
  recent_ = nullptr;
  objects_.clear();
  recordCount_ = 0;
  committed_ = false;
  // A new install writes other amounts: the retries' time limits are taken again.
  ResetRetryLimits();
}

const std::string& ConflictManager::InstallFolderKey() const {
  const std::string& folder = gInstallerState.installFolder;
  if (folder != installFolderText_) {
    installFolderText_ = folder;
    if (folder.empty() || MakePathKey(folder.c_str(), "", installFolderKey_) != PathKeyStatus::kValid)
      installFolderKey_.clear();
  }
  return installFolderKey_;
}

Result ConflictManager::MakeKey(const char* path, const char* tag, std::string& key) const {
  switch (MakePathKey(path, InstallFolderKey(), key)) {
    case PathKeyStatus::kValid:
      return Result();
    case PathKeyStatus::kNotAbsolute:
      return Result(Result::ERROR, FormatLocalized("{File%sNotFound} {ContactTechSupport} (IsAbsolutePath/path is "
                                                   "not absolute)",
                                                   ToPosixPath(path != nullptr ? path : "").c_str()));
    case PathKeyStatus::kLeavesRoot:
      break;
  }
  return Result(Result::ERROR, FormatLocalized("The path \"%s\" leads out of its folder with \"..\". "
                                               "{ContactTechSupport} (%s)",
                                               ToPosixPath(path).c_str(), tag));
}

// --- objects and records ---

ConflictManager::KnownObject* ConflictManager::Find(const std::string& key) {
  // Declarations come folder by folder: the folder of the last one is asked for again.
  if (recent_ != nullptr && PathKeysEqual(*recent_->key, key)) return recent_;
  const auto found = objects_.find(key);
  if (found == objects_.end()) return nullptr;
  recent_ = &found->second;
  return recent_;
}

ConflictManager::KnownObject& ConflictManager::Lookup(u32 pass, const std::string& key) {
  KnownObject* found = Find(key);
  KnownObject& object = found != nullptr ? *found : AddObject(key);
  ExtendRecords(object, pass);
  return object;
}

ConflictManager::KnownObject& ConflictManager::AddObject(const std::string& key) {
  KnownObject* parent = nullptr;
  std::string name = key;
  if (!IsRootKey(key)) {
    const size_t separator = key.rfind('\\');
    const std::string folder = key.substr(0, separator);
    KnownObject* found = Find(folder);
    parent = found != nullptr ? found : &AddObject(folder);
    name = key.substr(separator + 1);
  }
  const auto added = objects_.emplace(key, KnownObject()).first;
  KnownObject& object = added->second;
  object.key = &added->first;
  object.parent = parent;
  object.name = std::move(name);
  ReadFirstRecord(object);
  return object;
}

// Pass 0 is the disk as it was. An object inside a folder that was not there is not there
// either; inside one that was, the folder's listing answers, so that a path costs no
// search of its folder.
void ConflictManager::ReadFirstRecord(KnownObject& object) {
  u32 type = File::kTypeMissing;
  if (object.parent == nullptr) {
    type = File::GetFileType(DiskPath(object).c_str());
  } else if (const FolderEntries* entries = EntriesOf(*object.parent)) {
    if (const FolderEntries::Entry* entry = entries->Find(object.name)) {
      // A link counts as what it leads to, a link that leads nowhere as a file, which
      // deleting it removes.
      object.diskName = entry->name;
      object.isLink = entry->leadsToFolder;
      type = entry->isFolder || entry->leadsToFolder ? File::kTypeDirectory : File::kTypeFile;
    }
  } else if (object.parent->records[0].state == folderIsHere) {
    // A folder that cannot be listed: ask for the path itself.
    type = File::GetFileType(DiskPath(object).c_str());
  }
  PassRecord first;
  first.workingName = object.name;
  if (type == File::kTypeFile) {
    first.state = fileIsHere;
    object.readOnly = File::IsReadOnly(DiskPath(object).c_str());
  } else if (type == File::kTypeDirectory) {
    first.state = folderIsHere;
  }
  object.records.push_back(std::move(first));
  if (recordCount_ < 1) recordCount_ = 1;
}

void ConflictManager::ExtendRecords(KnownObject& object, u32 pass) {
  while (object.records.size() <= pass) {
    const PassRecord& last = object.records.back();
    PassRecord next;
    const Kind kind = After(last.state);
    next.state = ObjectStates::Unchanged(kind);
    next.uninstall = kind == Kind::kNothing ? &gDefaultUninstallInfo : last.uninstall;
    next.workingName = last.workingName;
    object.records.push_back(std::move(next));
  }
  if (object.records.size() > recordCount_) recordCount_ = static_cast<u32>(object.records.size());
}

std::string ConflictManager::DiskPath(const KnownObject& object) const {
  if (object.parent == nullptr) return object.key->empty() ? "\\" : *object.key;
  std::string folder = DiskPath(*object.parent);
  if (folder.back() != '\\') folder += '\\';
  return folder + (object.diskName.empty() ? object.name : object.diskName);
}

const FolderEntries* ConflictManager::EntriesOf(KnownObject& folder) {
  if (folder.records[0].state != folderIsHere) return nullptr;
  if (!folder.entries) {
    folder.entries = std::make_unique<FolderEntries>();
    folder.entries->Read(DiskPath(folder).c_str());
  }
  return folder.entries->Readable() ? folder.entries.get() : nullptr;
}

bool ConflictManager::ExistedBeside(KnownObject& object, const std::string& name) {
  KnownObject* parent = object.parent;
  // A root's name is its whole path.
  if (parent == nullptr) return EntryExists(name.c_str());
  if (const FolderEntries* entries = EntriesOf(*parent)) return entries->Find(name) != nullptr;
  if (parent->records[0].state != folderIsHere) return false;
  return EntryExists((DiskPath(*parent) + "\\" + name).c_str());
}

void ConflictManager::AssignTempName(KnownObject& object, u32 pass) {
  std::string candidate = object.name + ".temp";
  for (;;) {
    bool taken = ExistedBeside(object, candidate);
    for (size_t i = 0; !taken && i < object.records.size(); ++i) {
      const PassRecord& record = object.records[i];
      taken = i != pass && record.state != nothingIsHere && PathKeysEqual(record.workingName, candidate);
    }
    if (!taken) break;
    candidate = FormatFull("%s.%08x.temp", object.name.c_str(), Random32());
  }
  object.records[pass].workingName = std::move(candidate);
}

void ConflictManager::ClearOptional(KnownObject& object) {
  // Clearing always runs up to the root, so an ancestor that is already required has
  // only required ancestors.
  for (KnownObject* o = &object; o != nullptr && o->optional; o = o->parent) o->optional = false;
}

namespace {

const std::string& NameAt(u32 pass, const ConflictManager::KnownObject& object) {
  return object.records[pass < object.records.size() ? pass : object.records.size() - 1].workingName;
}

// The start-up volume's root is the empty name, so that the paths below it begin with
// the separator.
void AppendWorkingPath(u32 pass, const ConflictManager::KnownObject& object, std::string& path) {
  if (object.parent != nullptr) {
    AppendWorkingPath(pass, *object.parent, path);
    path += '\\';
  }
  path += NameAt(pass, object);
}

}  // namespace

std::string ConflictManager::GetWorkingPath(u32 pass, const KnownObject& object) const {
  std::string path;
  AppendWorkingPath(pass, object, path);
  return path.empty() ? "\\" : path;
}

std::string ConflictManager::GetWorkingPathBefore(u32 pass, const KnownObject& object) const {
  if (pass == 0) return object.key->empty() ? "\\" : *object.key;
  return GetWorkingPath(pass - 1, object);
}

// --- queries ---

int ConflictManager::GetStateAfterPass(u32 pass, const char* path) {
  std::string key;
  if (MakeKey(path, "ConflictManager::GetStateAfterPass", key).IsError()) return 0;
  return StateNumber(After(Lookup(pass, key).records[pass].state));
}

int ConflictManager::GetStateBeforePass(u32 pass, const char* path) {
  std::string key;
  if (MakeKey(path, "ConflictManager::GetStateBeforePass", key).IsError()) return 0;
  return StateNumber(ObjectStates::Before(Lookup(pass, key).records[pass].state));
}

bool ConflictManager::FileWasCreated(u32 pass, const char* path) {
  std::string key;
  if (MakeKey(path, "ConflictManager::FileWasCreated", key).IsError()) return false;
  const PassRecord& record = Lookup(pass, key).records[pass];
  return record.created && After(record.state) == Kind::kFile;
}

bool ConflictManager::ChangesAfterPass(u32 pass, const char* path) {
  std::string key;
  if (MakeKey(path, "ConflictManager::ChangesAfterPass", key).IsError()) return false;
  const KnownObject& object = Lookup(pass, key);
  for (size_t later = pass + 1; later < object.records.size(); ++later) {
    if (ObjectStates::IsChange(object.records[later].state)) return true;
  }
  return false;
}

std::string ConflictManager::GetWorkingPathForPath(u32 pass, const char* path) {
  std::string key;
  if (MakeKey(path, "ConflictManager::GetWorkingPathForPath", key).IsError()) return UnplannedPath(path);
  return GetWorkingPath(pass, Lookup(pass, key));
}

std::string ConflictManager::GetWorkingPathBeforePass(u32 pass, const char* path) {
  std::string key;
  if (MakeKey(path, "ConflictManager::GetWorkingPathBeforePass", key).IsError()) return UnplannedPath(path);
  return GetWorkingPathBefore(pass, Lookup(pass, key));
}
