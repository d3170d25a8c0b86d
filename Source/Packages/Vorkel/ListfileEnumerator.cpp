/*
 * Lists files, delete markers and directories by walking the archive's name set, one entry per
 * call of Next. Prepare must come first, as it loads the listfile and sets the start position.
 * Directories are worked out from the names, and directories_ remembers those already taken so
 * that none is reported twice.
 */
#include "Packages/Vorkel/ListfileEnumerator.h"

#include "Packages/Vorkel/VrkListfile.h"
#include "Packages/Vorkel/VrkLookup.h"

namespace {

// The path up to its last '\' (exclusive); "" when it has none.
std::string FolderOf(const std::string& path) {
  const size_t separator = path.rfind('\\');
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

}  // namespace

ListfileEnumerator::ListfileEnumerator(Archive* archive, u32 flags, std::string prefix)
    : ArchiveEnumerator(archive, flags, std::move(prefix)) {
  // Stored without the trailing '\' to match what FolderOf returns: prefix "a\b\" gives "a\b".
  // This entry is what stops the walk in TakeNewDirectory.
  directories_.insert(prefix_.empty() ? std::string() : prefix_.substr(0, prefix_.size() - 1));
}

ListfileEnumerator::~ListfileEnumerator() {
  // Without Prepare no listfile was loaded, so there is nothing to give back.
  if (!prepared_) return;
  MutexLock lock(&archive_->mutex);
  Vrk::ReleaseListfile(archive_);
}

bool ListfileEnumerator::Prepare() {
  MutexLock lock(&archive_->mutex);
  listfileComplete_ = Vrk::LoadListfile(archive_);
  position_ = archive_->names.begin();
  prepared_ = true;
  return true;
}

bool ListfileEnumerator::TakeNewDirectory(const std::string& name, std::string* directory) {
  // Climbs from the name's folder until a known one, keeping the last unknown. With "" known,
  // "a\b\c.txt" tries "a\b", then "a", and yields "a"; the next call yields "a\b", the one after
  // it nothing.
  std::string candidate = FolderOf(name);
  bool found = false;
  // The prefix's own folder is in the set and lies above every name, so the walk ends.
  while (directories_.count(candidate) == 0) {
    *directory = candidate;
    found = true;
    candidate = FolderOf(candidate);
  }
  if (found) directories_.insert(*directory);
  return found;
}

u32 ListfileEnumerator::Next(char* buffer, u32 size) {
  for (;;) {
    if (atEnd_ || position_ == archive_->names.end()) {
      return listfileComplete_ ? VFILE_ENTRY_END : VFILE_ENTRY_END_INCOMPLETE;
    }
    const ArchiveName& entry = *position_;
    const std::string& name = entry.name;
    if (!entry.listed || name.compare(0, prefix_.size(), prefix_) != 0) {
      ++position_;
      continue;
    }
    const bool recursive = (flags_ & VFILE_ENUM_RECURSIVE) != 0;

    std::string directory;
    if ((flags_ & VFILE_ENUM_DIRECTORIES) && TakeNewDirectory(name, &directory)) {
      // The comparison leaves room for the closing null: 10 characters beyond the prefix need a
      // buffer of 11.
      if (directory.size() - prefix_.size() >= size) {
        atEnd_ = true;
        return VFILE_ENTRY_NAME_TOO_LONG;
      }
      if (!recursive && directory.find('\\', prefix_.size()) != std::string::npos) {
        // The name lies deeper still than this directory, so a listing that is not recursive can
        // pass over it as well.
        ++position_;
        continue;
      }
      // The same name again next time: its deeper folders, then the name itself.
      CopyBeyondPrefix(directory, buffer, size);
      return VFILE_ENTRY_DIRECTORY;
    }

    if (!(flags_ & (VFILE_ENUM_FILES | VFILE_ENUM_DELETE_MARKERS)) ||
        (!recursive && name.find('\\', prefix_.size()) != std::string::npos)) {
      ++position_;
      continue;
    }
    // Called for its return value, which tells whether the name is a delete marker; the outputs
    // are not needed.
    const u32 found = Vrk::FindFile(archive_->Handle(), name.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    u32 result = VFILE_ENTRY_FILE;
    if (found == VFILE_FOUND_DELETE_MARKER) {
      if (!(flags_ & VFILE_ENUM_DELETE_MARKERS)) {
        ++position_;
        continue;
      }
      result = VFILE_ENTRY_DELETE_MARKER;
    }
    if (name.size() - prefix_.size() >= size) {
      // A name that does not fit ends the listing: the next call reports the end instead of trying
      // the same name again.
      atEnd_ = true;
      return VFILE_ENTRY_NAME_TOO_LONG;
    }
    CopyBeyondPrefix(name, buffer, size);
    ++position_;
    return result;
  }
}
