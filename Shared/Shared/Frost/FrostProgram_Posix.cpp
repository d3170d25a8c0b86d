// Marking an unpacked program executable, with the system's permission bits.
#include <sys/stat.h>

#include <string>

#include "Shared/Frost/Frost.h"
#include "System/Path/Path.h"
#include "System/Process/BundleInfo.h"
#include "System/String/String.h"

namespace Frost {

namespace {

constexpr char kBundleExecutableKey[] = "CFBundleExecutable";
constexpr char kBundleProgramFolder[] = "/Contents/MacOS/";
constexpr mode_t kReadBits = S_IRUSR | S_IRGRP | S_IROTH;
// From a read bit to the execute bit of the same class.
constexpr int kReadToExecuteShift = 2;

// The program that starting the bundle runs, or "" when its Info.plist names none that
// lies inside it.
std::string BundleProgram(const std::string& bundle) {
  char executable[Path::kMaxPath];
  if (!BundleInfo(bundle.c_str()).GetString(kBundleExecutableKey, executable, sizeof executable) ||
      executable[0] == '\0' || String::FindChar(executable, '/', String::kNoLimit) != nullptr ||
      String::Equal(executable, ".") || String::Equal(executable, ".."))
    return "";
  return bundle + kBundleProgramFolder + executable;
}

bool MarkExecutable(const std::string& program) {
  struct stat info;
  if (lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const mode_t mode = info.st_mode & 07777;
  const mode_t wanted = mode | ((mode & kReadBits) >> kReadToExecuteShift);
  return wanted == mode || chmod(program.c_str(), wanted) == 0;
}

}  // namespace

bool MakeProgramExecutable(const char* path) {
  if (path == nullptr || path[0] == '\0' || String::Length(path) >= Path::kMaxPath) return false;
  char posix[Path::kMaxPath];
  Path::ToPosix(path, posix, sizeof posix);
  std::string program = posix;
  while (program.size() > 1 && program.back() == '/') program.pop_back();
  struct stat info;
  if (lstat(program.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) {
    if (!Path::HasBundleExtension(program.c_str(), static_cast<u32>(program.size()))) return false;
    program = BundleProgram(program);
    if (program.empty()) return false;
  }
  return MarkExecutable(program);
}

}  // namespace Frost
