// A volume's root is the highest folder above a path that is still on the same device;
// the walk goes up the path as it is named, so a link on the way is a folder like any.
#include <sys/stat.h>

#include "app/PathView.h"
#include "System/File/PosixPath.h"

namespace {

bool DeviceOf(const std::string& path, dev_t* device) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  *device = info.st_dev;
  return true;
}

}  // namespace

bool DescribeExistingFolder(const std::string& folder, FolderChain* chain) {
  Posix::PosixPath spelled;
  if (!spelled.Set(folder.c_str(), Posix::kAnyLength) || spelled.Empty()) return false;
  if (Posix::ResolveCase(spelled) == Posix::CaseLookup::kAmbiguous) return false;
  std::string current = spelled.c_str();
  while (current.size() > 1 && current.back() == '/') current.pop_back();
  dev_t device;
  if (!DeviceOf(current, &device)) return false;

  chain->namesBelowRoot.clear();
  while (current != "/") {
    const size_t separator = current.find_last_of('/');
    if (separator == std::string::npos) break;  // a relative path ends at its first name
    std::string parent = separator == 0 ? std::string("/") : current.substr(0, separator);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    dev_t parentDevice;
    if (!DeviceOf(parent, &parentDevice) || parentDevice != device) break;
    chain->namesBelowRoot.insert(chain->namesBelowRoot.begin(), current.substr(separator + 1));
    current = std::move(parent);
  }
  chain->volumeRoot = std::move(current);
  return true;
}
