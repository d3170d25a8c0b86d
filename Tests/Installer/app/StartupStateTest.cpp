// The product table's fallbacks and the start-up accessors the engine reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/ProductSymbolTable.h"
#include "app/StartupState.h"
#include "app/StartupStateForTesting.h"

namespace {

// Both tests rely on an empty product table at their start, because they check what is returned
// for symbols nobody has added. Clearing it afterwards keeps added names from reaching later
// tests.
class ProductTableTest : public ::testing::Test {
 protected:
  void TearDown() override { gProductSymbols.Clear(); }
};

TEST_F(ProductTableTest, MissingSymbolsExpandQuietlyWithTheProductNameAsTheOnlyDefault) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // A missing symbol expands to nothing, and the text around it stays: "{LogFileName}.html" gives
  // ".html". ProductName alone has a fallback, and the lower-case spelling does not get it.
  const Case cases[] = {
      {"{ProductName}", "Quorvane Updater"},
      {"{LogFileName}", ""},
      {"{LogFileName}.html", ".html"},
      {"{productname}", ""},  // the name is compared exactly
      {"Welcome to {ProductName}{AppendToInstallLocation}!", "Welcome to Quorvane Updater!"},
  };
  // Captures standard output to show that a missing symbol is not reported there.
  testing::internal::CaptureStdout();
  for (const Case& c : cases) EXPECT_EQ(gProductSymbols.Substitute(c.text), c.expected) << c.text;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ProductTableTest, WindowTitlePrefersOverrideTitleThenProductName) {
  // The steps build on each other in one table: no symbols, then ProductName, then OverrideTitle,
  // which wins although ProductName is still present.
  EXPECT_EQ(GetWindowTitle(), "Quorvane Updater");
  gProductSymbols.AddSymbol("ProductName", "Duskhaven");
  EXPECT_EQ(GetWindowTitle(), "Duskhaven");
  gProductSymbols.AddSymbol("OverrideTitle", "Duskhaven Patch");
  EXPECT_EQ(GetWindowTitle(), "Duskhaven Patch");
  // Present but empty still overrides.
  gProductSymbols.AddSymbol("OverrideTitle", "");
  // The title must depend on whether the symbol is present, not on whether its text is empty;
  // otherwise "Duskhaven" would come back here.
  EXPECT_EQ(GetWindowTitle(), "");
}

TEST(StartupOptions, AnOptionNotGivenIsEmptyAndNeverNull) {
  // GetStartupOption turns a null slot into "", so callers can use the result without a null
  // check. The loop expects that no earlier test left an option set.
  for (int slot = static_cast<int>(StartupOption::kPath); slot < kStartupOptionSlots; ++slot) {
    const char* value = GetStartupOption(static_cast<StartupOption>(slot));
    ASSERT_NE(value, nullptr) << slot;
    EXPECT_STREQ(value, "") << slot;
  }
  {
    ScopedStartupOption errors(StartupOption::kErrors, "/tmp/messages.log");
    EXPECT_STREQ(GetStartupOption(StartupOption::kErrors), "/tmp/messages.log");
    EXPECT_STREQ(GetStartupOption(StartupOption::kConditions), "");
  }
  // Once the scoped option has ended, the slot reads as not given again.
  EXPECT_STREQ(GetStartupOption(StartupOption::kErrors), "");
}

TEST(StartupOptions, OpenedFileIsThePathOptionUnlessTheCommandLineGivesOne) {
  char opened[] = "/home/player/Downloads/Duskhaven-Patch.app";
  SetStartupPathOption(opened);
  // Leaves the terminating zero in place, so the array is still a valid string. Had only the
  // pointer been stored, the option would now read as a row of x.
  std::memset(opened, 'x', sizeof opened - 1);  // the option keeps its own copy
  EXPECT_STREQ(GetStartupOption(StartupOption::kPath), "/home/player/Downloads/Duskhaven-Patch.app");
  SetStartupPathOption("/media/disc/Installer.app");
  EXPECT_STREQ(GetStartupOption(StartupOption::kPath), "/media/disc/Installer.app");
  {
    // The parser runs later and writes the slot when the command line has the option.
    ScopedStartupOption commandLine(StartupOption::kPath, "/srv/Duskhaven-Patch.app");
    EXPECT_STREQ(GetStartupOption(StartupOption::kPath), "/srv/Duskhaven-Patch.app");
  }
  // The slot is global and was set outside a scoped option, so it is emptied by hand for the tests
  // that follow.
  gStartupOptions[static_cast<int>(StartupOption::kPath)] = nullptr;
}

TEST(StartupState, LaunchOnShutdownPathTakesSlashesAndOnlySlashes) {
  // Only backslashes are turned; spaces, letter case and slashes already there stay. The mixed
  // path below shows this in one string, and an empty path replaces the one set before.
  SetLaunchOnShutdownPath("\\Applications\\Duskhaven\\Duskhaven Launcher.app");
  EXPECT_EQ(gLaunchOnShutdownPath, "/Applications/Duskhaven/Duskhaven Launcher.app");
  SetLaunchOnShutdownPath("/opt/Duskhaven\\Mixed Case/Launcher.APP");
  EXPECT_EQ(gLaunchOnShutdownPath, "/opt/Duskhaven/Mixed Case/Launcher.APP");
  SetLaunchOnShutdownPath("");
  EXPECT_EQ(gLaunchOnShutdownPath, "");
}

}  // namespace
