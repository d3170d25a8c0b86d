// The process-wide archive manager: the registry of open archives, the base path, the
// open-file hook and the worker pool of the sector coders.
#pragma once

#include <set>
#include <unordered_set>

#include "Packages/Vorkel/Archive.h"
#include "System/Thread/Mutex.h"
#include "System/Thread/WorkerPool.h"

struct ArchiveRegistryOrder {
  // Higher priority first, then the later archive (higher id) first.
  bool operator()(const Archive* a, const Archive* b) const {
    if (a->priority != b->priority) return a->priority > b->priority;
    return a->id > b->id;
  }
};

using ArchiveRegistry = std::multiset<Archive*, ArchiveRegistryOrder>;
using OpenFileHook = void (*)(const char* name, void* argument);

class ArchiveManager {
 public:
  // Built by the first call of the process; stops the program when used after the
  // library's shutdown.
  static ArchiveManager& Get();
  static void Shutdown();

  Mutex& RegistryMutex() { return registryMutex_; }
  // Held with RegistryMutex only.
  const ArchiveRegistry& Registry() const { return registry_; }

  // The archive behind a handle, with one more reference when addRef; null for 0 and,
  // after VFILE_ERROR_INVALID_HANDLE, for a handle that is not registered. Never reads
  // through a handle that is not in the registry.
  Archive* Validate(VFileArchiveHandle handle, bool addRef);
  void Register(Archive* archive);
  void Unregister(Archive* archive);
  // Registry order; 0 at the end and for an unknown handle.
  VFileArchiveHandle Next(VFileArchiveHandle handle);

  i32 NextId() { return nextId_.fetch_add(1, std::memory_order_relaxed); }

  bool SetBasePath(const char* path);
  void GetBasePath(char* buffer, u32 size);
  // The base path joined with the name, made absolute; false when that does not fit.
  bool MakeBasePathName(const char* name, char* out, u32 size);
  // The same with the path's last component.
  bool MakeBasePathFileName(const char* path, char* out, u32 size);
  void GetOpenFileHook(OpenFileHook* hook, void** argument);

  WorkerPool& Pool() { return pool_; }

 // Only Get builds the manager.
  ArchiveManager();

 private:
  static void Build(void*);

  Mutex registryMutex_;
  ArchiveRegistry registry_;
  std::unordered_set<const Archive*> members_;
  Mutex hookMutex_;  // the hook and the base path
  char basePath_[VFILE_MAX_PATH] = {};
  OpenFileHook openFileHook_ = nullptr;
  void* openFileHookArgument_ = nullptr;
  WorkerPool pool_;
  std::atomic<i32> nextId_{static_cast<i32>(0x80000000u)};
};
