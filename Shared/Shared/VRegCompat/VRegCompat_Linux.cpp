// The roots on Linux: "Current User" in the user's configuration folder, the two shared
// roots in the user's data folder. Nothing here is ever made writable by anyone else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Shared/VRegCompat/VRegCompatPrivate.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace VRegPlatform {

namespace {

constexpr mode_t kUserOnlyFolderMode = 0700;

bool FindConfigFolder(char* out, u32 size) {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  // A relative value is to be ignored, as the base-directory rules say.
  if (xdg != nullptr && xdg[0] == '/') return String::Copy(out, xdg, size) == String::Length(xdg);
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] != '/') return false;
  const i32 length = String::Format(out, size, "%s/.config", home);
  return length >= 0 && static_cast<u32>(length) < size;
}

bool MakeOne(const char* path) { return mkdir(path, kUserOnlyFolderMode) == 0 || errno == EEXIST; }

}  // namespace

bool FindRootFolder(u32 root, char* out, u32 size) {
  char base[Path::kMaxPath];
  const char* subfolder = "Quorvane";
  if (root == VReg::kRootCurrentUser) {
    if (!FindConfigFolder(base, sizeof base)) return false;
  } else {
    if (!Path::GetSharedUserDataFolder(base, sizeof base)) return false;
    if (root == VReg::kRootVantorlink) subfolder = "Vantorlink";
  }
  const i32 length = String::Format(out, size, "%s/%s", base, subfolder);
  return length >= 0 && static_cast<u32>(length) < size;
}

bool MakeFolders(const char* path) {
  char folder[Path::kMaxPath];
  if (String::Copy(folder, path, sizeof folder) != String::Length(path) || folder[0] == '\0') return false;
  for (char* p = folder + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    const bool made = MakeOne(folder);
    *p = '/';
    if (!made) return false;
  }
  if (!MakeOne(folder)) return false;
  struct stat info;
  return stat(folder, &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReplaceFile(const char* from, const char* to) {
  if (rename(from, to) != 0) return false;
  // The new name must survive a crash too, not only the new contents.
  char folder[Path::kMaxPath];
  Path::Split(to, folder, sizeof folder, nullptr, 0);
  const int fd = open(folder[0] != '\0' ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return true;
}

}  // namespace VRegPlatform
