// The core's modules and the uses that the core's start-up holds on them until exit.
#pragma once

#include "System/GlobalUse/GlobalUse.h"

// The names under which the core's modules register; a module that arrives later hands its
// shutdown over under its name (a static GlobalUse with the shutdown, or SetShutdown).
namespace CoreModule {
inline constexpr const char* kMemory = "Quorvane::Memory";
inline constexpr const char* kFile = "Quorvane::File";
inline constexpr const char* kTransport = "Quorvane::File::Transport";
inline constexpr const char* kLog = "Quorvane::Log";
inline constexpr const char* kThread = "Quorvane::Thread";
inline constexpr const char* kThreadLocalStorage = "Quorvane::ThreadLocalStorage";
inline constexpr const char* kVorkel = "Quorvane::Vorkel";
inline constexpr const char* kGlobalUse = "Quorvane::Using::GlobalUse";
}  // namespace CoreModule

// Registers the core's modules with their dependencies in start-up order, holding one use
// per registration; destroying it gives the uses back in the reverse order, which runs
// the shutdowns dependants first. The process has one, built before main; tests build
// their own on their own registry.
class CoreModules {
 public:
  explicit CoreModules(GlobalUseRegistry& registry);
  ~CoreModules();
  CoreModules(const CoreModules&) = delete;
  CoreModules& operator=(const CoreModules&) = delete;

 private:
  static constexpr u32 kMaxUses = 16;

  void Use(const char* name);

  GlobalUseRegistry& registry_;
  const char* uses_[kMaxUses] = {};
  u32 useCount_ = 0;
};
