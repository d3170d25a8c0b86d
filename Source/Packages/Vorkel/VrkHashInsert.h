// Changes of an archive's hash table: inserting a new name, removing an entry, and
// rebuilding the table at another size from the names of the name set.
#pragma once

#include "Packages/Vorkel/Archive.h"

// Hash tables grow to at least this many entries.
constexpr u32 kVrkMinimumGrownHashSize = 65536;

// Puts an entry for the name and block into the first free or deleted place of its
// probe, growing the table once when there is none; false (with a line on standard
// error) when no place can be had. Runs under the archive's mutex.
bool InsertHashEntry(Archive* archive, const char* name, u32 blockIndex);

// Removes the name's entry (found first when hashIndex is -1) and its block; false
// when there is none, or when the entry at hashIndex is not in use or holds another
// name's checks. The name leaves the name set.
bool RemoveHashEntry(Archive* archive, const char* name, i32 hashIndex);

// Rebuilds the table at newSize entries (a power of two), dropping deleted entries;
// fails, keeping the old table, when some entry in use has no known name.
bool ResizeHashTable(Archive* archive, u32 newSize);

// The hash table size that the write-back gives an archive of this many blocks.
u32 WriteBackHashSize(u32 blockCount);
