// The system version that the "SupportedOS" condition compares with the product table's
// MacOS_SupportedOS, a hexadecimal number. This system's version is its kernel release
// "major.minor.patch" in binary-coded decimal, two digits a part: 6.1.0 is 0x060100 and
// 5.15.3 is 0x051503. A minimum written in the desktop platform's numbers (0x1049 for
// 10.4.9) lies below every release, so a product table made for it accepts this system.
#pragma once

#include <string>

#include "System/Types.h"

// The running kernel's release text, "" when the system does not tell.
std::string GetSystemRelease();
// False when the text does not start with a decimal major number; parts above 99 count
// as 99.
bool EncodeSystemRelease(const char* release, i32* version);
// Compared as signed 32-bit numbers. A minimum that is missing or not hexadecimal sets no
// bound.
bool IsSupportedSystemVersion(i32 systemVersion, const char* minimum);
