#include "app/OpticalVolumes.h"

#include "app/ShellServices.h"
#include "base/InstallerStrings.h"
#include "base/RelativeNames.h"
#include "System/File/File.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The check file is a name on the disc, from the install script. Unlike other names from
// the script, a rooted one is accepted: leading separators mean the disc's root, so they
// are dropped before the check, and a name of separators alone asks for no file at all.
// What is left must not reach beyond the disc.
bool CheckFileName(const char* fileName, std::string* relative) {
  const char* name = fileName;
  while (Path::IsSeparator(*name)) ++name;
  const std::string text = ToPosixPath(name);
  if (!text.empty() && !StaysInsideFolder(text)) return false;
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
