// An archive is made or changed under a working name in its folder, and the working
// file takes the archive's name only once it is complete and on the disk. A kill, a
// power cut or a full disk then leaves the archive as it was (or, for a new archive,
// nothing under its name): the library zeroes an archive's magic at the first change
// and writes new data over its old tables until the write-back.
#pragma once

#include <string>

#include "Packages/IOUnit/IOUnit.h"

namespace VrkTool {

class WorkingCopy {
 public:
  explicit WorkingCopy(std::string target) : target_(std::move(target)) {}
  // Removes the working file unless it was committed.
  ~WorkingCopy();
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;

  // A new, empty working file for a new archive, opened for reading and writing; null
  // with the reason.
  IOUnit* CreateEmpty(std::string* error);
  // A working file that is a copy of the archive, to be changed in its place.
  bool CopyTarget(std::string* error);

  const std::string& Path() const { return path_; }
  const std::string& Target() const { return target_; }

  // Puts the working file in the archive's place in one step. Call it only after the
  // archive was written back and flushed, and closed.
  bool Commit(std::string* error);

 private:
  // A name beside the target that nothing has yet; false when none could be found.
  bool PickName();

  std::string target_;
  std::string path_;
  bool committed_ = false;
};

}  // namespace VrkTool
