// What the temporary data folder and the installer-file lookup need of the system beyond
// the file API: a folder made only when its name is free, and the spelling a path has on
// disk, which the file API's case-insensitive lookup hides.
#pragma once

#include <string>

enum class FolderCreation {
  kCreated,
  kNameTaken,  // something of that name exists already; it is left alone
  kFailed,
};

// Makes the folder (either form), for this user alone. An existing entry of that name,
// whoever made it and whatever it is, is never taken over.
FolderCreation CreateFolderExclusively(const char* path);

// The absolute path in slash form, links resolved and every component spelled as it is
// on disk; "" when the path names nothing.
std::string ResolveOnDiskPath(const char* path);
