// Walks built on ProcessDirFast; they know no file system, only the layer stack.
#include <string>
#include <vector>

#include "System/File/FileStack.h"

namespace File {

namespace {

constexpr u32 kCanonicalKeySize = 1024;

struct ForEachContext {
  void* userContext;
  ListCallback callback;
  std::vector<std::string> directories;
};

bool ForEachEntry(const ListEntry* entry) {
  auto* walk = static_cast<ForEachContext*>(entry->context);
  if (entry->isDirectory) {
    walk->directories.emplace_back(entry->name);
    return true;
  }
  ListEntry user = *entry;
  user.context = walk->userContext;
  return walk->callback(&user);
}

bool ListEntryIntoQueues(const ListEntry* entry) {
  auto* listing = static_cast<std::pair<DirectoryQueues*, const std::string*>*>(entry->context);
  std::string full = *listing->second + entry->name;
  (entry->isDirectory ? listing->first->directories : listing->first->files).push_back(std::move(full));
  return true;
}

struct TreeEntries {
  std::vector<std::string> files;
  std::vector<std::string> directories;
};

bool CollectTreeEntry(const ListEntry* entry) {
  auto* entries = static_cast<TreeEntries*>(entry->context);
  (entry->isDirectory ? entries->directories : entries->files).emplace_back(entry->name);
  return true;
}

char SeparatorStyle(const char* path) {
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') return *p;
  return '/';
}

bool IsRealDirectory(const char* path) {
  FileRequest request{};
  request.op = kOpGetFileType;
  request.path = path;
  request.mode = kTypeNoFollow;
  return FileStack::Send(&request) && request.offset == kTypeDirectory;
}

// Removes what lies inside directory (which ends with a separator). Links are listed as
// files, so a link is removed and its target is never entered. Every entry is tried
// even after a failure.
bool RemoveContents(const std::string& directory) {
  TreeEntries entries;
  if (!ProcessDirFast(directory.c_str(), &entries, CollectTreeEntry, true)) return false;
  bool ok = true;
  for (const std::string& name : entries.files) {
    if (!Delete((directory + name).c_str())) ok = false;
  }
  for (const std::string& name : entries.directories) {
    const std::string sub = directory + name + "/";
    if (!RemoveContents(sub) || !RemoveDirectory(sub.c_str())) ok = false;
  }
  return ok;
}

}  // namespace

bool ForEachFile(const char* path, void* context, ListCallback callback, bool linkFlag) {
  if (callback == nullptr) return false;
  ForEachContext walk{context, callback, {}};
  if (!ProcessDirFast(path, &walk, ForEachEntry, linkFlag)) return false;
  std::string directory = path;
  for (char& c : directory)
    if (c == '\\') c = '/';
  for (const std::string& name : walk.directories) {
    ListEntry entry{directory.c_str(), name.c_str(), context, 1};
    if (!callback(&entry)) return false;
  }
  return true;
}

bool ListDirectory(DirectoryQueues* container, const std::string* path) {
  if (container == nullptr || path == nullptr) return false;
  std::pair<DirectoryQueues*, const std::string*> listing{container, path};
  return ProcessDirFast(path->c_str(), &listing, ListEntryIntoQueues, true);
}

bool RemoveDirectoryTree(const char* path, u8 /*flag*/) {
  if (path == nullptr || !IsRealDirectory(path)) return false;
  std::string directory = path;
  const char style = SeparatorStyle(path);
  if (directory.empty() || (directory.back() != '/' && directory.back() != '\\')) directory += style;
  if (!RemoveContents(directory)) return false;
  return RemoveDirectory(directory.c_str());
}

std::string GetCanonicalKey(const char* path) {
  char absolute[kCanonicalKeySize];
  FileRequest request{};
  request.op = kOpMakeAbsolutePath;
  request.path = path;
  request.text = absolute;
  request.textSize = sizeof absolute;
  if (!FileStack::Send(&request)) return std::string();
  std::string key = absolute;
  for (char& c : key) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace File
