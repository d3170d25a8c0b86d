#include "System/GlobalUse/CoreModules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> shutdowns;

const char* const kModules[] = {
    CoreModule::kMemory, CoreModule::kFile,   CoreModule::kTransport,          CoreModule::kLog,
    CoreModule::kThread, CoreModule::kVorkel, CoreModule::kThreadLocalStorage, CoreModule::kGlobalUse,
    "Conditions",
};

template <int Module>
void RecordShutdown() {
  shutdowns.emplace_back(kModules[Module]);
}

template <int... Modules>
void InstallRecordingShutdowns(GlobalUseRegistry& registry, std::integer_sequence<int, Modules...>) {
  (registry.SetShutdown(kModules[Modules], RecordShutdown<Modules>), ...);
}

TEST(CoreModules, ShutDownDependantsFirstWhenTheStartUpUsesAreGivenBack) {
  shutdowns.clear();
  GlobalUseRegistry registry;
  {
    CoreModules core(registry);
    InstallRecordingShutdowns(registry, std::make_integer_sequence<int, std::size(kModules)>());
    // The installer's condition set holds memory beyond the core's own exit.
    registry.Acquire("Conditions");
    registry.AddDependency("Conditions", CoreModule::kMemory);

    EXPECT_EQ(registry.Find(CoreModule::kVorkel)->dependencyCount, 3);
    EXPECT_EQ(registry.Find(CoreModule::kThreadLocalStorage)->dependencyCount, 2);
    EXPECT_EQ(registry.Find(CoreModule::kGlobalUse)->dependencyCount, 2);
    EXPECT_TRUE(shutdowns.empty());
  }
  // The archive library's use is the last the core gives back; the file stack, the
  // thread-local values and the main thread's record follow it in the same release, in
  // the name table's order with each dependant before what it depends on.
  const std::vector<std::string> expected = {
      CoreModule::kLog,    CoreModule::kTransport,          CoreModule::kGlobalUse,
      CoreModule::kVorkel, CoreModule::kThreadLocalStorage, CoreModule::kThread,
      CoreModule::kFile,
  };
  EXPECT_EQ(shutdowns, expected);

  registry.Release("Conditions");
  const std::vector<std::string> tail(shutdowns.begin() + static_cast<long>(expected.size()), shutdowns.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Conditions", CoreModule::kMemory}));
  for (u32 i = 0; i < registry.RecordCount(); ++i) {
    EXPECT_EQ(registry.Record(i)->shutdown, nullptr) << registry.Record(i)->name;
    EXPECT_LE(registry.Record(i)->useCount, 0) << registry.Record(i)->name;
  }
}

}  // namespace
