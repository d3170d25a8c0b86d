// Names from the install script that an operation puts below the root of its scope (the
// source or target root, the installer's folder). The root is joined to the name by plain
// concatenation, so the name alone decides where the path leads: below a root, a name that
// is absolute or climbs out with ".." is refused. Without a root the names are full paths,
// as the root location gives them.
#pragma once

#include <string>

#include "base/Result.h"

// root followed by name. An empty name names the root itself. tag names the caller in the
// refusal.
Result PlaceUnderRoot(const std::string& root, const std::string& name, std::string& path, const char* tag);
