#include "patch/PatchCommandsPaths.h"

#include <string_view>

#include "app/PrintableText.h"
#include "base/RelativeNames.h"
#include "base/TextTemplates.h"
#include "System/Path/Path.h"

namespace {

constexpr const char* kNotInsideMessage =
    "The patch names \"%s\", which is not a path inside the game folder. {ContactTechSupport} (%s)";
constexpr const char* kSymbolMessage =
    "The patch names \"%s\", a path holding a symbol in braces. {ContactTechSupport} (%s)";
constexpr const char* kUnprintableMessage =
    "The patch names \"%s\", a path holding a character that is not printable UTF-8. {ContactTechSupport} (%s)";

constexpr u32 kFirstPrintable = 0x20;

// Whether a component other than "." names something, so that the path is not the
// folder itself spelled as "." and separators.
bool NamesSomething(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !Path::IsSeparator(path[end])) ++end;
    if (end > start && path.compare(start, end - start, ".") != 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool HoldsSymbol(const std::string& text) {
  const size_t open = text.find('{');
  return open != std::string::npos && text.find('}', open + 1) != std::string::npos;
}

bool IsPrintableUtf8(const std::string& text) {
  std::string_view rest(text);
  while (!rest.empty()) {
    const Utf8CodePoint point = DecodeUtf8(rest);
    const bool malformed = point.value == kReplacementCharacter && point.length == 1;
    if (malformed || point.value < kFirstPrintable) return false;
    rest.remove_prefix(point.length);
  }
  return true;
}

std::string WithoutInstallPathPrefix(const std::string& path) {
  const std::string prefix = kInstallPathPrefix;
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

Result CheckPatchPath(const std::string& path, const char* source) {
  // Stricter than other names placed under a folder: a patch names a file or folder to
  // act on, never the install folder itself. The path is an argument of the message,
  // never part of its format, so that the message does not expand the braces it reports.
  if (!StaysInsideFolder(path) || !NamesSomething(path))
    return Result(Result::ERROR, FormatLocalized(kNotInsideMessage, path.c_str(), source));
  if (HoldsSymbol(path)) return Result(Result::ERROR, FormatLocalized(kSymbolMessage, path.c_str(), source));
  if (!IsPrintableUtf8(path)) return Result(Result::ERROR, FormatLocalized(kUnprintableMessage, path.c_str(), source));
  return Result();
}
