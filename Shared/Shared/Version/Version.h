// Four-part version numbers (major first) and the versions of application bundles.
#pragma once

#include <string>

#include "System/Types.h"

class Version {
 public:
  // A field that is not set; a version is valid when no field is negative.
  static constexpr i32 k_invalidValue = -1;

  static constexpr i32 Size() { return kFieldCount; }

  constexpr Version() : fields_{k_invalidValue, k_invalidValue, k_invalidValue, k_invalidValue} {}
  explicit Version(const unsigned values[4]);
  // "major.minor.revision.build" in decimal; anything else, a negative field or a
  // number outside the int range gives the invalid version.
  explicit Version(const char* text);
  Version(const Version&) = default;
  Version& operator=(const Version&) = default;

  void Clear(i32 clearTo);
  bool IsValid() const;

  i32& operator[](i32 index);
  i32 operator[](i32 index) const;

  // -1, 0 or 1; the first field that differs decides, so unset fields sort below every
  // set value.
  i32 Compare(const Version& other) const;
  bool operator>(const Version& other) const { return Compare(other) == 1; }
  bool operator<(const Version& other) const { return Compare(other) == -1; }

  // Always four fields, unset ones as -1.
  std::string ToString() const;

 private:
  static constexpr i32 kFieldCount = 4;

  i32 fields_[kFieldCount];
};

// The failure value of the conversions.
inline constexpr Version kInvalidVersion{};

namespace VersionText {

// Reads one to four decimal fields separated by dots into fields; the whole text must
// be such fields, each within the int range. Returns how many were read, 0 when the
// text is not of that form (fields is then unchanged).
u32 Parse(const char* text, i32 fields[4]);
// Reads the leading fields of a text as "%d.%d.%d.%d" would, stopping where the text
// stops looking like one ("3.3b1" gives 3 and 3), but refusing a field out of the int
// range. Returns how many were read; the first ones of fields are set.
u32 ParseLeading(const char* text, i32 fields[4]);

}  // namespace VersionText

// The version in the bundle's Contents/Info.plist: "QuorvaneFileVersion" with four
// fields, else "CFBundleVersion" with one to four (missing fields 0). A negative field
// comes back as its unsigned value.
bool ReadBundleVersion(const char* bundlePath, unsigned out[4]);
bool GetFileVersion(const char* path, unsigned out[4]);
bool GetProductVersion(const char* path, unsigned out[4]);
// On failure, and when a field is negative, out becomes the invalid version.
bool GetFileVersion(const char* path, Version& out);
