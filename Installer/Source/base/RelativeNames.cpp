/*
 * Walks a name component by component, after refusing empty and rooted names.
 */
#include "base/RelativeNames.h"

#include "System/File/File.h"
#include "System/Path/Path.h"

bool StaysInsideFolder(const std::string& name) {
  if (name.empty() || File::GetRootLength(name.c_str()) != 0 || Path::IsSeparator(name.front())) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !Path::IsSeparator(name[end])) ++end;
    // The length test lets "..." and "..a" pass as ordinary names.
    if (end - start == 2 && name.compare(start, 2, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}
