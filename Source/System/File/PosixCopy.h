// Copies of the POSIX layer. The data go through ReadAt and WriteAt of the top of the
// stack; a copy takes its source's permission bits, never write for others.
#pragma once

#include "System/File/FileStack.h"

namespace Posix {

// Copy: without overwrite the destination must not exist; with it, a complete copy takes
// the destination's place only once it is flushed. A source and destination that are
// the same file are refused.
bool HandleCopy(File::FileLayer* layer, File::FileRequest* request);

// Copies the plain file at path into a new file at newPath, which must not exist. folder
// and newFolder are null, or open folders whose entries the paths name; an entry is
// never read through a link. On failure no new file is left behind.
bool CopyToNewFile(File::File* folder, const char* path, File::File* newFolder, const char* newPath);

}  // namespace Posix
