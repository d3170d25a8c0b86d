/*
 * Finds the name of the program a bundle runs by reading its property list into memory and looking
 * up one key. The name is handed back as the file gives it; ResolveTarget does the checks on its
 * form.
 */
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "System/Path/Path.h"
#include "System/Process/ProcessPrivate.h"
#include "System/String/String.h"

namespace Process {

namespace {

// Far above any real Info.plist; a larger file is not one.
constexpr off_t kMaxInfoPlistSize = 1 << 20;

bool ReadWholeFile(const char* path, std::vector<char>* out) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxInfoPlistSize;
  if (ok) {
    out->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    // One read may deliver only part of the file, so the loop goes on from done; an end of file
    // before the expected size is a failure.
    while (ok && done < out->size()) {
      const ssize_t got = read(fd, out->data() + done, out->size() - done);
      if (got > 0)
        done += static_cast<size_t>(got);
      else
        ok = false;
    }
  }
  close(fd);
  return ok;
}

}  // namespace

bool ReadBundleExecutable(const char* bundle, char* out, u32 size) {
  char infoPath[Path::kMaxPath];
  if (String::Format(infoPath, sizeof infoPath, "%s/Contents/Info.plist", bundle) >= static_cast<i32>(sizeof infoPath))
    return false;
  std::vector<char> bytes;
  // An empty file reads successfully, so it is turned away here.
  if (!ReadWholeFile(infoPath, &bytes) || bytes.empty()) return false;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (root == nullptr) return false;
  bool found = false;
  if (plist_get_node_type(root) == PLIST_DICT) {
    plist_t item = plist_dict_get_item(root, "CFBundleExecutable");
    if (item != nullptr && plist_get_node_type(item) == PLIST_STRING) {
      uint64_t length = 0;
      const char* name = plist_get_string_ptr(item, &length);
      // The length must be below size to leave room for the terminator: 1024 bytes hold a name of
      // at most 1023.
      found = name != nullptr && length > 0 && length < size;
      // name points into the tree, so it is copied before plist_free.
      if (found) String::Copy(out, name, size);
    }
  }
  plist_free(root);
  return found;
}

}  // namespace Process
