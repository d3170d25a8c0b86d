#include "patch/PatchCommandsPaths.h"

#include "base/TextTemplates.h"
#include "System/Path/Path.h"

namespace {

constexpr const char* kNotInsideMessage =
    "The patch names \"%s\", which is not a path inside the game folder. {ContactTechSupport} (%s)";
constexpr const char* kSymbolMessage =
    "The patch names \"%s\", a path holding a symbol in braces. {ContactTechSupport} (%s)";

// Whether the path leaves the install folder or names the folder itself.
bool LeavesInstallFolder(const std::string& path) {
  if (path.empty() || Path::IsSeparator(path[0])) return true;
  bool namesSomething = false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !Path::IsSeparator(path[end])) ++end;
    const std::string component = path.substr(start, end - start);
    if (component == "..") return true;
    if (!component.empty() && component != ".") namesSomething = true;
    start = end + 1;
  }
  return !namesSomething;
}

// The script's symbol tables replace every "{" that a later "}" closes.
bool HoldsSymbol(const std::string& path) {
  const size_t open = path.find('{');
  return open != std::string::npos && path.find('}', open + 1) != std::string::npos;
}

}  // namespace

std::string WithoutInstallPathPrefix(const std::string& path) {
  const std::string prefix = kInstallPathPrefix;
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

Result CheckPatchPath(const std::string& path, const char* source) {
  // The path is an argument of the message, never part of its format, so that the
  // message does not expand the braces it reports.
  if (LeavesInstallFolder(path))
    return Result(Result::ERROR, FormatLocalized(kNotInsideMessage, path.c_str(), source));
  if (HoldsSymbol(path)) return Result(Result::ERROR, FormatLocalized(kSymbolMessage, path.c_str(), source));
  return Result();
}
