// Loading the install script, InstallerFileList.xml, into the engine's op list. Each load
// first restores the script symbols to their defaults, so the `replace` symbols of an
// earlier script do not reach this one. A result above WARNING is a failed load; the
// operations read before the failure stay in the list, which owns them.
#pragma once

#include "base/Result.h"
#include "Packages/Vorkel/VFile.h"
#include "phases/OpList.h"

// A file on disk.
Result LoadInstallerFileList(const char* path, OpList* ops);
// A file inside an open archive.
Result LoadInstallerFileListFromArchive(VFileArchiveHandle archive, const char* name, OpList* ops);
