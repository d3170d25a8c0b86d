// A folder of its own for a benchmark's sample files, under $TMPDIR (else /tmp), removed
// with the files in it when the object goes: at exit, for samples made once a run.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class SampleFolder {
 public:
  // The folder's name starts with prefix ("quorvane-xmlbench", say).
  explicit SampleFolder(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~SampleFolder() {
    if (folder_.empty()) return;
    // Listed first, removed after: a folder is not changed while it is being read.
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder_.c_str())) {
      while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(listing);
    }
    for (const std::string& name : names) std::remove(Path(name.c_str()).c_str());
    rmdir(folder_.c_str());
  }
  SampleFolder(const SampleFolder&) = delete;
  SampleFolder& operator=(const SampleFolder&) = delete;

  // False when the folder could not be made.
  bool Valid() const { return !folder_.empty(); }
  std::string Path(const char* name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
};
