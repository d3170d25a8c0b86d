// The Finder information lives in an extended attribute of the file. File systems without
// extended attributes lose it silently, as copying to such a volume always has.
#include "System/File/FinderInfo.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "System/File/PosixPath.h"

namespace File {

namespace {

constexpr char kFinderInfoAttribute[] = "user.com.apple.FinderInfo";

// The path as the file layer would reach it: slash form, resource-fork sidecar, and when
// a component is missing the one spelling of it that differs only in case.
bool Resolve(const char* path, Posix::PosixPath& resolved, i32* status) {
  if (!resolved.Set(path, Posix::kMaxPath)) {
    *status = path == nullptr ? EINVAL : ENAMETOOLONG;
    return false;
  }
  struct stat st;
  if (stat(resolved.c_str(), &st) == 0) return true;
  const int error = errno;
  if (Posix::IsMissingError(error) && Posix::ResolveCase(resolved) == Posix::CaseLookup::kChanged &&
      stat(resolved.c_str(), &st) == 0) {
    return true;
  }
  *status = error;
  return false;
}

}  // namespace

bool LocateFinderInfoFile(const char* path, std::string* located, i32* status) {
  Posix::PosixPath resolved;
  if (!Resolve(path, resolved, status)) return false;
  located->assign(resolved.c_str(), resolved.Length());
  return true;
}

bool GetFinderInfo(const char* path, u8 info[kFinderInfoSize], i32* status) {
  std::memset(info, 0, kFinderInfoSize);
  Posix::PosixPath resolved;
  if (!Resolve(path, resolved, status)) return false;
  // A shorter attribute keeps zeros after its bytes; a longer one is not in this layout
  // and fails with ERANGE.
  if (getxattr(resolved.c_str(), kFinderInfoAttribute, info, kFinderInfoSize) >= 0) return true;
  if (errno == ENODATA || errno == ENOTSUP) return true;
  *status = errno;
  return false;
}

bool SetFinderInfo(const char* path, const u8 info[kFinderInfoSize], i32* status) {
  Posix::PosixPath resolved;
  if (!Resolve(path, resolved, status)) return false;
  if (setxattr(resolved.c_str(), kFinderInfoAttribute, info, kFinderInfoSize, 0) == 0 || errno == ENOTSUP) return true;
  *status = errno;
  return false;
}

}  // namespace File
