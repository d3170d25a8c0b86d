// Where the special folders are on Linux (XDG base directories) and how the running
// application is found (/proc/self/exe and the bundle layout).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "System/Memory/Buffers.h"
#include "System/Path/Path.h"
#include "System/String/String.h"
#include "System/Time/Random.h"

namespace Path {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;

// A folder that only its owner may change: a real folder (not a link), ours, and not
// writable by group or others. Anything else could be swapped under us.
bool IsPrivateFolder(const char* path) {
  struct stat info;
  if (lstat(path, &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool MakePrivateFolder(const char* path) {
  if (mkdir(path, kPrivateFolderMode) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(path);
}

// mkdir -p with the user's own mode for every folder it has to create.
bool MakeFolders(char* path) {
  for (char* p = path + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    const bool made = mkdir(path, kPrivateFolderMode) == 0 || errno == EEXIST;
    *p = '/';
    if (!made) return false;
  }
  if (mkdir(path, kPrivateFolderMode) != 0 && errno != EEXIST) return false;
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool CopyOut(const char* path, char* buffer, u32 size) {
  if (String::Length(path) >= size) return false;  // a cut path would name another folder
  String::Copy(buffer, path, size);
  return true;
}

const char* HomeFolder() {
  const char* home = getenv("HOME");
  return home != nullptr && home[0] == '/' ? home : nullptr;
}

}  // namespace

bool GetApplicationPath(char* buffer, i32 size) {
  if (buffer == nullptr || size < 1) return false;
  char executable[kMaxPath];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof executable)) return false;
  executable[length] = '\0';
  const u32 bundle = GetBundleLength(executable);
  if (bundle != 0) executable[bundle] = '\0';
  return CopyOut(executable, buffer, static_cast<u32>(size));
}

bool GetApplicationDirectory(char* buffer, u32 size) {
  if (buffer == nullptr || size < 1) return false;
  StackBuffer<char, kMaxPath> application(size);
  if (!GetApplicationPath(application.Data(), static_cast<i32>(size))) return false;
  Split(application.Data(), buffer, static_cast<i32>(size), nullptr, 0);
  return true;
}

bool GetSharedUserDataFolder(char* buffer, u32 size) {
  if (buffer == nullptr || size < kMaxPath) return false;
  char folder[kMaxPath];
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    if (String::Copy(folder, xdg, sizeof folder) != String::Length(xdg)) return false;
  } else {
    const char* home = HomeFolder();
    if (home == nullptr) return false;
    if (String::Format(folder, sizeof folder, "%s/.local/share", home) >= static_cast<i32>(sizeof folder))
      return false;
  }
  return MakeFolders(folder) && CopyOut(folder, buffer, size);
}

bool GetTemporaryItemsFolder(char* buffer, u32 size) {
  if (buffer == nullptr || size < kMaxPath) return false;
  char folder[kMaxPath];
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    if (String::Copy(folder, runtime, sizeof folder) != String::Length(runtime)) return false;
    if (!IsPrivateFolder(folder)) return false;
  } else {
    const char* tmp = getenv("TMPDIR");
    if (tmp == nullptr || tmp[0] != '/') tmp = "/tmp";
    if (String::Format(folder, sizeof folder, "%s/quorvane-%u", tmp, static_cast<unsigned>(geteuid())) >=
        static_cast<i32>(sizeof folder))
      return false;
    if (!MakePrivateFolder(folder)) return false;
  }
  return CopyOut(folder, buffer, size);
}

bool CreateTempDirectory(const char* prefix, char* out, i32 outSize) {
  char root[kMaxPath];
  if (!GetTemporaryItemsFolder(root, sizeof root)) return false;
  char parent[kMaxPath];
  if (String::Format(parent, sizeof parent, "%s/Quorvane", root) >= static_cast<i32>(sizeof parent)) return false;
  if (!MakePrivateFolder(parent)) return false;

  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char name[kMaxPath];
    if (String::Format(name, sizeof name, "%s/%s_%08X", parent, prefix != nullptr ? prefix : "Temp",
                       Random::Next()) >= static_cast<i32>(sizeof name))
      return false;
    // Exclusive: an existing folder of that name, whoever made it, is never reused.
    if (mkdir(name, kPrivateFolderMode) != 0) continue;
    if (out != nullptr && outSize > 0) String::Copy(out, name, static_cast<u32>(outSize));
    return true;
  }
  return false;
}

}  // namespace Path
