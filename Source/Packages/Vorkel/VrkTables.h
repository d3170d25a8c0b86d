// Reading an archive's tables and its "(attributes)" file.
#pragma once

#include <vector>

#include "Packages/Vorkel/Archive.h"

namespace Vrk {

// Reads and deciphers the tables that the header describes; false, with a line on
// standard error, when one cannot be read.
bool ReadTables(Archive* archive, std::vector<VRKHashEntry>* hashEntries, std::vector<ArchiveFileRecord>* records);

// Fills the records' CRC, time and MD5 from the content of "(attributes)"; false, leaving
// the records as they are, when the content does not fit its flags or the block count.
bool ApplyAttributes(const u8* data, u32 size, std::vector<ArchiveFileRecord>* records);

}  // namespace Vrk
