/*
 * Joins a script name to its root as plain text, with no separator added, so the root has to end
 * in one.
 */
#include "ops/ScriptNames.h"

#include "base/InstallerStrings.h"
#include "base/RelativeNames.h"
#include "base/TextTemplates.h"

Result PlaceUnderRoot(const std::string& root, const std::string& name, std::string& path, const char* tag) {
  if (!root.empty() && !name.empty() && !StaysInsideFolder(name)) {
    return Result(Result::ERROR, FormatLocalized("The name \"%s\" does not lie inside the folder \"%s\". "
                                                 "{ContactTechSupport} (%s)",
                                                 ToPosixPath(name).c_str(), ToPosixPath(root).c_str(), tag));
  }
  // A refused name returns earlier and leaves path untouched.
  path = root + name;
  return Result();
}
