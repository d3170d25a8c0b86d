/*
 * Turns the kernel release into a binary-coded number and compares it with the minimum from the
 * product symbols, a release that cannot be encoded counting as unsupported and an unreadable
 * minimum as no bound.
 */
#include "app/SystemVersion.h"

#include <cstdio>

#include "app/ProductSymbolTable.h"
#include "app/ShellServices.h"

namespace {

constexpr u32 kLargestPart = 99;
constexpr const char* kMinimumSymbol = "{MacOS_SupportedOS}";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the decimal digits at text and moves past them; false when there are none.
bool ReadPart(const char*& text, u32* part) {
  if (!IsDigit(*text)) return false;
  u32 value = 0;
  // Digits past the clamp are consumed without being added, so a long run cannot overflow: "1234"
  // stops growing at 123 and gives 99.
  for (; IsDigit(*text); ++text)
    if (value <= kLargestPart) value = value * 10 + static_cast<u32>(*text - '0');
  *part = value > kLargestPart ? kLargestPart : value;
  return true;
}

u32 BinaryCodedDecimal(u32 part) { return (part / 10) << 4 | (part % 10); }

}  // namespace

bool EncodeSystemRelease(const char* release, i32* version) {
  if (release == nullptr || version == nullptr) return false;
  u32 parts[3] = {0, 0, 0};
  const char* text = release;
  if (!ReadPart(text, &parts[0])) return false;
  // Missing parts stay 0, and any other character ends the reading: "5.15-rc1" gives 5, 15, 0,
  // that is 0x051500.
  for (int i = 1; i < 3 && *text == '.'; ++i) {
    ++text;
    if (!ReadPart(text, &parts[i])) break;
  }
  *version = static_cast<i32>(BinaryCodedDecimal(parts[0]) << 16 | BinaryCodedDecimal(parts[1]) << 8 |
                              BinaryCodedDecimal(parts[2]));
  return true;
}

bool IsSupportedSystemVersion(i32 systemVersion, const char* minimum) {
  unsigned int value = 0;
  if (minimum == nullptr || std::sscanf(minimum, "%x", &value) != 1) return true;
  return systemVersion >= static_cast<i32>(value);
}

bool InstallerIsSupportedOS() {
  i32 version = 0;
  if (!EncodeSystemRelease(GetSystemRelease().c_str(), &version)) return false;
  return IsSupportedSystemVersion(version, gProductSymbols.Substitute(kMinimumSymbol).c_str());
}
