#include "ops/ScriptNumbers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/GlobalSymbols.h"

namespace {

// strtoll keeps the low bits of every negative number; a positive one past its range is
// read again unsigned, so that every number of 64 bits keeps its low bits exactly.
u64 DecimalPrefix(const std::string& text) {
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value == LLONG_MAX && errno == ERANGE) return std::strtoull(text.c_str(), nullptr, 10);
  return static_cast<u64>(value);
}

}  // namespace

u32 ExpandedNumber(const char* text) { return static_cast<u32>(DecimalPrefix(gScriptSymbols.Substitute(text))); }

bool ExpandedFlag(const char* text) { return DecimalPrefix(gScriptSymbols.Substitute(text)) != 0; }
