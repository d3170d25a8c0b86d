// An installed game built on disk for one test: folders, loose files and packed archives
// written by the archive library, in a fresh temporary folder removed afterwards.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Support/TempDir.h"

class GameTree {
 public:
  // A file inside an archive: its name there (backslash form) and its bytes.
  using ArchiveFile = std::pair<std::string, std::string>;

  bool Valid() const { return dir_.Valid(); }
  // Slash form, no trailing separator; relative names use '/'.
  std::string Path(const std::string& relative = "") const;
  // The folder as the patch support takes an install path: internal form, trailing "\".
  std::string InstallPath(const std::string& relative = "") const;

  // Each creates the folders above it.
  bool AddFolder(const std::string& relative) const;
  bool AddFile(const std::string& relative, const std::string& content = "") const;
  bool AddArchive(const std::string& relative, const std::vector<ArchiveFile>& files) const;

 private:
  TempDir dir_;
};
