// One install of a few dozen objects over two passes that replaces, creates and deletes
// files and folders, replaces a folder by a file and a file by a folder, erases a folder's
// contents, creates a file in one pass and deletes it in the next, and deletes a link to a
// folder outside the install; with the tree before it, the tree it must leave, and a
// picture of any tree for comparing them.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/InstallerStrings.h"
#include "plan/ConflictManager.h"
#include "Support/TempDir.h"
#include "System/File/File.h"

namespace CommitScenario {

// Relative path -> "F:" and the content, "D", or "L:" and the link's target; seen with
// lstat, never through a link.
using Picture = std::map<std::string, std::string>;

inline void Take(const std::string& root, const std::string& relative, Picture& picture) {
  DIR* dir = opendir((root + relative).c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string inside = relative + "/" + name;
    struct stat st;
    if (lstat((root + inside).c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t length = readlink((root + inside).c_str(), target, sizeof target);
      picture[inside] = "L:" + std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      picture[inside] = "D";
      Take(root, inside, picture);
    } else {
      picture[inside] = "F:" + TestFiles::Read(root + inside);
    }
  }
  closedir(dir);
}

inline Picture Snapshot(const std::string& root) {
  Picture picture;
  Take(root, "", picture);
  return picture;
}

struct Write {
  u32 pass;
  const char* name;
  const char* content;
};

// What the passes write, in the order the operations would.
inline const std::vector<Write>& Writes() {
  static const std::vector<Write> writes = {
      {1, "replace.txt", "new replace 1"},
      {1, "Data/a.vrk", "new a, longer than the old one"},
      {1, "Data/Sub/s.txt", "new s"},
      {1, "FolderToFile", "new file where a folder was"},
      {1, "FileToFolder/inner.txt", "new inner"},
      {1, "Replaced/new.txt", "new r"},
      {1, "New/n1", "new n1"},
      {1, "New/n2", "new n2"},
      {1, "New/n3", "new n3"},
      {1, "New/Inner/n4", "new n4"},
      {1, "temporary.txt", "gone again in pass 2"},
      {1, "keep2.txt", "new keep2"},
      {2, "replace.txt", "new replace 2"},
      {2, "New/Inner/n5", "new n5"},
  };
  return writes;
}

// The disk before the install: root holds the install, outside what a link leads to.
inline void Build(const TempDir& root, const TempDir& outside) {
  const auto file = [](const std::string& path, const std::string& content) {
    TestFiles::MakeDirectories(path.substr(0, path.rfind('/')));
    TestFiles::Write(path, content);
  };
  file(outside / "linked/o1", "outside 1");
  file(outside / "linked/o2", "outside 2");
  file(root / "keep.txt", "keep");
  file(root / "replace.txt", "old replace");
  file(root / "delete.txt", "old delete");
  file(root / "Data/a.vrk", "old a");
  file(root / "Data/b.vrk", "old b");
  file(root / "Data/c.vrk", "old c");
  file(root / "Data/Sub/s.txt", "old s");
  file(root / "Gone/g1", "old g1");
  file(root / "Gone/g2", "old g2");
  file(root / "Gone/Deep/g3", "old g3");
  symlink((outside / "linked").c_str(), (root / "Gone/ln").c_str());
  file(root / "FolderToFile/f", "old f");
  file(root / "FileToFolder", "old ftf");
  file(root / "Replaced/r1", "old r1");
  file(root / "Replaced/Sub/r2", "old r2");
  symlink((outside / "linked").c_str(), (root / "link").c_str());
  file(root / "keep2.txt.temp", "stale, not ours");
}

// Every declaration of both passes; the worst result.
inline Result Plan(ConflictManager& cm, const TempDir& root) {
  const auto at = [&root](const char* name) { return ToInternalPath(root / name); };
  ConflictResolution replace{ConflictResolution::kReplace, ""};
  Result result;
  const auto keep = [&result](const Result& later) { result.Keep(later); };
  const auto add = [&](u32 pass, const char* name) {
    keep(cm.AddFile(pass, at(name).c_str(), nullptr, &replace, false));
  };
  keep(cm.DeleteFile(1, at("delete.txt").c_str()));
  keep(cm.DeleteFile(1, at("Data/b.vrk").c_str()));
  keep(cm.DeleteFolder(1, at("Gone").c_str()));
  keep(cm.DeleteFolder(1, at("FolderToFile").c_str()));
  keep(cm.DeleteFile(1, at("FileToFolder").c_str()));
  keep(cm.AddFolder(1, at("Replaced").c_str(), nullptr, &replace, false));
  keep(cm.DeleteFolder(1, at("link").c_str()));
  for (const Write& write : Writes()) {
    if (write.pass == 1) add(1, write.name);
  }
  for (const Write& write : Writes()) {
    if (write.pass == 2) add(2, write.name);
  }
  keep(cm.DeleteFile(2, at("temporary.txt").c_str()));
  return result;
}

// Fills every placeholder in two pieces through the file API, as a writer would.
inline bool FillPlaceholders(ConflictManager& cm, const TempDir& root) {
  for (const Write& write : Writes()) {
    const std::string path = cm.GetWorkingPathForPath(write.pass, ToInternalPath(root / write.name).c_str());
    File::File* file = nullptr;
    if (!File::Open(path.c_str(), File::kOpenExisting | File::kOpenWrite, &file)) return false;
    const std::string content = write.content;
    const u32 half = static_cast<u32>(content.size() / 2);
    const bool written = File::WriteBytes(file, content.data(), half) &&
                         File::WriteBytes(file, content.data() + half, static_cast<u32>(content.size()) - half);
    if (!File::Close(file) || !written) return false;
  }
  return true;
}

// The install folder once the install is complete.
inline Picture Installed() {
  return {
      {"/keep.txt", "F:keep"},
      {"/replace.txt", "F:new replace 2"},
      {"/Data", "D"},
      {"/Data/a.vrk", "F:new a, longer than the old one"},
      {"/Data/c.vrk", "F:old c"},
      {"/Data/Sub", "D"},
      {"/Data/Sub/s.txt", "F:new s"},
      {"/FolderToFile", "F:new file where a folder was"},
      {"/FileToFolder", "D"},
      {"/FileToFolder/inner.txt", "F:new inner"},
      {"/Replaced", "D"},
      {"/Replaced/new.txt", "F:new r"},
      {"/New", "D"},
      {"/New/n1", "F:new n1"},
      {"/New/n2", "F:new n2"},
      {"/New/n3", "F:new n3"},
      {"/New/Inner", "D"},
      {"/New/Inner/n4", "F:new n4"},
      {"/New/Inner/n5", "F:new n5"},
      {"/keep2.txt", "F:new keep2"},
      {"/keep2.txt.temp", "F:stale, not ours"},
  };
}

}  // namespace CommitScenario
