/*
 * Looks up, changes and writes back registry values held in one process-wide cache. Each public
 * call asserts its pointers, has Locate turn names and flags into a key id, a file key and a path,
 * and then has Find produce the entry, reading the preference file on the first need. Saves and
 * deletes change only that entry. VRegCompatFlush later groups the entries by file key, rewrites
 * or removes each of those files whole, and empties the cache.
 */
#include "Shared/VRegCompat/VRegCompat.h"

#include <utility>

#include "Shared/VRegCompat/VRegCompatPrivate.h"
#include "Shared/VRegCompat/VRegEscape.h"
#include "System/Log/Assert.h"
#include "System/Log/Log.h"
#include "System/Memory/Memory.h"
#include "System/Path/Path.h"
#include "System/String/FormatBuffer.h"
#include "System/String/String.h"

namespace VReg {

namespace {

constexpr const char* kRootNames[kRootCount] = {"Current User", "Local Machine", "Vantorlink"};

// The process-wide cache and the files it came from; emptied by every flush.
struct Registry {
  Cache values;
  FileSet files;
  // Clear leaves the folders alone, so a root found once stays found after a flush.
  bool foldersFound[kRootCount] = {};
  char folders[kRootCount][Path::kMaxPath] = {};

  // Frees the blocks without writing them: changes made after the last flush end with the process.
  ~Registry() { Clear(); }

