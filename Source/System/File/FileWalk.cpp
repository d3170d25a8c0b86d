// Walks built on ProcessDirFast; they know no file system, only the layer stack.
#include <string>
#include <vector>

#include "System/File/FileStack.h"
#include "System/Log/Log.h"
#include "System/String/FormatBuffer.h"

namespace File {

namespace {

constexpr u32 kCanonicalKeySize = 1024;
// Room for a listed path and a name in the line about a name left out.
constexpr u32 kSkipLineSize = 1536;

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
  // The queues hold paths, where '\' separates: a name holding one would name something
  // else, so it is left out.
  if (!NameFitsPath(entry->name)) {
    Log::PrintToStderr(FormatBuffer<kSkipLineSize>("ListDirectory - left out %s%s: a name with '\\' cannot be a path\n",
                                                   listing->second->c_str(), entry->name));
    return true;
  }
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

bool SendAboutEntry(FileOp op, File* folder, const std::string& name) {
  FileRequest request{};
  request.op = op;
  request.file = folder;
  request.path = name.c_str();
  return FileStack::Send(&request);
}

File* OpenFolderIn(File* folder, const std::string& name) {
  FileRequest request{};
  request.op = kOpOpen;
  request.file = folder;
  request.path = name.c_str();
  request.mode = kWalkFolderMode;
  return FileStack::Send(&request) ? request.file : nullptr;
}

// Removes what lies inside the open folder, each entry by its name within it. Links are
// listed as files, so a link is removed and its target never entered. Every entry is
// tried even after a failure.
bool RemoveContents(File* folder) {
  TreeEntries entries;
  FileRequest listing{};
  listing.op = kOpProcessDirFast;
  listing.file = folder;
  listing.context = &entries;
  listing.callback = CollectTreeEntry;
  listing.mode = 1;  // links as files
  if (!FileStack::Send(&listing)) return false;
  bool ok = true;
  for (const std::string& name : entries.files) {
    if (!SendAboutEntry(kOpDelete, folder, name)) ok = false;
  }
  for (const std::string& name : entries.directories) {
    File* sub = OpenFolderIn(folder, name);
    if (sub == nullptr) {
      // No folder any more (a link may have taken its place): it goes as what it is now.
      if (!SendAboutEntry(kOpDelete, folder, name)) ok = false;
      continue;
    }
    const bool emptied = RemoveContents(sub);
    Close(sub);
    if (!emptied || !SendAboutEntry(kOpRemoveDirectory, folder, name)) ok = false;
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
  File* root = nullptr;
  if (path == nullptr || !Open(path, kWalkFolderMode, &root)) return false;
  const bool emptied = RemoveContents(root);
  Close(root);
  return emptied && RemoveDirectory(path);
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
