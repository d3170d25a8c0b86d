// Folders for a benchmark's own files: a scratch folder under $TMPDIR (else /tmp) that
// goes with everything in it when the object goes, and the two tree operations the
// set-ups need besides.
#pragma once

#include <errno.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>

// Where scratch files go: $TMPDIR, else /tmp.
inline std::string TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr ? tmp : "/tmp";
}

// Removes root and all under it, deepest first. Links are removed, never followed, so a
// link in a tree that is being cleaned up cannot take anything outside it along.
inline void RemoveTree(const std::string& root) {
  nftw(
      root.c_str(),
      [](const char* path, const struct stat*, int, struct FTW*) {
        std::remove(path);
        return 0;
      },
      32, FTW_DEPTH | FTW_PHYS);
}

// Makes the folder and any of its parents that are missing; true when it is there.
inline bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    struct stat info;
    if (mkdir(folder.c_str(), 0777) != 0 &&
        (errno != EEXIST || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

class ScratchFolder {
 public:
  // The folder's name starts with prefix ("quorvane-bench-patch", say).
  explicit ScratchFolder(const char* prefix) {
    std::string pattern = TempRoot() + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~ScratchFolder() {
    if (!folder_.empty()) RemoveTree(folder_);
  }
  // A set-up made by value hands its folder on; only the last holder removes it.
  ScratchFolder(ScratchFolder&& other) noexcept : folder_(std::exchange(other.folder_, std::string())) {}
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ScratchFolder& operator=(ScratchFolder&&) = delete;

  // False when the folder could not be made.
  bool Valid() const { return !folder_.empty(); }
  const std::string& Root() const { return folder_; }
  std::string Path(const std::string& relative) const { return folder_ + "/" + relative; }

 private:
  std::string folder_;
};
