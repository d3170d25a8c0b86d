// Enumerators list the names below a sub path of an archive: a packed archive from its
// name set, a folder archive from the disk. Names come back relative to the listed path,
// with '\' separators.
#pragma once

#include <string>

#include "Packages/Vorkel/VFile.h"

class Archive;

class ArchiveEnumerator {
 public:
  // Takes over one reference to the archive.
  ArchiveEnumerator(Archive* archive, u32 flags, std::string prefix);
  virtual ~ArchiveEnumerator();
  ArchiveEnumerator(const ArchiveEnumerator&) = delete;
  ArchiveEnumerator& operator=(const ArchiveEnumerator&) = delete;

  virtual bool Prepare() = 0;
  // One VFILE_ENTRY_* result; the name goes into the buffer, cut to size - 1 characters.
  virtual u32 Next(char* buffer, u32 size) = 0;

 protected:
  // The part of path beyond the prefix into the buffer, '/' as '\' (nothing for a null
  // buffer or size 0).
  void CopyBeyondPrefix(const std::string& path, char* buffer, u32 size) const;

  Archive* archive_;
  u32 flags_;
  std::string prefix_;  // '\' separators, a trailing '\' when not empty
};

using VFileEnumerator = ArchiveEnumerator*;

// subPath may be null. Fails for an unknown handle, for flags without VFILE_ENUM_FILES
// and VFILE_ENUM_DIRECTORIES, and when the listed place cannot be read.
bool VFileOpenArchiveEnumerator(VFileArchiveHandle archive, const char* subPath, u32 flags,
                                VFileEnumerator* enumerator);
u32 VFileReadArchiveEnumerator(VFileEnumerator enumerator, char* buffer, u32 size);
// Accepts null.
bool VFileCloseArchiveEnumerator(VFileEnumerator enumerator);
