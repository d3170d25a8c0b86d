// Refers to nothing of the core's start-up: it must run before main all the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "System/GlobalUse/CoreModules.h"
#include "System/GlobalUse/GlobalUse.h"

namespace {

// Only the exit under test reports; the test program's own exit stays quiet.
bool reportShutdowns = false;

void ReportShutdown(const char* name) {
  if (!reportShutdowns) return;
  std::fprintf(stderr, "[%s]", name);
  std::fflush(stderr);
}
void LogShutdown() { ReportShutdown("log"); }
void FileShutdown() { ReportShutdown("file"); }
void MemoryShutdown() { ReportShutdown("memory"); }

// A module that arrives with its own static use and shutdown, as the file layer does.
struct ArrivingModule {
  ArrivingModule() : archiveUsesAtConstruction(GlobalUse::Find(CoreModule::kVorkel)->useCount) {}
  const i16 archiveUsesAtConstruction;
  const GlobalUse fileUse{CoreModule::kFile, FileShutdown};
};
const ArrivingModule arrivingModule;

TEST(CoreStartup, RanBeforeMainAndBeforeOtherStaticObjects) {
  EXPECT_NE(std::get_new_handler(), nullptr);
  EXPECT_EQ(arrivingModule.archiveUsesAtConstruction, 1);

  GlobalUseRecord* archive = GlobalUse::Find(CoreModule::kVorkel);
  EXPECT_EQ(archive->useCount, 1);
  EXPECT_EQ(archive->dependencyCount, 3);
  EXPECT_EQ(GlobalUse::Find(CoreModule::kLog)->dependencyCount, 1);
  // The core's registration left the arriving module's shutdown in place.
  EXPECT_EQ(GlobalUse::Find(CoreModule::kFile)->shutdown, &FileShutdown);
}

TEST(CoreStartupDeathTest, ExitShutsTheModulesDownInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        reportShutdowns = true;
        GlobalUse::SetShutdown(CoreModule::kLog, LogShutdown);
        GlobalUse::SetShutdown(CoreModule::kMemory, MemoryShutdown);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^\\[log\\]\\[file\\]\\[memory\\]$");
}

}  // namespace
