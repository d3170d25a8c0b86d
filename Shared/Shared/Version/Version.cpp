/*
 * Parses, stores and compares four-part versions. Both text readers share ParseField: Parse
 * demands that the whole text fits, while ParseLeading keeps the good beginning. The text
 * constructor goes through Parse and copies the fields once all four are known to be usable, so it
 * yields a complete version or the invalid one.
 */
#include "Shared/Version/Version.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "System/Log/Assert.h"
#include "System/String/String.h"

namespace VersionText {

namespace {

constexpr u32 kMaxFields = 4;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One field at text; on success *end is the first character after it.
bool ParseField(const char* text, i32* out, const char** end) {
  const char* digits = text[0] == '-' ? text + 1 : text;
  // strtol would also take blanks and a '+' sign.
  if (!IsDigit(digits[0])) return false;
  // strtol does not clear errno on success, so an old ERANGE would reject a good number. Where
  // long is 64 bits wide, a value such as 3000000000 sets no error and is caught by the comparison
  // with the int limits.
  errno = 0;
  char* stop = nullptr;
  const long value = std::strtol(text, &stop, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  *out = static_cast<i32>(value);
  *end = stop;
  return true;
}

}  // namespace

u32 ParseLeading(const char* text, i32 fields[4]) {
  if (text == nullptr) return 0;
  u32 count = 0;
  for (const char* p = text; count < kMaxFields; ++p) {
    const char* end = p;
    i32 value = 0;
    // Looking for a digit first separates the two endings: "3.x" stops here with one field, so a
    // ParseField failure below can just mean a number out of range.
    if (!IsDigit(*(*p == '-' ? p + 1 : p))) break;
    // A field out of the int range is no version at all, not a shorter one.
    if (!ParseField(p, &value, &end)) return 0;
    fields[count++] = value;
    p = end;
    if (*p != '.') break;
  }
  return count;
}

u32 Parse(const char* text, i32 fields[4]) {
  if (text == nullptr || text[0] == '\0') return 0;
  // Fields gather in a local array, so "1.2.x" or a fifth field returns 0 with the caller's array
  // untouched.
  i32 read[kMaxFields];
  u32 count = 0;
  const char* p = text;
  while (true) {
    if (count == kMaxFields || !ParseField(p, &read[count], &p)) return 0;
    ++count;
    if (*p == '\0') break;
    if (*p != '.') return 0;
    ++p;
  }
  for (u32 i = 0; i < count; ++i) fields[i] = read[i];
  return count;
}

}  // namespace VersionText

Version::Version(const unsigned values[4]) {
  for (i32 i = 0; i < kFieldCount; ++i) {
    QUORVANE_ASSERT(values[i] <= INT_MAX);
    fields_[i] = static_cast<i32>(values[i]);
  }
}

Version::Version(const char* text) : Version() {
  i32 read[kFieldCount];
  if (VersionText::Parse(text, read) != kFieldCount) return;
  for (i32 value : read)
    if (value < 0) return;
  for (i32 i = 0; i < kFieldCount; ++i) fields_[i] = read[i];
}

void Version::Clear(i32 clearTo) {
  QUORVANE_ASSERT(clearTo >= 0 || clearTo == k_invalidValue);
  for (i32& field : fields_) field = clearTo;
}

bool Version::IsValid() const {
  for (i32 field : fields_)
    if (field < 0) return false;
  return true;
}

i32& Version::operator[](i32 index) {
  QUORVANE_ASSERT(index >= 0);
  QUORVANE_ASSERT(index < Size());
  return fields_[index];
}

i32 Version::operator[](i32 index) const {
  QUORVANE_ASSERT(index >= 0);
  QUORVANE_ASSERT(index < Size());
  return fields_[index];
}

i32 Version::Compare(const Version& other) const {
  for (i32 i = 0; i < kFieldCount; ++i) {
    if (fields_[i] < other.fields_[i]) return -1;
    if (fields_[i] > other.fields_[i]) return 1;
  }
  return 0;
}

std::string Version::ToString() const {
  // Four fields of at most 11 characters, three dots and the terminator need 48 bytes.
  char text[64];
  String::Format(text, sizeof text, "%d.%d.%d.%d", fields_[0], fields_[1], fields_[2], fields_[3]);
  return text;
}
