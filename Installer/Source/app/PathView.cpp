/*
 * Joins the folder chosen and the folder to append into one path and splits it where the existing
 * part ends. Names past that point become items to create, while DescribeExistingFolder supplies
 * those that exist; both go into one list, deepest first. PathViewLines walks that list backwards.
 */
#include "app/PathView.h"

#include "app/PrintableText.h"
#include "base/InstallerStrings.h"
#include "System/Path/Path.h"

namespace {

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// The names between the separators, in order; empty names (doubled or trailing
// separators) are passed over.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> names;
  std::string name;
  for (char c : path) {
    if (!Path::IsSeparator(c)) {
      name += c;
    } else if (!name.empty()) {
      names.push_back(std::move(name));
      // A moved-from string has no guaranteed content, so it is emptied before the next name.
      name.clear();
    }
  }
  if (!name.empty()) names.push_back(std::move(name));
  return names;
}

PathViewItem Item(const std::string& name, bool exists) { return {PrintableText(name, LineBreaks::kToBlanks), exists}; }

}  // namespace

std::vector<PathViewItem> MakePathViewItems(const char* path, const char* newFolder) {
  std::string full = Text(path);
  if (Text(newFolder)[0] != '\0') full += std::string("/") + newFolder;

  std::vector<PathViewItem> items;
  const std::string deepest = GetDeepestExistingFolder(full.c_str());
  // The cut goes by length: with "/home/ann" existing, "/home/ann/Games/X" leaves "/Games/X",
  // which gives Games and X.
  const std::vector<std::string> toCreate = Components(full.substr(deepest.size()));
  for (auto name = toCreate.rbegin(); name != toCreate.rend(); ++name) items.push_back(Item(*name, false));

  FolderChain chain;
  if (deepest.empty() || !DescribeExistingFolder(deepest, &chain)) return items;
  for (auto name = chain.namesBelowRoot.rbegin(); name != chain.namesBelowRoot.rend(); ++name)
    items.push_back(Item(*name, true));
  items.push_back(Item(chain.volumeRoot, true));
  return items;
}

std::vector<std::string> PathViewLines(const std::vector<PathViewItem>& items) {
  std::vector<std::string> lines;
  std::string indent;
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    // The marker follows the indent, so a new folder two levels down prints as "    + Games".
    lines.push_back(indent + (item->exists ? "" : kPathViewNewMarker) + item->name);
    indent += kPathViewIndent;
  }
  return lines;
}
