#include "System/GlobalUse/CoreModules.h"

#include "System/Memory/Memory.h"

CoreModules::CoreModules(GlobalUseRegistry& registry) : registry_(registry) {
  using namespace CoreModule;

  // The archive library comes first so that its use is the last one given back: it is
  // the outermost user of memory, files and thread-local values.
  Use(kVorkel);
  registry_.AddDependency(kVorkel, kMemory);
  registry_.AddDependency(kVorkel, kFile);
  registry_.AddDependency(kVorkel, kThreadLocalStorage);
  registry_.AddDependency(kThreadLocalStorage, kMemory);

  // Held for the core's process-wide objects, which outlive everything registered later.
  Use(kGlobalUse);

  Use(kFile);
  registry_.AddDependency(kFile, kMemory);

  Use(kTransport);

  Use(kLog);
  registry_.AddDependency(kLog, kFile);

  Use(kMemory);

  Use(kThread);
  registry_.AddDependency(kThread, kMemory);
  Use(kThreadLocalStorage);
  registry_.AddDependency(kThreadLocalStorage, kThread);

  Use(kGlobalUse);
  registry_.AddDependency(kGlobalUse, kFile);
  registry_.AddDependency(kGlobalUse, kMemory);
}

CoreModules::~CoreModules() {
  while (useCount_ > 0) registry_.Release(uses_[--useCount_]);
}

void CoreModules::Use(const char* name) {
  if (useCount_ >= kMaxUses) Memory::Fatal("CoreModules: more start-up uses than slots");
  registry_.Acquire(name);
  uses_[useCount_++] = name;
}
