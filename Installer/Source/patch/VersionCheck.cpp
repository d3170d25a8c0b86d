/*
 * Tests an installed version against the one a command value names. The value is scanned into a
 * path and eight number texts, the path is checked and joined to the install folder, and the
 * reader passed in fetches the installed fields. These are masked, recorded in gPatchFromVersion
 * and given to the comparator passed in, whose answer is kept in the caller's result. A failure at
 * any earlier step keeps an error and leaves the recorded version as it was.
 */
#include "patch/VersionCheck.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "patch/InstalledGame.h"
#include "patch/PatchCommandsPaths.h"

namespace {

// Four expected fields, then four masks: numbers[0] to numbers[3] and numbers[4] to numbers[7].
constexpr unsigned kTestFields = 2 * kVersionFields;
// Each number's text, terminator included, as the scan formats below read it.
constexpr unsigned kNumberTextSize = 32;
// The scans below read at most this many path characters ("%255").
static_assert(kMaxCommandPathLength == 255);
constexpr const char* kUnrecognizedMessage = "Unrecognized version parameters: \"%s\". {ContactTechSupport}";
constexpr const char* kReadFailedMessage = "{ErrorReading%s} {ContactTechSupport} (CompareVersion)";
constexpr u32 kLargestNumber = 0xFFFFFFFFu;

// What strtoul makes of the text with a 32-bit unsigned long: the base from the prefix,
// a value out of range saturated, a leading '-' negating modulo 2^32, no digits 0.
u32 ToVersionNumber(const char* text) {
  // Examples: "0x10" gives 16, "010" gives 8, "-1" gives 0xFFFFFFFF, and "4294967296" is out of
  // range and gives 0xFFFFFFFF.
  const char* position = text;
  while (std::isspace(static_cast<unsigned char>(*position))) ++position;
  const bool negative = *position == '-';
  if (*position == '-' || *position == '+') ++position;
  // strtoull would take a second sign or blanks here, which strtoul does not.
  if (!std::isalnum(static_cast<unsigned char>(*position))) return 0;
  // strtoull sets errno on a failure but does not clear it on success, so an ERANGE left from an
  // earlier call would saturate a good number.
  errno = 0;
  const unsigned long long value = std::strtoull(position, nullptr, 0);
  // The range is tested before the sign is applied, so "-4294967296" saturates too instead of
  // wrapping round to 0.
  if (errno == ERANGE || value > kLargestNumber) return kLargestNumber;
  const u32 magnitude = static_cast<u32>(value);
  return negative ? 0u - magnitude : magnitude;
}

// -1, 0 or 1.
int CompareFields(const unsigned installed[kVersionFields], const unsigned expected[kVersionFields]) {
  for (unsigned i = 0; i < kVersionFields; ++i) {
    if (installed[i] != expected[i]) return installed[i] < expected[i] ? -1 : 1;
  }
  return 0;
}

// The format must take the path, then the four expected fields, then the four installed ones,
// whatever order the caller's own parameters have.
Result VersionMismatch(const char* format, const char* path, const unsigned expected[kVersionFields],
                       const unsigned installed[kVersionFields]) {
  return Result(Result::ERROR, FormatLocalized(format, path, expected[0], expected[1], expected[2], expected[3],
                                               installed[0], installed[1], installed[2], installed[3]));
}

}  // namespace

Result CheckVersionLessThan(const char* path, const unsigned installed[kVersionFields],
                            const unsigned expected[kVersionFields]) {
  if (CompareFields(installed, expected) < 0) return Result();
  return VersionMismatch("{%sExpectedVersion%d.%d.%d.%dOrOlderButYouHave%d.%d.%d.%d}", path, expected, installed);
}

