// The close hook of a changed archive: writes the special files, compacts the block
// table, rebuilds the hash table and writes the tables and the header behind the data.
#pragma once

#include "Packages/Vorkel/Archive.h"

// Every failure is reported on standard error; the header (and with it the magic) is
// written only when the tables it points to were written and flushed.
bool WriteArchiveChanges(Archive* archive);
