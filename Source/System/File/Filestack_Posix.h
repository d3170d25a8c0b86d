// The POSIX file layer: performs every operation of the stack itself.
#pragma once

#include <dirent.h>

#include "System/File/FileStack.h"

namespace Posix {

// The image that FileStack pushes on the null layer.
const File::FileLayer& LayerImage();

// A stream of the entries of the folder open at descriptor folder, from the start,
// through a descriptor of its own, so that the folder's stays as it was. Null when the
// folder cannot be read.
DIR* OpenEntries(int folder);

// Writes the formatted line (one "%s") to standard error.
void ReportError(const char* format, const char* subject);

}  // namespace Posix
