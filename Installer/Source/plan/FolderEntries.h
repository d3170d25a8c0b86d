// A folder's entries as one listing of the disk gave them, found by name without case.
// The conflict manager reads each existing folder once, so that telling what is on disk
// for thousands of planned paths costs one listing per folder, not a search of the folder
// per path.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "System/Types.h"

class FolderEntries {
 public:
  struct Entry {
    std::string name;     // as the disk spells it
    bool isFolder;        // a real folder; links are listed as files
    bool leadsToFolder;   // a link to a folder
  };

  // Lists the folder at path: every entry, links as files, and which links lead to a
  // folder. False when it cannot be read; the entries are empty then.
  bool Read(const char* path);
  // The entry spelled exactly so, else the one entry whose name folds to it; null when
  // there is none, or when several differ only in case and none is spelled so.
  const Entry* Find(const std::string& name) const;
  const std::vector<Entry>& List() const { return entries_; }
  // Whether the last Read could list the folder.
  bool Readable() const { return readable_; }

 private:
  static constexpr i32 kSeveral = -1;

  bool readable_ = false;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, i32> exact_;
  std::unordered_map<std::string, i32> folded_;  // kSeveral when two names fold alike
};
