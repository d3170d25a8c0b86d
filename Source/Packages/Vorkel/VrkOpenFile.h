// A found file opened as a chain of stream units: a window over its stored bytes, the
// sector decoder, the whole-file CRC-32 check, the alignment unit, the own lock and the
// file object on top.
#pragma once

#include "Packages/Vorkel/Archive.h"
#include "System/Memory/Buffers.h"

namespace Vrk {

// The window over a stored file's bytes in the archive's unit and, for a file that
// needs it, the sector decoder above it; null after VFILE_ERROR_FILE_INVALID when the
// record cannot describe a readable file. Takes a reference to the archive's unit.
IOUnit* OpenStoredData(IOUnitContainer* container, Archive* archive, const ArchiveFileRecord& record,
                       u32 blockIndex, const char* name);

// Reads a whole stored file by name without the file object, for the archive's own
// special files while its tables are being loaded (under the registry mutex). False
// when the file is missing, larger than limit, or cannot be read.
bool ReadSpecialFile(Archive* archive, const char* name, u32 limit, ByteBuffer* out);

// Fills the records' CRC, time and MD5 from "(attributes)"; a missing or unacceptable
// file is reported on standard error and changes nothing.
void LoadAttributes(Archive* archive);

}  // namespace Vrk
