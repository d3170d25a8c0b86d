// The POSIX file layer: performs every operation of the stack itself.
#pragma once

#include "System/File/FileStack.h"

namespace Posix {

// The image that FileStack pushes on the null layer.
const File::FileLayer& LayerImage();

// Writes the formatted line (one "%s") to standard error.
void ReportError(const char* format, const char* subject);

}  // namespace Posix
