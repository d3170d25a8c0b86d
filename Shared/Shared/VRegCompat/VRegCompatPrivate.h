// What the registry's files share: the roots, the cache, the preference files and the
// platform's folders.
#pragma once

#include <map>
#include <string>

#include "System/String/SharedString.h"
#include "System/Types.h"

namespace VReg {

enum Root : u32 { kRootCurrentUser, kRootLocalMachine, kRootVantorlink, kRootCount };

const char* RootName(u32 root);
u32 RootOfFlags(u32 flags);
// By the first character of a key id (the root names begin with different letters);
// kRootCount when it matches none.
u32 RootOfKeyId(const char* keyId);

// The longest key id a preference file holds; longer record lines are skipped.
constexpr u32 kMaxKeyId = 16384;

enum ValueType : u32 { kTypeDeleted = 0, kTypeInteger = 1, kTypeString = 2, kTypeBinary = 3 };

struct Value {
  u32 type = kTypeDeleted;
  u32 number = 0;        // type 1
  u8* block = nullptr;   // types 2 and 3, owned; a string's ends with its NUL
  u32 size = 0;          // bytes of the block
};

// By key id: "<root name>\<key name>\<value name>".
using Cache = std::map<SharedString, Value, CStringLessI>;

// A preference file this run has read, by its file key ("<root name>\<first key
// component>").
struct PrefsFile {
  std::string path;  // as it is spelt on disk when it was found
  // It exists but could not be read: writing it back would lose what it holds.
  bool unreadable = false;
};
using FileSet = std::map<SharedString, PrefsFile, CStringLessI>;

void FreeValue(Value* value);

// The file key of a key id: up to its second backslash; false when it has none.
bool FileKeyOf(const char* keyId, std::string* fileKey);

// "<root folder>/com.quorvane.<first component>.prefs"; false when it does not fit.
bool PrefsPath(const char* rootFolder, const char* firstComponent, char* out, u32 size);

// Reads the file of fileKey at path into the cache (values already cached stay) and
// records it in files. Only records that belong to this file are taken.
void ReadPrefsFile(const char* fileKey, const char* path, Cache* cache, FileSet* files);

// Replaces the file at path with text, or removes it when it received no record. The
// old file stays whole unless the new one was completely written.
bool WritePrefsFile(const char* path, const std::string& text, bool hasRecords);

// The folder of a root's files, looked up once per run; the lookup failing stops the
// program.
const char* RootFolder(u32 root);

}  // namespace VReg

// The platform's part: where the roots live and the file-system steps that the file
// layer cannot take in the form needed here.
namespace VRegPlatform {

// The folder of a root's files (no trailing separator); false when the user's folders
// cannot be found.
bool FindRootFolder(u32 root, char* out, u32 size);
// Creates the folder and every missing parent for the user alone; an existing folder
// keeps its mode.
bool MakeFolders(const char* path);
// The file that path leads to once every symbolic link is followed: path itself when it
// is no link, and the place a dangling link names. False for a loop of links or a
// target that does not fit.
bool FollowLinks(const char* path, char* out, u32 size);
// Gives the new file the permission bits of the one it is to replace; true without a
// change when there is none yet.
bool KeepMode(const char* original, const char* replacement);
// Renames from over to, replacing to in one step, and makes the rename durable.
bool ReplaceFile(const char* from, const char* to);

}  // namespace VRegPlatform
