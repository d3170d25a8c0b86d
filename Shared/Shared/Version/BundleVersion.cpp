/*
 * Reads the version of an application bundle as four numbers, trying one property-list key and
 * then another. The lookups run through ReadBundleVersion, and the Version overload then refuses
 * values that do not fit a signed field. The numbers start at zero, so fields that a short version
 * lacks read as 0.
 */
#include <climits>

#include "System/Process/BundleInfo.h"
#include "Shared/Version/Version.h"
#include "System/Log/Assert.h"

namespace {

constexpr char kFileVersionKey[] = "QuorvaneFileVersion";
constexpr char kBundleVersionKey[] = "CFBundleVersion";
constexpr u32 kFieldCount = 4;
constexpr u32 kValueSize = 256;

// The fields of the key's value when it has at least `minimum` of them.
bool ReadVersionKey(const BundleInfo& info, const char* key, u32 minimum, unsigned out[4]) {
  char value[kValueSize];
  if (!info.GetString(key, value, sizeof value)) return false;
  i32 fields[kFieldCount];
  // Bundles of the installed game carry versions such as "3.3b1": read what leads.
  const u32 count = VersionText::ParseLeading(value, fields);
  if (count < minimum) return false;
  // Nothing is stored until the count is accepted, so a first key with too few fields leaves the
  // zeros in place for the second: "3.3b1" there ends as 3, 3, 0, 0.
  for (u32 i = 0; i < count; ++i) out[i] = static_cast<unsigned>(fields[i]);
  return true;
}

}  // namespace

bool ReadBundleVersion(const char* bundlePath, unsigned out[4]) {
  for (u32 i = 0; i < kFieldCount; ++i) out[i] = 0;
  const BundleInfo info(bundlePath);
  if (!info.IsLoaded()) return false;
  return ReadVersionKey(info, kFileVersionKey, kFieldCount, out) || ReadVersionKey(info, kBundleVersionKey, 1, out);
}

bool GetFileVersion(const char* path, unsigned out[4]) {
  QUORVANE_ASSERT(path != NULL);
  return ReadBundleVersion(path, out);
}

bool GetProductVersion(const char* path, unsigned out[4]) { return GetFileVersion(path, out); }

bool GetFileVersion(const char* path, Version& out) {
  unsigned values[kFieldCount];
  if (!GetFileVersion(path, values)) {
    out = kInvalidVersion;
    return false;
  }
  for (unsigned value : values) {
    // A field read as -1 arrives here as 4294967295; the check keeps it from the Version
    // constructor, which asserts this range.
    if (value > INT_MAX) {
      out = kInvalidVersion;
      return false;
    }
  }
  out = Version(values);
  return true;
}
