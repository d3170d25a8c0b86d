// The roots on Linux: "Current User" in the user's configuration folder, the two shared
// roots in the user's data folder. Nothing here is ever made writable by anyone else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "Shared/VRegCompat/VRegCompatPrivate.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace VRegPlatform {

namespace {

constexpr mode_t kUserOnlyFolderMode = 0700;
constexpr mode_t kPermissionBits = 0777;
// The system's own limit on the links of one path.
constexpr u32 kMaxLinkHops = 40;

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

bool FollowLinks(const char* path, char* out, u32 size) {
  std::string current = path;
  for (u32 hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      return String::Copy(out, current.c_str(), size) == current.size();
    char target[Path::kMaxPath];
    const ssize_t length = readlink(current.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return false;
    target[length] = '\0';
    // A relative target is read from the folder that holds the link.
    if (target[0] == '/')
      current = target;
    else
      current = current.substr(0, current.rfind('/') + 1) + target;
  }
  return false;
}

bool KeepMode(const char* original, const char* replacement) {
  struct stat info;
  if (stat(original, &info) != 0) return errno == ENOENT;
  return chmod(replacement, info.st_mode & kPermissionBits) == 0;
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
