/*
 * Builds a throwaway game installation under a temporary folder. Names relative to that folder
 * become full paths through Path, and the Add methods create missing parent folders before they
 * write.
 */
#include "Support/GameTree.h"

#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkWriterTestUtil.h"

namespace {

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

std::string GameTree::Path(const std::string& relative) const {
  return relative.empty() ? dir_.Path() : dir_ / relative;
}

std::string GameTree::InstallPath(const std::string& relative) const {
  std::string path = Path(relative);
  // Every slash is turned, including those of the temporary folder's own path. The check below
  // then adds the closing backslash only where it is missing.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (path.back() != '\\') path += '\\';
  return path;
}

bool GameTree::AddFolder(const std::string& relative) const { return TestFiles::MakeDirectories(Path(relative)); }

bool GameTree::AddFile(const std::string& relative, const std::string& content) const {
  const std::string path = Path(relative);
  return TestFiles::MakeDirectories(FolderOf(path)) && TestFiles::Write(path, content);
}

bool GameTree::AddArchive(const std::string& relative, const std::vector<ArchiveFile>& files) const {
  const std::string path = Path(relative);
  if (!TestFiles::MakeDirectories(FolderOf(path))) return false;
  VFileArchiveHandle archive = VrkWriterTest::CreateOnDisk(path);
  if (archive == nullptr) return false;
  bool written = true;
  for (const ArchiveFile& file : files) {
    const std::vector<u8> bytes(file.second.begin(), file.second.end());
    // WriteFile stands before the && so that later files are still written after one has failed.
    written = VrkWriterTest::WriteFile(archive, file.first.c_str(), bytes, VFILE_BLOCK_COMPRESSED) && written;
  }
  // Closing comes first for the same reason: the archive must be closed even when a write failed.
  return VFileCloseArchive(archive) && written;
}
