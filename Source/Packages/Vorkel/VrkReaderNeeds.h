// Stand-ins for the lookup and listfile functions of the reading side, until it lands.
#pragma once

#include "Packages/Vorkel/Archive.h"

// The hash index of the name's entry, or -1.
i32 FindHashEntry(Archive* archive, const char* name, bool neutralAllowed, bool* isDeleteMarker);
// Acquires the name set; whether the listfile is complete.
bool LoadListfile(Archive* archive);
void ReleaseListfile(Archive* archive);
u32 FindFile(VFileArchiveHandle handle, const char* name, u32 findFlags, VFileArchiveHandle* foundHandle,
             Archive** foundArchive, u32* blockIndex, i32* hashIndex, char* diskPath);
