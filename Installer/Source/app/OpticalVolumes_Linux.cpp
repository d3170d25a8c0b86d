// Optical volumes on Linux: the mount table says what is mounted where and from which
// device, the device-label folder gives each device's label, and a drive ejects its disc
// through the CD-ROM ioctl once the disc is unmounted.
#include <dirent.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>

#include "app/MountTable.h"
#include "app/OpticalVolumes.h"
#include "app/OpticalVolumesTesting.h"
#include "base/InstallerStrings.h"
#include "System/Path/Path.h"

namespace {

constexpr const char* kMountInfoPath = "/proc/self/mountinfo";
constexpr const char* kLabelFolder = "/dev/disk/by-label";
constexpr const char* kOpticalFileSystems[] = {"iso9660", "udf"};
constexpr const char* kWholeFileSystem = "/";

struct MountTableSource {
  std::string mountInfo;
  std::string labelFolder;
};
// Set only by tests, before they search.
std::optional<MountTableSource> testSource;

std::string ReadMountInfo() {
  const int fd = open(kMountInfoPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char chunk[4096];
  ssize_t count;
  while ((count = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(count));
  close(fd);
  return text;
}

// The file a path names once every link is followed; the path itself when it names nothing.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// Device (resolved) -> label, from the links of the label folder.
std::map<std::string, std::string> ReadLabels(const std::string& folder) {
  std::map<std::string, std::string> labels;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return labels;
  while (const struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    labels.emplace(Resolved(folder + "/" + name), DecodeDeviceLabel(name));
  }
  closedir(dir);
  return labels;
}

bool IsOpticalFileSystem(const std::string& type) {
  for (const char* optical : kOpticalFileSystems)
    if (type == optical) return true;
  return false;
}

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

void Eject(const OpticalVolume& volume) {
  // The drive keeps its door locked while the disc is mounted.
  umount2(volume.root.c_str(), UMOUNT_NOFOLLOW);
  const int fd = open(volume.device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  ioctl(fd, CDROMEJECT, 0);
  close(fd);
}

}  // namespace

void SetMountTableForTesting(const std::string& mountInfo, const std::string& labelFolder) {
  testSource = MountTableSource{mountInfo, labelFolder};
}

void ClearMountTableForTesting() { testSource.reset(); }

std::vector<OpticalVolume> ListOpticalVolumes() {
  const std::string mountInfo = testSource ? testSource->mountInfo : ReadMountInfo();
  const std::string labelFolder = testSource ? testSource->labelFolder : kLabelFolder;
  std::vector<OpticalVolume> volumes;
  std::map<std::string, std::string> labels;
  bool labelsRead = false;
  for (const MountEntry& mount : ParseMountInfo(mountInfo)) {
    if (!IsOpticalFileSystem(mount.fileSystem) || mount.root != kWholeFileSystem) continue;
    if (!labelsRead) {
      labels = ReadLabels(labelFolder);
      labelsRead = true;
    }
    const auto label = labels.find(Resolved(mount.source));
    OpticalVolume volume;
    volume.root = WithTrailingSlash(mount.mountPoint);
    volume.name = label != labels.end() ? label->second : Path::GetFileName(mount.mountPoint.c_str());
    volume.device = mount.source;
    volumes.push_back(volume);
  }
  return volumes;
}

bool EjectOpticalVolume(const char* root) {
  const std::string wanted = WithTrailingSlash(ToPosixPath(root != nullptr ? root : ""));
  for (const OpticalVolume& volume : ListOpticalVolumes()) {
    if (volume.root != wanted) continue;
    Eject(volume);
    return true;
  }
  return false;
}

void EjectOpticalVolumes() {
  for (const OpticalVolume& volume : ListOpticalVolumes()) Eject(volume);
}
