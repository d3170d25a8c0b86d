/*
 * Splits option texts into key and value pairs and reads single values as codes, numbers or flags.
 * The code and number readers write their output argument only on success, so a caller's default
 * survives a malformed value.
 */
#include "repack/RepackTargetOptions.h"

#include <charconv>
#include <cstdlib>

#include "base/InstallerStrings.h"

namespace RepackTargetOptions {

namespace {
constexpr char kSeparator = '/';
constexpr size_t kCodeLength = 4;
}  // namespace

Pairs Parse(const char* text) {
  Pairs pairs;
  // Keys sit at even fields and values at odd ones: "a/1/b/2" gives (a, 1) and (b, 2). An empty
  // field is the only way out, so pairs after a gap are not read.
  for (unsigned field = 0;; field += 2) {
    std::string key = GetField(text, kSeparator, field);
    std::string value = GetField(text, kSeparator, field + 1);
    if (key.empty() || value.empty()) break;
    pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

bool ParseTypeAndCreator(const std::string& value, TypeAndCreator& codes) {
  if (value.size() != 2 * kCodeLength) return false;
  auto code = [&value](size_t start) {
    u32 result = 0;
    // The cast keeps a character above 0x7F from sign-extending over the bytes already shifted up;
    // "TEXT" becomes 0x54455854.
    for (size_t i = 0; i < kCodeLength; ++i) result = (result << 8) | static_cast<u8>(value[start + i]);
    return result;
  };
  codes = {code(0), code(kCodeLength)};
  return true;
}

bool ParseFloat(const std::string& value, float& number) {
  // from_chars reads the same digits whatever the process's locale.
  const char* begin = value.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  // from_chares accepts a minus sign but no plus sign.
  if (*begin == '+') ++begin;
  float parsed = 0.0f;
  const auto [end, error] = std::from_chars(begin, value.c_str() + value.size(), parsed);
  if (error != std::errc() || end == begin) return false;
  number = parsed;
  return true;
}

bool ParseFlag(const std::string& value) { return std::strtoll(value.c_str(), nullptr, 10) != 0; }

}  // namespace RepackTargetOptions
