// Shuts the core's modules down in dependency order at exit, after every static object
// that still uses them, whatever order the C++ runtime destroys those objects in.
//
// A module is a name with a use count, the modules it depends on and a shutdown function.
// Its shutdown runs as soon as nothing uses it, and then gives up its own uses of its
// dependencies, so dependants always go first. All storage is fixed and static-friendly:
// the registry works before any allocation is possible and needs no constructor to run.
#pragma once

#include "System/Types.h"

struct GlobalUseDependency {
  u16 record;
  GlobalUseDependency* next;
};

struct GlobalUseRecord {
  const char* name;
  u16 index;
  // Acquisitions plus dependants; the module may shut down at 0 or below.
  i16 useCount;
  // GlobalUse::NoShutdown until a module installs its own; null once it has run.
  void (*shutdown)();
  u16 dependencyCount;
  GlobalUseDependency* dependencies;
};

class GlobalUseRegistry {
 public:
  static constexpr u32 kMaxRecords = 32;
  static constexpr u32 kMaxDependencies = 128;
  static constexpr u32 kNamePoolSize = 1024;
  static constexpr u32 kNameSlots = 64;

  constexpr GlobalUseRegistry() = default;
  GlobalUseRegistry(const GlobalUseRegistry&) = delete;
  GlobalUseRegistry& operator=(const GlobalUseRegistry&) = delete;

  // The record of the name, registering an unknown name first.
  GlobalUseRecord* Find(const char* name);
  GlobalUseRecord* Acquire(const char* name);
  void Release(const char* name);
  // A dependency already in the module's list is not counted again.
  void AddDependency(const char* module, const char* dependency);
  // How a module that arrives after its registration hands over its shutdown. A module
  // whose shutdown has already run keeps none, so it can never shut down twice.
  void SetShutdown(const char* name, void (*shutdown)());
  void RunShutdowns();

  u32 RecordCount() const { return recordCount_; }
  GlobalUseRecord* Record(u32 index) { return index < recordCount_ ? &records_[index] : nullptr; }

 private:
  struct NameSlot {
    u32 hash;
    u16 record;
  };

  static u32 Hash(const char* name);
  const char* CopyName(const char* name);
  // One visit of every registered module in slot order; true when a shutdown ran.
  bool RunShutdownPass();

  GlobalUseRecord records_[kMaxRecords] = {};
  u32 recordCount_ = 0;
  GlobalUseDependency dependencies_[kMaxDependencies] = {};
  u32 dependencyCount_ = 0;
  char names_[kNamePoolSize] = {};
  u32 namesUsed_ = 0;
  NameSlot slots_[kNameSlots] = {};
};

// A use of a module held for the lifetime of the object that owns it, typically a static
// object of the module's own source file, which also hands over the module's shutdown.
class GlobalUse {
 public:
  // A null shutdown leaves the record's shutdown as it is.
  explicit GlobalUse(const char* name, void (*shutdown)() = nullptr);
  ~GlobalUse();
  GlobalUse(const GlobalUse&) = delete;
  GlobalUse& operator=(const GlobalUse&) = delete;

  static void NoShutdown();

  // The process's registry, the one every static object and module reaches.
  static GlobalUseRegistry& Registry();

  static GlobalUseRecord* Find(const char* name) { return Registry().Find(name); }
  static GlobalUseRecord* Acquire(const char* name) { return Registry().Acquire(name); }
  static void Release(const char* name) { Registry().Release(name); }
  static void AddDependency(const char* module, const char* dependency) {
    Registry().AddDependency(module, dependency);
  }
  static void SetShutdown(const char* name, void (*shutdown)()) { Registry().SetShutdown(name, shutdown); }
  static void RunShutdowns() { Registry().RunShutdowns(); }

 private:
  const char* name_;
};
