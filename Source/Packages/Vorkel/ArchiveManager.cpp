/*
 * Builds the process's one archive manager on first use, tears it down at shutdown, and keeps the
 * open archives in two sets: registry_ in priority order and members_ for looking a handle up by
 * its address alone. A handle goes through members_ first, so a stale one is refused before
 * anything is read through it. registryMutex_ guards both sets, which change together; hookMutex_
 * guards the base path and the open-file hook. Once Shutdown has run, Get stops the program
 * instead of building a second manager.
 */
#include "Packages/Vorkel/ArchiveManager.h"

#include "Packages/IOUnit/IOChecksumUnit.h"
#include "Packages/Vorkel/NewZerofill.h"
#include "System/File/FileStack.h"
#include "System/GlobalUse/CoreModules.h"
#include "System/Path/Path.h"
#include "System/String/String.h"
#include "System/Thread/Once.h"

namespace {

OnceFlag managerOnce;
ArchiveManager* manager = nullptr;
bool managerShutDown = false;

const GlobalUse vorkelUse(CoreModule::kVorkel, ArchiveManager::Shutdown);

}  // namespace

ArchiveManager::ArchiveManager() {
  if (Path::GetApplicationDirectory(basePath_, sizeof basePath_)) {
    Path::AppendSeparator(basePath_, sizeof basePath_, 0);
  } else {
    basePath_[0] = '\0';
  }
}

void ArchiveManager::Build(void*) {
  // A first use after Shutdown ends here with manager still null, which Get turns into the fatal
  // stop.
  if (managerShutDown) return;
  manager = NewZerofill<ArchiveManager>();
  // The checksum units of the archives' chains update on the same workers.
  IOChecksumUnit::SetWorkerPool(&manager->pool_);
}

ArchiveManager& ArchiveManager::Get() {
  CallOnce(&managerOnce, Build, nullptr);
  if (manager == nullptr) Memory::Fatal("VFile: the archive library was used after its shutdown");
  return *manager;
}

void ArchiveManager::Shutdown() {
  // Archives still open at exit belong to their owners and stay as they are.
  managerShutDown = true;
  // The checksum units hold a bare pointer to pool_, so it is withdrawn before the manager goes; a
  // different pool set in the meantime is left alone.
  if (manager != nullptr && IOChecksumUnit::GetWorkerPool() == &manager->pool_) IOChecksumUnit::SetWorkerPool(nullptr);
  DeleteZerofill(manager);
  manager = nullptr;
}

Archive* ArchiveManager::Validate(VFileArchiveHandle handle, bool addRef) {
  if (handle == nullptr) return nullptr;
  const Archive* key = reinterpret_cast<const Archive*>(handle);
  MutexLock lock(&registryMutex_);
  if (members_.count(key) != 0) {
    Archive* archive = const_cast<Archive*>(key);
    // An archive whose last reference is going is never handed out again.
    if (archive->references.load(std::memory_order_acquire) > 0) {
      if (addRef) archive->references.fetch_add(1, std::memory_order_acq_rel);
      return archive;
    }
  }
  VFileError::Raise(VFILE_ERROR_INVALID_HANDLE, "GetArchivePtr");
  return nullptr;
}

void ArchiveManager::Register(Archive* archive) {
  MutexLock lock(&registryMutex_);
  registry_.insert(archive);
  members_.insert(archive);
}

void ArchiveManager::Unregister(Archive* archive) {
  MutexLock lock(&registryMutex_);
  if (members_.erase(archive) == 0) return;
  // Archives of equal priority and id compare as equal, so the exact pointer is searched within
  // the range; erasing by value would drop its equals too. The search goes by priority, so that
  // must not change while an archive is registered.
  auto [first, last] = registry_.equal_range(archive);
  for (auto it = first; it != last; ++it) {
    if (*it == archive) {
      registry_.erase(it);
      return;
    }
  }
}

VFileArchiveHandle ArchiveManager::Next(VFileArchiveHandle handle) {
  MutexLock lock(&registryMutex_);
  if (handle == nullptr) return registry_.empty() ? nullptr : (*registry_.begin())->Handle();
  const Archive* key = reinterpret_cast<const Archive*>(handle);
  // The comparison in equal_range reads priority and id through the pointer, so an unknown handle
  // has to leave before it.
  if (members_.count(key) == 0) return nullptr;
  Archive* archive = const_cast<Archive*>(key);
  auto [first, last] = registry_.equal_range(archive);
  for (auto it = first; it != last; ++it) {
    if (*it == archive) {
      ++it;
      return it == registry_.end() ? nullptr : (*it)->Handle();
    }
  }
  return nullptr;
}

bool ArchiveManager::SetBasePath(const char* path) {
  // The new path is put together in a local buffer, so a refused path leaves basePath_ as it was
  // and the lock covers just the copy.
  char updated[VFILE_MAX_PATH];
  if (path == nullptr || path[0] == '\0') {
    if (Path::GetApplicationDirectory(updated, sizeof updated)) {
      Path::AppendSeparator(updated, sizeof updated, 0);
    } else {
      updated[0] = '\0';
    }
  } else {
    // The separator still has to fit behind the path.
    if (String::Length(path) >= VFILE_MAX_PATH - 1) {
      VFileError::Raise(VFILE_ERROR_BAD_PATHNAME, "VFileSetBasePath");
      return false;
    }
    String::Copy(updated, path, sizeof updated);
    Path::AppendSeparator(updated, sizeof updated, 0);
  }
  MutexLock lock(&hookMutex_);
  String::Copy(basePath_, updated, sizeof basePath_);
  return true;
}

void ArchiveManager::GetBasePath(char* buffer, u32 size) {
  MutexLock lock(&hookMutex_);
  String::Copy(buffer, basePath_, size);
}

bool ArchiveManager::MakeBasePathName(const char* name, char* out, u32 size) {
  if (out == nullptr || size == 0) return false;
  out[0] = '\0';
  char joined[VFILE_MAX_PATH];
  {
    MutexLock lock(&hookMutex_);
    // Less than the buffer size, so that the terminating zero fits. On this and the later failure
    // out holds an empty string.
    if (String::Length(basePath_) + String::Length(name) >= sizeof joined) return false;
    Path::Join(joined, sizeof joined, basePath_, name);
  }
  File::FileRequest request{};
  request.op = File::kOpMakeAbsolutePath;
  request.path = joined;
  request.text = out;
  request.textSize = size;
  if (!FileStack::Send(&request)) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool ArchiveManager::MakeBasePathFileName(const char* path, char* out, u32 size) {
  return MakeBasePathName(path != nullptr ? Path::GetFileName(path) : nullptr, out, size);
}

void ArchiveManager::GetOpenFileHook(OpenFileHook* hook, void** argument) {
  MutexLock lock(&hookMutex_);
  *hook = openFileHook_;
  *argument = openFileHookArgument_;
}
