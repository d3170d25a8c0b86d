#include "app/OpticalVolumes.h"

#include "app/ShellServices.h"
#include "base/InstallerStrings.h"
#include "System/File/File.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The check file is a name on the disc, from the install script: leading separators mean
// the disc's root, and a ".." component, which could reach beyond the disc, is refused.
bool CheckFileName(const char* fileName, std::string* relative) {
  const char* name = fileName;
  while (Path::IsSeparator(*name)) ++name;
  const std::string text = ToPosixPath(name);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  *relative = text;
  return true;
}

}  // namespace

std::string InstallerFindOpticalVolume(const char* volumeName, const char* fileName) {
  std::string relative;
  if (!IsEmpty(fileName) && !CheckFileName(fileName, &relative)) return "";
  for (const OpticalVolume& volume : ListOpticalVolumes()) {
    if (!IsEmpty(volumeName) && !String::EqualI(volumeName, volume.name.c_str())) continue;
    if (!relative.empty() && !File::IsPlainFile((volume.root + relative).c_str())) continue;
    return ToInternalPath(volume.root);
  }
  return "";
}
