/*
 * Walks a folder on the disk through two queues: Prepare fills them from the prefix folder, and
 * Next empties the files before it takes the next directory, whose own entries then join the
 * queues when the listing is recursive. Prepare has to run before the first Next.
 */
#include "Packages/Vorkel/DirectoryEnumerator.h"

#include <algorithm>

bool DirectoryEnumerator::Prepare() {
  if (File::GetFileType(prefix_.c_str()) != File::kTypeDirectory) return false;
  return File::ListDirectory(&queues_, &prefix_);
}

u32 DirectoryEnumerator::Report(const std::string& path, u32 result, char* buffer, u32 size) {
  // The terminating zero counts too: with size 5, a part of 4 characters passes and one of 5 does
  // not. Emptying both queues makes the next call give VFILE_ENTRY_END.
  if (path.size() - prefix_.size() >= size) {
    queues_.files.clear();
    queues_.directories.clear();
    return VFILE_ENTRY_NAME_TOO_LONG;
  }
  CopyBeyondPrefix(path, buffer, size);
  return result;
}

u32 DirectoryEnumerator::Next(char* buffer, u32 size) {
  for (;;) {
    while (queues_.files.empty()) {
      if (queues_.directories.empty()) return VFILE_ENTRY_END;
      // Taken out before its own entries join the queue, which sorting may reorder.
      const std::string folder = std::move(queues_.directories.front());
      queues_.directories.pop_front();
      if (flags_ & VFILE_ENUM_RECURSIVE) {
        const size_t before = queues_.directories.size();
        const std::string listed = folder + '/';
        File::ListDirectory(&queues_, &listed);
        // With c waiting, a/b found in a sorts before it, so a's folders are listed first.
        if (queues_.directories.size() > before) {
          std::sort(queues_.directories.begin(), queues_.directories.end());
        }
      }
      if (flags_ & VFILE_ENUM_DIRECTORIES) return Report(folder, VFILE_ENTRY_DIRECTORY, buffer, size);
    }
    const std::string file = std::move(queues_.files.front());
    queues_.files.pop_front();
    if (flags_ & VFILE_ENUM_FILES) return Report(file, VFILE_ENTRY_FILE, buffer, size);
  }
}
