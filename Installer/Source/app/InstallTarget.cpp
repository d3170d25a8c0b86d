#include "app/InstallTarget.h"

#include <vector>

#include "app/PlatformFolders.h"
#include "app/ProductSymbolTable.h"
#include "app/ShellServices.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "System/File/File.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

constexpr const char* kProbeFormat = "%sQuorvane Installer Temporary - %08x";
constexpr const char* kBaseLocationSymbol = "MacOS_BaseInstallLocation";
constexpr const char* kApplicationsFolder = "\\Applications\\";

// The folders that belong to the operating system; an install below any of them would mix
// the game with the system's own files or vanish at the next start. The folders inside
// them that the system leaves to the user (locally installed software, removable media
// mounted by the desktop) are named as exceptions. /var is not among them: some systems
// keep the home folders there.
constexpr const char* kOperatingSystemFolders[] = {
    "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc", "/run", "/sbin", "/sys", "/usr",
};
constexpr const char* kUserFoldersInside[] = {"/usr/local", "/run/media"};

std::string InternalFolder(std::string folder) {
  folder = ToInternalPath(folder);
  return EnsureTrailingChar(folder, '\\');
}

// "/a/./b//c/../d" -> "/a/b/d"; ".." at the root stays at the root.
std::string WithoutDotComponents(const std::string& path) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    start = end + 1;
  }
  std::string normal;
  for (const std::string& component : components) normal += "/" + component;
  return normal.empty() ? "/" : normal;
}

bool LiesIn(const std::string& path, const char* folder) {
  const u32 length = String::Length(folder);
  return path.size() >= length && String::EqualNI(path.c_str(), folder, length) &&
         (path.size() == length || path[length] == '/');
}

}  // namespace

bool InstallerCanCreateFolderIn(const std::string& folder) {
  if (folder.empty()) return false;
  std::string parent = folder;
  if (!Path::IsSeparator(parent.back())) parent += '\\';
  const std::string probe = FormatFull(kProbeFormat, parent.c_str(), Random32());
  if (!File::CreateDirectory(probe.c_str(), false)) return false;
  File::RemoveDirectory(probe.c_str());
  return true;
}

std::string ChooseBaseInstallLocation() {
  // The root of the file system, which the desktop platform offers before the home
  // folder, is never offered: only the system's administrator could write there, and the
  // game would sit among the system's own folders.
  std::vector<std::string> candidates;
  if (gProductSymbols.HasSymbol(kBaseLocationSymbol)) {
    const std::string product = gProductSymbols.Substitute(FormatFull("{%s}", kBaseLocationSymbol).c_str());
    if (!product.empty()) candidates.push_back(InternalFolder(product));
  }
  candidates.push_back(kApplicationsFolder);
  for (const std::string& candidate : candidates)
    if (InstallerCanCreateFolderIn(candidate)) return candidate;
  const std::string home = UserHomeFolder();
  return home.empty() ? "" : InternalFolder(home);
}

std::string InstallerGetBaseInstallLocation() {
  static const std::string gBaseInstallLocation = ChooseBaseInstallLocation();
  return gBaseInstallLocation;
}

bool IsOperatingSystemFolder(const char* path) {
  const std::string normal = WithoutDotComponents(ToPosixPath(path != nullptr ? path : ""));
  if (normal == "/") return true;
  for (const char* user : kUserFoldersInside)
    if (LiesIn(normal, user)) return false;
  for (const char* system : kOperatingSystemFolders)
    if (LiesIn(normal, system)) return true;
  return false;
}
