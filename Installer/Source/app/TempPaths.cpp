#include "app/TempPaths.h"

#include "app/ShellServices.h"
#include "System/Thread/Mutex.h"

namespace {

// The engine thread may register while the main thread waits; termination takes the list
// on the main thread.
Mutex listMutex;
std::vector<std::string> tempPathsToDelete;

}  // namespace

Result InstallerRegisterTempPath(const char* path) {
  // An empty path names nothing, and removing "" would reach the working folder.
  if (path == nullptr || *path == '\0') return Result(Result::SUCCESS);
  MutexLock lock(&listMutex);
  tempPathsToDelete.emplace_back(path);
  return Result(Result::SUCCESS);
}

std::vector<std::string> TakeRegisteredTempPaths() {
  MutexLock lock(&listMutex);
  std::vector<std::string> taken;
  taken.swap(tempPathsToDelete);
  return taken;
}
