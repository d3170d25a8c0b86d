// The version tests of the patch command file: the installed game's bundles must have the
// versions the patch was made against.
//
// A test's value is a path below the install folder (in double quotes when it holds
// blanks), four dotted version numbers and four dotted masks:
//
//   "$(InstallPath)\Duskhaven.app" 3.3.0.11159 0xFFFFFFFF.0xFFFFFFFF.0xFFFFFFFF.0
//
// Each number is an unsigned 32-bit value, decimal, "0x" hexadecimal or "0" octal; each
// installed field is ANDed with its mask before it is compared.
#pragma once

#include <string>

#include "base/Result.h"

constexpr unsigned kVersionFields = 4;

// Fills the four-part version of the bundle at path; false when it has none.
using VersionReader = bool (*)(const char* path, unsigned version[kVersionFields]);
// SUCCESS, or ERROR with the message that says what the patch expected.
using VersionComparator = Result (*)(const char* path, const unsigned installed[kVersionFields],
                                     const unsigned expected[kVersionFields]);

// Fields are compared in order as unsigned values; the first that differs decides.
Result CheckVersionLessThan(const char* path, const unsigned installed[kVersionFields],
                            const unsigned expected[kVersionFields]);
Result CheckVersionEqualTo(const char* path, const unsigned installed[kVersionFields],
                           const unsigned expected[kVersionFields]);
Result CheckVersionNotEqualTo(const char* path, const unsigned installed[kVersionFields],
                              const unsigned expected[kVersionFields]);

// One test, its result kept with the keep-the-worst rule. A test that reads the installed
// version sets gPatchFromVersion to it, masked, whatever the comparison answers.
void CompareVersion(Result& result, const std::string& installPath, const std::string& value, VersionReader reader,
                    VersionComparator comparator);
