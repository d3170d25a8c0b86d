/*
 * Builds the registration name from the product symbols, so the product table must be loaded
 * first, and turns it into the stem of the lock and socket file names.
 */
#include "app/SingleInstance.h"

#include "app/ProductSymbolTable.h"
#include "base/TextTemplates.h"
#include "Packages/crypto/Hash.h"

namespace {

constexpr const char* kRegisteredName = "(Quorvane Entertainment) {ProductName} Installer";
constexpr size_t kReadableLength = 64;
constexpr char kReplacement = '_';

bool IsKept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string SingleInstanceName() { return gProductSymbols.Substitute(kRegisteredName); }

std::string SingleInstanceFileName(const std::string& name) {
  std::string readable;
  for (const char c : name) {
    // A 70-character name keeps its first 64, so the stem is at most 64 + 1 + 8 = 73 characters.
    if (readable.size() == kReadableLength) break;
    readable += IsKept(c) ? c : kReplacement;
  }
  return FormatFull("%s-%08x", readable.c_str(), HashStringFNV1a(name.c_str()));
}
