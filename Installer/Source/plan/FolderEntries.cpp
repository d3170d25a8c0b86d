/*
 * Reads a folder into a list and two name indexes, then answers lookups from memory. Read lists
 * the folder twice, first with links as themselves and then by their targets, and compares the two
 * to mark links that lead to folders. Find tries the exact index before the folded one.
 */
#include "plan/FolderEntries.h"

#include "System/File/File.h"

namespace {

std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

bool AddEntry(const File::ListEntry* entry) {
  auto* list = static_cast<std::vector<FolderEntries::Entry>*>(entry->context);
  list->push_back({entry->name, entry->isDirectory != 0, false});
  return true;
}

// Listed by their targets, the folders include the links that lead to one.
bool AddFolderName(const File::ListEntry* entry) {
  if (entry->isDirectory) static_cast<std::unordered_map<std::string, bool>*>(entry->context)->emplace(entry->name, true);
  return true;
}

}  // namespace

bool FolderEntries::Read(const char* path) {
  // Everything from an earlier Read goes first, which also ends the life of pointers that Find
  // returned.
  entries_.clear();
  exact_.clear();
  folded_.clear();
  readable_ = File::ProcessDirFast(path, &entries_, AddEntry, true);
  if (!readable_) {
    // Entries gathered before the listing failed are dropped, so a partial list is never seen.
    entries_.clear();
    return false;
  }
  std::unordered_map<std::string, bool> folders;
  File::ProcessDirFast(path, &folders, AddFolderName, false);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const i32 index = static_cast<i32>(i);
    // A name that is a file in the first listing but a folder in the second must be a link to a
    // folder.
    entries_[i].leadsToFolder = !entries_[i].isFolder && folders.count(entries_[i].name) != 0;
    exact_.emplace(entries_[i].name, index);
    // "Readme" and "README" share the slot "readme", which becomes kSeveral; each is still found
    // by its exact spelling.
    const auto [slot, added] = folded_.emplace(Folded(entries_[i].name), index);
    if (!added) slot->second = kSeveral;
  }
  return true;
}

const FolderEntries::Entry* FolderEntries::Find(const std::string& name) const {
  if (const auto exact = exact_.find(name); exact != exact_.end()) return &entries_[exact->second];
  const auto folded = folded_.find(Folded(name));
  if (folded == folded_.end() || folded->second == kSeveral) return nullptr;
  return &entries_[folded->second];
}
