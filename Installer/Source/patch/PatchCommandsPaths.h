// The paths that a patch names in its command file and its list files: files to patch,
// delete or copy, the program to open at the end, the bundles whose versions it tests.
// They are relative to the install folder and come from the patch itself, so each one is
// checked before it is used or written into the install script.
#pragma once

#include <string>

#include "base/Result.h"
#include "System/Types.h"

// The longest path the command file may give; a longer one is refused, not cut short into
// a path that names something else.
constexpr u32 kMaxCommandPathLength = 255;

// A command-file path may start with this, standing for the install folder.
constexpr const char* kInstallPathPrefix = "$(InstallPath)\\";

// The path without a leading kInstallPathPrefix (matched case-sensitively).
std::string WithoutInstallPathPrefix(const std::string& path);

// SUCCESS, or ERROR naming the path and, as the message's tag, where it came from (a list
// file's name, a command). A path must name something strictly inside the install folder:
// not absolute, no ".." component, not the folder itself (empty or only "." components);
// and it must hold no "{...}", which the install script would expand as a symbol.
Result CheckPatchPath(const std::string& path, const char* source);
