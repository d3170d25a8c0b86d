// The parts of the store that need the system itself: an exclusive private folder, and
// the identity of files behind their paths.
#include <sys/stat.h>

#include <cstdlib>

#include "app/ReplacementStore.h"

namespace {

// Its name is no version, so the store's walk passes it by.
constexpr char kStagingTemplate[] = "/.incoming-XXXXXX";

}  // namespace

ReplacementStaging::ReplacementStaging(const std::string& storeFolder) : store_(storeFolder) {
  if (storeFolder.empty()) return;
  std::string name = storeFolder + kStagingTemplate;
  // mkdtemp makes the folder exclusively, readable and writable by the user alone.
  if (mkdtemp(name.data()) != nullptr) folder_ = name;
}

bool MayBeSameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return true;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