Result CheckVersionEqualTo(const char* path, const unsigned installed[kVersionFields],
                           const unsigned expected[kVersionFields]) {
  const int order = CompareFields(installed, expected);
  if (order == 0) return Result();
  return VersionMismatch(order < 0 ? "{%sExpectedVersion%d.%d.%d.%dExactlyButYouHaveOlder%d.%d.%d.%d}"
                                   : "{%sExpectedVersion%d.%d.%d.%dExactlyButYouHaveNewer%d.%d.%d.%d}",
                         path, expected, installed);
}

Result CheckVersionNotEqualTo(const char* path, const unsigned installed[kVersionFields],
                              const unsigned expected[kVersionFields]) {
  if (CompareFields(installed, expected) != 0) return Result();
  return Result(Result::ERROR, FormatLocalized("{%sNotExpectingVersion%d.%d.%d.%d}", path, installed[0],
                                               installed[1], installed[2], installed[3]));
}

void CompareVersion(Result& result, const std::string& installPath, const std::string& value, VersionReader reader,
                    VersionComparator comparator) {
  char path[kMaxCommandPathLength + 1] = {};
  char numbers[kTestFields][kNumberTextSize] = {};
  int pathEnd = 0;
  const bool quoted = !value.empty() && value[0] == '"';
  const char* text = value.c_str() + (quoted ? 1 : 0);
  // The count is 9 when all is read: the path and eight numbers, as %n is not counted. A quoted
  // path over 255 characters stops the scan, because the closing quote does not follow. A number
  // text over 31 characters that a dot should end stops it in the same way.
  const int count =
      quoted ? std::sscanf(text, "%255[^\"]%n\" %31[^.].%31[^.].%31[^.].%31s %31[^.].%31[^.].%31[^.].%31s", path,
                           &pathEnd, numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5],
                           numbers[6], numbers[7])
             : std::sscanf(text, "%255s%n %31[^.].%31[^.].%31[^.].%31s %31[^.].%31[^.].%31[^.].%31s", path, &pathEnd,
                           numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5], numbers[6],
                           numbers[7]);
  // An unquoted path that fills the field and goes on was cut, and would name another file.
  const bool cut = !quoted && text[pathEnd] != '\0' && !std::isspace(static_cast<unsigned char>(text[pathEnd]));
  // An empty value makes sscanf return EOF, which is negative. The cast keeps the comparison
  // signed; as an unsigned number, -1 would pass for a large count.
  if (count < static_cast<int>(1 + kTestFields) || cut) {
    result.Keep(Result(Result::ERROR, FormatLocalized(kUnrecognizedMessage, value.c_str())));
    return;
  }

  // The prefix comes off first, since the check and the messages of the comparators work on the
  // path below the install folder.
  const std::string relative = WithoutInstallPathPrefix(path);
  const Result checked = CheckPatchPath(relative, "CompareVersion");
  if (checked.IsError()) {
    result.Keep(checked);
    return;
  }
  std::string fullPath = installPath;
  EnsureTrailingChar(fullPath, '\\');
  fullPath += relative;

  unsigned installed[kVersionFields] = {};
  if (!reader(fullPath.c_str(), installed)) {
    result.Keep(Result(Result::ERROR, FormatLocalized(kReadFailedMessage, ToPosixPath(fullPath).c_str())));
    return;
  }
  unsigned expected[kVersionFields];
  // The mask applies to the installed field alone. For an expected 11159 with mask 0, the
  // installed field becomes 0 and is compared with 11159, so it counts as older.
  for (unsigned i = 0; i < kVersionFields; ++i) {
    expected[i] = ToVersionNumber(numbers[i]);
    installed[i] &= ToVersionNumber(numbers[kVersionFields + i]);
  }
  // Set before the comparison, so that the version found is known even when the test fails.
  gPatchFromVersion = FormatString("%d.%d.%d.%d", static_cast<int>(installed[0]), static_cast<int>(installed[1]),
                                   static_cast<int>(installed[2]), static_cast<int>(installed[3]));
  result.Keep(comparator(relative.c_str(), installed, expected));
}
