// What the install-folder window shows of the folder an install goes to: the chain of
// folders from the root of its volume down to the last folder the install will create,
// as plain lines that any front end can print.
#pragma once

#include <string>
#include <vector>

struct PathViewItem {
  std::string name;  // printable; the root of the volume is named by where it is mounted
  bool exists;       // false for a folder the install will create
};

// The items of path (slash form, absolute) with newFolder appended below it, deepest
// first: every folder that does not exist yet, then the deepest existing folder and each
// of its parents up to and including the root of its volume, spelled as they are on disk.
// A path with no existing folder (a relative one) gives only the folders to create.
std::vector<PathViewItem> MakePathViewItems(const char* path, const char* newFolder);

// One line per item, the volume's root first and each deeper folder indented by
// kPathViewIndent more blanks; a folder the install will create is marked with
// kPathViewNewMarker.
constexpr const char* kPathViewIndent = "  ";
constexpr const char* kPathViewNewMarker = "+ ";
std::vector<std::string> PathViewLines(const std::vector<PathViewItem>& items);

// The platform's answer for one existing folder: the root of its volume (where it is
// mounted) and the names of the folders from below that root down to the folder itself.
// False when the folder does not exist.
struct FolderChain {
  std::string volumeRoot;
  std::vector<std::string> namesBelowRoot;
};
bool DescribeExistingFolder(const std::string& folder, FolderChain* chain);