  void Clear() {
    // Value has no destructor, so clearing the map alone would leak the blocks.
    for (auto& entry : values) FreeValue(&entry.second);
    values.clear();
    files.clear();
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Names go into file names and into lines of the files: nothing that could leave the
// root folder, end a line early or be cut by the C strings that read them back.
bool IsStorableName(const char* name) {
  if (name[0] == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\r' || *p == '\n') return false;
  }
  return true;
}

// Where one value lives: its key id, its file key and its file.
struct Location {
  // One more than the longest key id, for the terminator.
  char keyId[kMaxKeyId + 1];
  std::string fileKey;
  char path[Path::kMaxPath];
};

// For "App\Window" and "Width" without flags, the key id is "Current User\App\Window\Width", the
// file key "Current User\App" and the file name "com.quorvane.App.prefs". Every key below "App" in
// that root therefore shares one file.
bool Locate(const char* keyName, const char* valueName, u32 flags, Location* where) {
  if (!IsStorableName(keyName) || !IsStorableName(valueName)) return false;
  const char* separator = String::FindChar(keyName, '\\', String::kNoLimit);
  const u32 firstLength = separator != nullptr ? static_cast<u32>(separator - keyName) : String::Length(keyName);
  std::string first(keyName, firstLength);
  if (first == "." || first == "..") return false;

  const u32 root = RootOfFlags(flags);
  const i32 idLength = String::Format(where->keyId, sizeof where->keyId, "%s\\%s\\%s", RootName(root), keyName,
                                      valueName);
  // A key id the reader would skip would be written and then lost.
  if (idLength < 0 || static_cast<u32>(idLength) > kMaxKeyId) return false;
  if (!FileKeyOf(where->keyId, &where->fileKey)) return false;
  return PrefsPath(RootFolder(root), first.c_str(), where->path, sizeof where->path);
}

// The cached value, reading its file first when this run has not; null when there is
// none and create is false.
Value* Find(const Location& where, bool create) {
  // The pointer returned here points into the map. It stays good while other entries are added,
  // but not past Clear.
  Registry& registry = TheRegistry();
  const SharedString key(where.keyId);
  auto found = registry.values.find(key);
  // ReadPrefsFile records a file even when it is missing or unreadable, so a value that does not
  // exist costs one read and not one per call.
  const bool fileRead = registry.files.find(SharedString(where.fileKey.c_str())) != registry.files.end();
  if (found == registry.values.end() && !fileRead) {
    // This happens for saves too. A flush replaces the whole file, so its other records must be in
    // the cache first or they would be lost.
    ReadPrefsFile(where.fileKey.c_str(), where.path, &registry.values, &registry.files);
    found = registry.values.find(key);
  }
  // A deleted value is still an entry and is returned as one; callers have to check its type.
  if (found != registry.values.end()) return &found->second;
  if (!create) return nullptr;
  // The entry outlives where, so its key is made with kCopy.
  return &registry.values.emplace(SharedString(SharedString::kCopy, where.keyId), Value{}).first->second;
}

// The names are the ones a failed assertion shows.
bool Store(const char* keyname, const char* valuename, u32 flags, u32 type, u32 number, const void* data, u32 size) {
  QUORVANE_ASSERT(keyname);
  QUORVANE_ASSERT(valuename);
  Location where;
  if (!Locate(keyname, valuename, flags, &where)) return false;
  Value* value = Find(where, true);
  // Releases the old block and resets every field, so that an integer saved over a string keeps no
  // block or size.
  FreeValue(value);
  value->type = type;
  value->number = number;
  if (size > 0) {
    value->block = static_cast<u8*>(MEMORY_ALLOC(size, "VRegValue"));
    Memory::Copy(value->block, data, size);
    value->size = size;
  }
  return true;
}

// A flush's text for one preference file.
struct PendingFile {
  u32 root;
  std::string firstComponent;
  std::string text;
  // Stays false when every entry of the file is deleted, which makes WritePrefsFile remove the
  // file.
  bool hasRecords = false;
};

// Adds the two lines that ParseRecords reads back. An integer holding 0xFFFFFFFF is written as -1,
// and the binary bytes 41 00 become "A%00%".
void AppendRecord(const char* keyId, const Value& value, std::string* text) {
  // Enough for the longest case, -2147483648 between two newlines: 13 characters and the
  // terminator.
  char number[16];
  switch (value.type) {
    case kTypeInteger:
      text->push_back('#');
      text->append(keyId);
      String::Format(number, sizeof number, "\n%d\n", static_cast<i32>(value.number));
      text->append(number);
      break;
    case kTypeString:
      text->push_back('$');
      text->append(keyId);
      text->push_back('\n');
      // Written without its terminator.
      VRegEscape::Encode(value.block, value.size > 0 ? String::Length(reinterpret_cast<const char*>(value.block)) : 0,
                         text);
      text->push_back('\n');
      break;
    case kTypeBinary:
      text->push_back('@');
      text->append(keyId);
      text->push_back('\n');
      VRegEscape::Encode(value.block, value.size, text);
      text->push_back('\n');
      break;
    default:
      break;
  }
}

}  // namespace

const char* RootName(u32 root) { return root < kRootCount ? kRootNames[root] : ""; }

u32 RootOfFlags(u32 flags) {
  // Tested first, so flags of 0x6, with both bits set, give the Vantorlink root.
  if (flags & kVRegRootVantorlink) return kRootVantorlink;
  if (flags & kVRegRootLocalMachine) return kRootLocalMachine;
  return kRootCurrentUser;
}

u32 RootOfKeyId(const char* keyId) {
  for (u32 root = 0; root < kRootCount; ++root) {
    if (keyId[0] == kRootNames[root][0]) return root;
  }
  return kRootCount;
}

// The reset value has type kTypeDeleted, so freeing an entry in the cache also marks it deleted. A
// second call does no harm, as the block is null by then.
void FreeValue(Value* value) {
  if (value->block != nullptr) MEMORY_FREE(value->block, "VRegValue");
  *value = Value{};
}

bool FileKeyOf(const char* keyId, std::string* fileKey) {
  const char* first = String::FindChar(keyId, '\\', String::kNoLimit);
  if (first == nullptr) return false;
  const char* second = String::FindChar(first + 1, '\\', String::kNoLimit);
  if (second == nullptr) return false;
  // "Local Machine\App\Sub\Name" gives "Local Machine\App", without the second backslash.
  fileKey->assign(keyId, static_cast<size_t>(second - keyId));
  return true;
}

bool PrefsPath(const char* rootFolder, const char* firstComponent, char* out, u32 size) {
  const i32 length = String::Format(out, size, "%s/com.quorvane.%s.prefs", rootFolder, firstComponent);
  return length >= 0 && static_cast<u32>(length) < size;
}

// The root indexes the arrays unchecked and must be below kRootCount.
const char* RootFolder(u32 root) {
  Registry& registry = TheRegistry();
  if (!registry.foldersFound[root]) {
    constexpr int noErr = 0;
    char* folder = registry.folders[root];
    const int err = VRegPlatform::FindRootFolder(root, folder, sizeof registry.folders[root]) ? noErr : -1;
    QUORVANE_ASSERT(err == noErr);
    registry.foldersFound[root] = true;
  }
  return registry.folders[root];
}

}  // namespace VReg

bool VRegSaveValue(const char* keyName, const char* valueName, u32 flags, u32 number) {
  return VReg::Store(keyName, valueName, flags, VReg::kTypeInteger, number, nullptr, 0);
}

bool VRegSaveString(const char* keyName, const char* valueName, u32 flags, const char* string) {
  QUORVANE_ASSERT(string);
  // The terminator is stored too, so even an empty string has a block of one byte and
  // VRegLoadString has something to copy.
  return VReg::Store(keyName, valueName, flags, VReg::kTypeString, 0, string, String::Length(string) + 1);
}

bool VRegSaveData(const char* keyName, const char* valueName, u32 flags, const void* data, u32 size) {
  // Null data is saved as an empty binary value, whatever the size says.
  return VReg::Store(keyName, valueName, flags, VReg::kTypeBinary, 0, data, data != nullptr ? size : 0);
}

bool VRegLoadString(const char* keyname, const char* valuename, u32 flags, char* buffer, u32 buffersize) {
  QUORVANE_ASSERT(keyname);
  QUORVANE_ASSERT(valuename);
  QUORVANE_ASSERT(buffer);
  QUORVANE_ASSERT(buffersize);
  VReg::Location where;
  if (!VReg::Locate(keyname, valuename, flags, &where)) return false;
  const VReg::Value* value = VReg::Find(where, false);
  if (value == nullptr || value->type != VReg::kTypeString) return false;
  String::Copy(buffer, reinterpret_cast<const char*>(value->block), buffersize);
  return true;
}

bool VRegLoadData(const char* keyname, const char* valuename, u32 flags, void* buffer, u32 bufferSize,
                  u32* outSize) {
  QUORVANE_ASSERT(keyname);
  QUORVANE_ASSERT(valuename);
  VReg::Location where;
  if (!VReg::Locate(keyname, valuename, flags, &where)) return false;
  const VReg::Value* value = VReg::Find(where, false);
  if (value == nullptr || value->type != VReg::kTypeBinary) return false;
  u32 reported = value->size;
  if (buffer != nullptr && bufferSize != 0) {
    // With 10 bytes stored, a 4-byte buffer receives and reports 4, while a null buffer reports
    // 10.
    reported = value->size < bufferSize ? value->size : bufferSize;
    // An empty value has a null block, so nothing is copied from it.
    if (reported > 0) Memory::Copy(buffer, value->block, reported);
  }
  if (outSize != nullptr) *outSize = reported;
  return true;
}

bool VRegDeleteValue(const char* keyname, const char* valuename, u32 flags) {
  QUORVANE_ASSERT(keyname);
  QUORVANE_ASSERT(valuename);
  VReg::Location where;
  if (!VReg::Locate(keyname, valuename, flags, &where)) return false;
  VReg::Value* value = VReg::Find(where, false);
  // The entry stays in the map as a deletion mark. If it were erased, a file losing its last value
  // would get no slot in the flush and would keep the old record on disk.
  if (value != nullptr) VReg::FreeValue(value);
  return true;
}

void VRegCompatFlush() {
  VReg::Registry& registry = VReg::TheRegistry();
  // One slot for each file key that has an entry. A file that was read but gave no entries gets
  // none and is not touched.
  std::map<SharedString, VReg::PendingFile, CStringLessI> pending;
  for (const auto& [key, value] : registry.values) {
    const char* keyId = key.Text();
    const u32 root = VReg::RootOfKeyId(keyId);
    std::string fileKey;
    if (root == VReg::kRootCount || !VReg::FileKeyOf(keyId, &fileKey)) continue;
    auto slot = pending.find(SharedString(fileKey.c_str()));
    if (slot == pending.end()) {
      VReg::PendingFile file;
      file.root = root;
      // Drops the root name and its backslash: "Current User\App" loses 13 characters and leaves
      // "App".
      file.firstComponent = fileKey.substr(String::Length(VReg::RootName(root)) + 1);
      slot = pending.emplace(SharedString(SharedString::kCopy, fileKey.c_str()), std::move(file)).first;
    }
    // Skipped only after the slot exists, so that a file with nothing but deleted values is still
    // handled below.
    if (value.type == VReg::kTypeDeleted) continue;
    VReg::AppendRecord(keyId, value, &slot->second.text);
    slot->second.hasRecords = true;
  }

  for (const auto& [fileKey, file] : pending) {
    const char* folder = VReg::RootFolder(file.root);
    char path[Path::kMaxPath];
    if (!VReg::PrefsPath(folder, file.firstComponent.c_str(), path, sizeof path)) continue;
    auto read = registry.files.find(fileKey);
    if (read != registry.files.end()) {
      if (read->second.unreadable) {
        Log::PrintToStderr(
            FormatBuffer<Path::kMaxPath + 96>("VRegCompatFlush: %s could not be read; it is left as it was\n", path));
        continue;
      }
      // Uses the spelling found on disk when the file was read, not the one built from the key.
      String::Copy(path, read->second.path.c_str(), sizeof path);
    }
    // A file that is only to be removed needs no folder, so none is created for it.
    if (file.hasRecords && !VRegPlatform::MakeFolders(folder)) {
      Log::PrintToStderr(FormatBuffer<Path::kMaxPath + 96>("VRegCompatFlush: cannot create the folder %s\n", folder));
      continue;
    }
    VReg::WritePrefsFile(path, file.text, file.hasRecords);
  }
  // Values and file records go together, so the next access reads its file again. Clearing only
  // the values would make Find take the files as read and miss what they hold.
  registry.Clear();
}
