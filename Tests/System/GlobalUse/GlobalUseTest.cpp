#include "System/GlobalUse/GlobalUse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shutdown functions take no argument, so the ones under test report to these.
std::vector<std::string> shutdowns;
GlobalUseRegistry* current = nullptr;

template <char Name>
void RecordShutdown() {
  shutdowns.emplace_back(1, Name);
}

// A shutdown that gives up a use of its own module, as a module's teardown may do
// through a static object it destroys.
void ReleaseSelfOnShutdown() {
  shutdowns.emplace_back("S");
  current->Release("S");
}

class GlobalUseRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    shutdowns.clear();
    current = &registry;
  }
  GlobalUseRegistry registry;
};

TEST_F(GlobalUseRegistryTest, FindRegistersOnceAndLeavesTheCountAlone) {
  char name[] = "A";
  GlobalUseRecord* record = registry.Find(name);
  name[0] = 'Z';  // the registry keeps its own copy of the name
  EXPECT_STREQ(record->name, "A");
  EXPECT_EQ(record->index, 0);
  EXPECT_EQ(record->useCount, 0);
  EXPECT_EQ(record->shutdown, &GlobalUse::NoShutdown);
  EXPECT_EQ(registry.Find("A"), record);
  EXPECT_EQ(registry.Acquire("A"), record);
  EXPECT_EQ(registry.Find("A")->useCount, 1);
  EXPECT_EQ(registry.Find("B")->index, 1);
  EXPECT_EQ(registry.RecordCount(), 2u);

  // These two share their first slot in the name table and stay two modules.
  GlobalUseRecord* thread = registry.Find("Quorvane::Thread");
  GlobalUseRecord* locals = registry.Find("Quorvane::ThreadLocalStorage");
  EXPECT_NE(thread, locals);
  EXPECT_EQ(registry.Find("Quorvane::Thread"), thread);
  EXPECT_EQ(registry.Find("Quorvane::ThreadLocalStorage"), locals);
}

TEST_F(GlobalUseRegistryTest, DependantShutsDownBeforeItsDependencyInTheSameRelease) {
  registry.Acquire("A");
  registry.SetShutdown("A", RecordShutdown<'A'>);
  registry.Acquire("B");
  registry.SetShutdown("B", RecordShutdown<'B'>);
  registry.AddDependency("B", "A");
  EXPECT_EQ(registry.Find("A")->useCount, 2);

  registry.Release("A");  // B still uses A
  EXPECT_TRUE(shutdowns.empty());
  registry.Release("B");
  EXPECT_EQ(shutdowns, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(registry.Find("A")->shutdown, nullptr);
  EXPECT_EQ(registry.Find("B")->dependencies, nullptr);
  EXPECT_EQ(registry.Find("B")->dependencyCount, 0);
}

TEST_F(GlobalUseRegistryTest, ChainsCascadeWhateverTheirSlotOrder) {
  // Registered so that the dependencies come both before and after their dependants.
  const char chain[] = {'C', 'A', 'E', 'B', 'D'};
  for (char name : chain) registry.Find(std::string(1, name).c_str());
  registry.SetShutdown("A", RecordShutdown<'A'>);
  registry.SetShutdown("B", RecordShutdown<'B'>);
  registry.SetShutdown("C", RecordShutdown<'C'>);
  registry.SetShutdown("D", RecordShutdown<'D'>);
  registry.SetShutdown("E", RecordShutdown<'E'>);
  registry.AddDependency("E", "D");
  registry.AddDependency("D", "C");
  registry.AddDependency("C", "B");
  registry.AddDependency("B", "A");
  registry.Acquire("E");
  registry.RunShutdowns();  // everything below E is used by it
  EXPECT_TRUE(shutdowns.empty());
  registry.Release("E");
  EXPECT_EQ(shutdowns, (std::vector<std::string>{"E", "D", "C", "B", "A"}));
}

TEST_F(GlobalUseRegistryTest, DuplicateDependencyCountsOnce) {
  registry.Acquire("B");
  registry.SetShutdown("A", RecordShutdown<'A'>);
  registry.AddDependency("B", "A");
  registry.AddDependency("B", "A");
  EXPECT_EQ(registry.Find("A")->useCount, 1);
  EXPECT_EQ(registry.Find("B")->dependencyCount, 1);
  registry.Release("B");
  EXPECT_EQ(shutdowns, (std::vector<std::string>{"A"}));
}

TEST_F(GlobalUseRegistryTest, DefaultShutdownStillMarksTheModuleDown) {
  registry.Acquire("B");  // keeps GlobalUse::NoShutdown
  registry.SetShutdown("A", RecordShutdown<'A'>);
  registry.AddDependency("B", "A");
  registry.Release("B");
  EXPECT_EQ(registry.Find("B")->shutdown, nullptr);
  EXPECT_EQ(shutdowns, (std::vector<std::string>{"A"}));
}

TEST_F(GlobalUseRegistryTest, NoModuleShutsDownTwice) {
  registry.Acquire("A");
  registry.SetShutdown("A", RecordShutdown<'A'>);
  registry.Release("A");
  ASSERT_EQ(shutdowns.size(), 1u);

  // Acquired again, by a late user or a late GlobalUse that brings a shutdown.
  registry.Acquire("A");
  registry.SetShutdown("A", RecordShutdown<'A'>);
  EXPECT_EQ(registry.Find("A")->shutdown, nullptr);
  registry.Release("A");
  registry.Release("A");
  EXPECT_EQ(shutdowns.size(), 1u);

  // A shutdown whose own releases run the shutdowns again is not entered again.
  registry.Acquire("S");
  registry.SetShutdown("S", ReleaseSelfOnShutdown);
  registry.Release("S");
  EXPECT_EQ(shutdowns, (std::vector<std::string>{"A", "S"}));
}

TEST_F(GlobalUseRegistryTest, SetShutdownReplacesTheDefaultButNotWithNothing) {
  registry.Acquire("A");
  registry.SetShutdown("A", nullptr);
  EXPECT_EQ(registry.Find("A")->shutdown, &GlobalUse::NoShutdown);
  registry.SetShutdown("A", RecordShutdown<'A'>);
  registry.Release("A");
  EXPECT_EQ(shutdowns, (std::vector<std::string>{"A"}));
}

TEST_F(GlobalUseRegistryTest, NamesBeyondThePoolAreCutAtItsEnd) {
  const std::string longName(100, 'n');
  std::vector<GlobalUseRecord*> records;
  for (u32 i = 0; i < GlobalUseRegistry::kMaxRecords; ++i)
    records.push_back(registry.Find((std::to_string(i) + longName).c_str()));
  // Ten names of 102 bytes take 1020 of the 1024; the eleventh keeps what fits, the rest
  // are empty.
  EXPECT_EQ(std::string(records[9]->name), "9" + longName);
  EXPECT_EQ(std::string(records[10]->name), "10n");
  EXPECT_EQ(std::string(records[31]->name), "");
  // Still told apart by their hashes.
  EXPECT_EQ(registry.Find(("31" + longName).c_str()), records[31]);
  EXPECT_EQ(registry.RecordCount(), GlobalUseRegistry::kMaxRecords);
}

TEST(GlobalUseRegistryDeathTest, TooManyModulesStopsInsteadOfOverwriting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        static GlobalUseRegistry registry;
        for (u32 i = 0; i <= GlobalUseRegistry::kMaxRecords; ++i) registry.Find(std::to_string(i).c_str());
      },
      "more than 32 modules");
}

}  // namespace
