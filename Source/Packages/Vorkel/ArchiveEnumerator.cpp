/*
 * Opens, steps through and closes a listing of the entries below a prefix. Opening validates the
 * handle, which yields a reference to the archive, and joins the archive's own prefix with the sub
 * path. A view hands the request to its parent; a folder archive gets a DirectoryEnumerator, any
 * other a ListfileEnumerator. The reference then belongs to the enumerator, whose destructor drops
 * it, so a caller must close what it opened.
 */
#include "Packages/Vorkel/ArchiveEnumerator.h"

#include <algorithm>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/DirectoryEnumerator.h"
#include "Packages/Vorkel/ListfileEnumerator.h"
#include "System/Path/Path.h"

namespace {

constexpr u32 kJoinedPathSize = 1024;

// The archive's prefix joined with the sub path, '\' separators and a trailing '\'
// when not empty.
std::string JoinPrefix(const std::string& archivePrefix, const char* subPath) {
  char joined[kJoinedPathSize];
  Path::Join(joined, sizeof joined, archivePrefix.c_str(), subPath);
  std::string prefix = joined;
  for (char& c : prefix) {
    if (c == '/') c = '\\';
  }
  if (!prefix.empty() && prefix.back() != '\\') prefix += '\\';
  return prefix;
}

}  // namespace

ArchiveEnumerator::ArchiveEnumerator(Archive* archive, u32 flags, std::string prefix)
    : archive_(archive), flags_(flags), prefix_(std::move(prefix)) {}

ArchiveEnumerator::~ArchiveEnumerator() { archive_->Release(); }

// The path must begin with prefix_, or at least be as long, because the subtraction is unsigned.
// With a prefix of 6 characters, a path of 11 and a size of 4, three characters and the terminator
// are written.
void ArchiveEnumerator::CopyBeyondPrefix(const std::string& path, char* buffer, u32 size) const {
  if (buffer == nullptr || size == 0) return;
  const size_t length = std::min<size_t>(path.size() - prefix_.size(), size - 1);
  for (size_t i = 0; i < length; ++i) {
    const char c = path[prefix_.size() + i];
    buffer[i] = c == '/' ? '\\' : c;
  }
  buffer[length] = '\0';
}

bool VFileOpenArchiveEnumerator(VFileArchiveHandle handle, const char* subPath, u32 flags,
                                VFileEnumerator* enumerator) {
  if (enumerator != nullptr) *enumerator = nullptr;
  Archive* archive = ArchiveManager::Get().Validate(handle, true);
  if (archive == nullptr) return false;
  const std::string prefix = JoinPrefix(archive->prefix, subPath);

  if (archive->IsView()) {
    // The parent handle is copied out before the release, which may free the view. The joined
    // prefix is passed on as the sub path, so nested views add up their prefixes.
    const VFileArchiveHandle parent = archive->parent;
    archive->Release();
    return VFileOpenArchiveEnumerator(parent, prefix.c_str(), flags, enumerator);
  }
  if ((flags & (VFILE_ENUM_FILES | VFILE_ENUM_DIRECTORIES)) == 0 || enumerator == nullptr) {
    archive->Release();
    VFileError::Push(VFILE_ERROR_INVALID_PARAMETER, "VFileOpenArchiveEnumerator- VFILE_ERROR_INVALID_PARAMETER");
    return false;
  }

  // The enumerator takes over the reference.
  ArchiveEnumerator* opened = nullptr;
  if (archive->IsFolder()) {
    opened = new DirectoryEnumerator(archive, flags, prefix);
  } else {
    opened = new ListfileEnumerator(archive, flags, prefix);
  }
  if (!opened->Prepare()) {
    // Deleting the enumerator also releases the archive, so a Release here would drop the
    // reference twice.
    delete opened;
    return false;
  }
  *enumerator = opened;
  return true;
}

u32 VFileReadArchiveEnumerator(VFileEnumerator enumerator, char* buffer, u32 size) {
  if (enumerator == nullptr) return VFILE_ENTRY_END;
  return enumerator->Next(buffer, size);
}

bool VFileCloseArchiveEnumerator(VFileEnumerator enumerator) {
  // Deleting null does nothing, so closing a null enumerator succeeds as well.
  delete enumerator;
  return true;
}
