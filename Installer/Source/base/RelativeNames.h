// Names from outside input (the install script, archives, tables) that the engine joins
// to a folder by concatenation. Such a name must stay inside the folder it is joined to,
// whatever the input says.
#pragma once

#include <string>

// Not empty, not absolute (no root, no leading separator) and without a ".." component;
// either separator counts.
bool StaysInsideFolder(const std::string& name);
