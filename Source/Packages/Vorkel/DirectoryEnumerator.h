// Lists a folder archive from the disk: the entries of the listed folder, and with
// VFILE_ENUM_RECURSIVE those of its folders, taken in byte order of their paths.
#pragma once

#include "Packages/Vorkel/ArchiveEnumerator.h"
#include "System/File/File.h"

class DirectoryEnumerator : public ArchiveEnumerator {
 public:
  DirectoryEnumerator(Archive* archive, u32 flags, std::string prefix)
      : ArchiveEnumerator(archive, flags, std::move(prefix)) {}

  bool Prepare() override;
  u32 Next(char* buffer, u32 size) override;

 private:
  // Gives VFILE_ENTRY_NAME_TOO_LONG (and ends the listing) or the result, copying the path.
  u32 Report(const std::string& path, u32 result, char* buffer, u32 size);

  File::DirectoryQueues queues_;
};
