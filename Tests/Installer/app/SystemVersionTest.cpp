// The "SupportedOS" comparison: the kernel release as a binary-coded-decimal number
// against the product table's hexadecimal minimum.
#include <gtest/gtest.h>

#include "app/ProductSymbolTable.h"
#include "app/ShellServices.h"
#include "app/SystemVersion.h"

namespace {

TEST(SystemVersion, KernelReleasesBecomeTwoDecimalDigitsAPart) {
  struct Case {
    const char* release;
    bool ok;
    i32 version;
  };
  const Case cases[] = {
      {"6.1.0-18-amd64", true, 0x060100},
      {"5.15.3", true, 0x051503},
      {"4.19", true, 0x041900},
      {"6", true, 0x060000},
      {"6.123.4", true, 0x069904},  // a part above 99 counts as 99
      {"10.2.1", true, 0x100201},
      {"6.1.x", true, 0x060100},
      {"", false, 0},
      {"linux-6.1", false, 0},
  };
  for (const Case& c : cases) {
    i32 version = -1;
    EXPECT_EQ(EncodeSystemRelease(c.release, &version), c.ok) << c.release;
    if (c.ok) {
      EXPECT_EQ(version, c.version) << c.release;
    }
  }
  EXPECT_FALSE(EncodeSystemRelease(nullptr, nullptr));
}

TEST(SystemVersion, MinimumIsHexadecimalAndOnlyAReadableOneBinds) {
  struct Case {
    const char* minimum;
    bool supported;
  };
  const Case cases[] = {
      {"1049", true},      // the desktop platform's 10.4.9: below every kernel release
      {"60100", true},     // equal
      {"0x60100", true},
      {"60101", false},
      {"70000", false},
      {"", true},          // no bound
      {"ten", true},       // not hexadecimal: no bound
      {"FFFFFFFF", true},  // compared as signed numbers, this is -1
      {"7FFFFFFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSupportedSystemVersion(0x060100, c.minimum), c.supported) << c.minimum;
  EXPECT_TRUE(IsSupportedSystemVersion(0x060100, nullptr));
}

TEST(SystemVersion, HookReadsTheProductTableAndTheRunningKernel) {
  i32 running = 0;
  ASSERT_TRUE(EncodeSystemRelease(GetSystemRelease().c_str(), &running)) << GetSystemRelease();
  EXPECT_TRUE(InstallerIsSupportedOS());
  gProductSymbols.AddSymbol("MacOS_SupportedOS", "1049");
  EXPECT_TRUE(InstallerIsSupportedOS());
  gProductSymbols.AddSymbol("MacOS_SupportedOS", "7FFFFFFF");
  EXPECT_FALSE(InstallerIsSupportedOS());
  gProductSymbols.Clear();
}

}  // namespace
