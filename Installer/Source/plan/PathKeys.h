// The conflict manager's path keys. A key is a path in internal form with every ".",
// empty and ".." component folded away and no trailing separator, so that two spellings
// of one place meet in one record; keys compare with ASCII case folding, never by locale.
#pragma once

#include <string>

enum class PathKeyStatus {
  kValid,
  kNotAbsolute,
  kLeavesRoot,  // a ".." climbs above the root of the path or out of the install folder
};

// Orders keys case-insensitively; a folder sorts before everything inside it.
struct PathKeyLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

bool PathKeysEqual(const std::string& a, const std::string& b);
// Whether key lies strictly inside folder (both keys).
bool PathKeyIsInside(const std::string& key, const std::string& folder);

// The key of path. installFolder is the key of the install folder, or "" when none is
// known: a path that lies in it may not climb out of it with "..".
PathKeyStatus MakePathKey(const char* path, const std::string& installFolder, std::string& key);
