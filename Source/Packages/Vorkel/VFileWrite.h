// Creating files in archives, folder archives and on disk, delete markers, deleting
// entries and setting file times. A packed archive is changed in place: from its first
// change its magic is zeroed on disk, and its close hook writes the tables back when its
// last reference goes.
#pragma once

#include "Packages/Vorkel/Archive.h"
#include "Packages/Vorkel/VFile.h"

// Makes a packed archive ready for changes, once: loads and keeps its name set, removes
// the special files, zeroes the magic and sets the write-back as close hook. False when
// the magic cannot be zeroed, since the archive's old tables are about to be overwritten.
bool PrepareArchiveForWrite(Archive* archive);

// A write-only file; the caller writes exactly size bytes through it and releases it.
// Releasing it before that fails and takes the file out of the archive again.
bool VFileCreateFile(VFileArchiveHandle archive, const char* name, u32 size, u32 createFlags, VFileFileHandle* file);
bool CreateLooseFile(const char* diskPath, const char* name, Archive* archive, u32 createFlags, VFileFileHandle* file);
bool VFileCreateDeleteMarker(VFileArchiveHandle archive, const char* name);
bool VFileSetFileTime(VFileFileHandle file, u64 time);
// 0: nothing deleted; 1: an archive entry removed; 2: a disk file deleted.
u32 VFileDeleteFile(VFileArchiveHandle archive, const char* name, u32 findFlags);
