// Copying a file from an archive into another archive or onto disk: the stored bytes as
// they are when both sides allow it, else the decoded content, encoded again as the
// destination says.
#pragma once

#include "Packages/Vorkel/VFile.h"

// createFlags as for VFileCreateFile. A failed copy leaves nothing behind.
bool VFileCopyFile(VFileFileHandle source, VFileArchiveHandle destination, const char* name, u32 createFlags);
bool InternalCopyFileFast(VFileFileHandle source, VFileArchiveHandle destination, const char* name, u32 createFlags);
// copyTime: the new file gets the source's time.
bool InternalCopyFileSlow(VFileFileHandle source, VFileArchiveHandle destination, const char* name, u32 createFlags,
                          bool copyTime);
