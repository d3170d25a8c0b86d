// The option texts of repack and repack_into: fields separated by "/", read as pairs of a
// key and a value until a key or a value is empty. Keys are matched case-sensitively:
//   type_and_creator     eight characters, the Finder type and creator codes
//   compression_ratio    a decimal number: the archive target's size factor
//   disable_compression  an integer, non-zero: the archive target stores nothing compressed
//   delete_marker        any value: a delete marker for the output in the archive
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/InstallerFile.h"

namespace RepackTargetOptions {

constexpr const char* kTypeAndCreator = "type_and_creator";
constexpr const char* kCompressionRatio = "compression_ratio";
constexpr const char* kDisableCompression = "disable_compression";
constexpr const char* kDeleteMarker = "delete_marker";

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs Parse(const char* text);

// The two four-character codes of a type_and_creator value, first character most
// significant; false for a value that is not eight characters long.
bool ParseTypeAndCreator(const std::string& value, TypeAndCreator& codes);
// The leading decimal number; false when there is none.
bool ParseFloat(const std::string& value, float& number);
// The leading decimal integer, 0 without one, as a flag.
bool ParseFlag(const std::string& value);

}  // namespace RepackTargetOptions
