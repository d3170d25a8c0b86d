#include "System/GlobalUse/GlobalUse.h"

#include "System/Memory/Memory.h"

namespace {

constexpr u32 kHashFactor = 16777619;

}  // namespace

u32 GlobalUseRegistry::Hash(const char* name) {
  u32 hash = kHashFactor;
  for (const char* c = name; *c != '\0'; ++c) hash = (hash ^ static_cast<u8>(*c)) * kHashFactor;
  // 0 marks an empty slot.
  return hash == 0 ? 1 : hash;
}

const char* GlobalUseRegistry::CopyName(const char* name) {
  // A name that does not fit is cut at the pool's end rather than refused: the registry
  // has no failure path, and names are told apart by their hash, not their text.
  if (namesUsed_ >= kNamePoolSize) return &names_[kNamePoolSize - 1];
  char* copy = &names_[namesUsed_];
  while (*name != '\0' && namesUsed_ < kNamePoolSize - 1) names_[namesUsed_++] = *name++;
  names_[namesUsed_++] = '\0';
  return copy;
}

GlobalUseRecord* GlobalUseRegistry::Find(const char* name) {
  const u32 hash = Hash(name);
  u32 slot = hash % kNameSlots;
  while (slots_[slot].hash != 0) {
    if (slots_[slot].hash == hash) return &records_[slots_[slot].record];
    slot = (slot + 1) % kNameSlots;
  }
  // Overrunning the fixed tables would corrupt the records of other modules.
  if (recordCount_ >= kMaxRecords) Memory::Fatal("GlobalUse: more than 32 modules registered");
  GlobalUseRecord& record = records_[recordCount_];
  record.name = CopyName(name);
  record.index = static_cast<u16>(recordCount_);
  record.useCount = 0;
  record.shutdown = GlobalUse::NoShutdown;
  record.dependencyCount = 0;
  record.dependencies = nullptr;
  slots_[slot] = {hash, record.index};
  ++recordCount_;
  return &record;
}

GlobalUseRecord* GlobalUseRegistry::Acquire(const char* name) {
  GlobalUseRecord* record = Find(name);
  ++record->useCount;
  return record;
}

void GlobalUseRegistry::Release(const char* name) {
  --Find(name)->useCount;
  RunShutdowns();
}

void GlobalUseRegistry::AddDependency(const char* module, const char* dependency) {
  GlobalUseRecord* dependant = Find(module);
  GlobalUseRecord* target = Find(dependency);
  GlobalUseDependency** tail = &dependant->dependencies;
  for (; *tail != nullptr; tail = &(*tail)->next)
    if ((*tail)->record == target->index) return;
  if (dependencyCount_ >= kMaxDependencies) Memory::Fatal("GlobalUse: more than 128 module dependencies");
  GlobalUseDependency* node = &dependencies_[dependencyCount_++];
  node->record = target->index;
  node->next = nullptr;
  *tail = node;
  ++dependant->dependencyCount;
  ++target->useCount;
}

void GlobalUseRegistry::SetShutdown(const char* name, void (*shutdown)()) {
  GlobalUseRecord* record = Find(name);
  if (record->shutdown != nullptr) record->shutdown = shutdown != nullptr ? shutdown : GlobalUse::NoShutdown;
}

bool GlobalUseRegistry::RunShutdownPass() {
  bool changed = false;
  for (const NameSlot& slot : slots_) {
    if (slot.hash == 0) continue;
    GlobalUseRecord& record = records_[slot.record];
    if (record.shutdown == nullptr || record.useCount > 0) continue;
    // Cleared before the call so that a release made by the shutdown itself, which runs
    // the shutdowns again, cannot enter it a second time.
    void (*shutdown)() = record.shutdown;
    record.shutdown = nullptr;
    shutdown();
    // The dependencies are given up only now: they stay alive for the shutdown.
    for (GlobalUseDependency* node = record.dependencies; node != nullptr; node = node->next)
      --records_[node->record].useCount;
    record.dependencies = nullptr;
    record.dependencyCount = 0;
    changed = true;
  }
  return changed;
}

void GlobalUseRegistry::RunShutdowns() {
  while (RunShutdownPass()) {
  }
}

GlobalUse::GlobalUse(const char* name, void (*shutdown)()) : name_(name) {
  GlobalUseRegistry& registry = Registry();
  registry.Acquire(name);
  if (shutdown != nullptr) registry.SetShutdown(name, shutdown);
}

GlobalUse::~GlobalUse() { Registry().Release(name_); }

void GlobalUse::NoShutdown() {}

GlobalUseRegistry& GlobalUse::Registry() {
  // Constant-initialised and trivially destructible: reachable from any static object's
  // constructor or destructor, in any translation unit, before or after main.
  static constinit GlobalUseRegistry registry;
  return registry;
}
