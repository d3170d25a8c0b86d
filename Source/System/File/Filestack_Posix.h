// The POSIX file layer: performs every operation of the stack itself.
#pragma once

#include <dirent.h>

#include "System/File/FileStack.h"

namespace Posix {

// The image that FileStack pushes on the null layer.
const File::FileLayer& LayerImage();

// Requests that the layer's own code sends to the top of the stack, so that every layer
// above sees them. folder is null or an open folder that path names an entry of.
bool SendOpen(File::File* folder, const char* path, u32 mode, File::File** out);
bool SendClose(File::File* file);
bool SendDelete(File::File* folder, const char* path);

// The descriptor behind a handle that this layer opened; -1 for null.
int Descriptor(File::File* file);

// A stream of the entries of the folder open at descriptor folder, from the start,
// through a descriptor of its own, so that the folder's stays as it was. Null when the
// folder cannot be read.
DIR* OpenEntries(int folder);

// Writes the formatted line (one "%s") to standard error.
void ReportError(const char* format, const char* subject);

}  // namespace Posix
