// What is at a path itself, a symbolic link not followed: the commit moves and deletes
// entries, never what a link leads to.
#pragma once

#include "System/Types.h"

// File::kTypeFile for a file or a link (wherever it leads, or nowhere), kTypeDirectory for
// a real folder, kTypeMissing when nothing is there.
u32 GetEntryType(const char* path);
inline bool EntryExists(const char* path) { return GetEntryType(path) != 0; }
