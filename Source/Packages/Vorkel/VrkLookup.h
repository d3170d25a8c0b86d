// Finding a name: on disk under the base path, in a folder archive, and in the hash
// tables of the open archives in registry order.
#pragma once

#include "Packages/Vorkel/Archive.h"

namespace Vrk {

// What one FindFile call has learnt so far.
struct LookupContext {
  bool diskTried;
  Archive* found;  // the archive that holds the entry (a view's parent for a view)
  i32 hashIndex;   // -1 when none
  u32 blockIndex;
  char diskPath[VFILE_MAX_PATH];
};

// Every out-parameter is optional and cleared first. The found handle is the archive
// that was searched (a view itself for a view); the archive, with one reference that
// the caller gives back with Release, is the one that holds the entry. A name longer
// than the name limit, alone or behind a view's or folder's prefix, is not found:
// cutting it would name another file.
u32 FindFile(VFileArchiveHandle handle, const char* name, u32 flags, VFileArchiveHandle* foundHandle,
             Archive** archive, u32* blockIndex, i32* hashIndex, char* diskPath);

// The result for one archive; called with the registry mutex held.
u32 LocateFileInArchive(Archive* archive, const char* name, u32 flags, LookupContext* context);

// The probe of a hash table of size entries, which lookup, insertion and removal all
// follow: it starts at the name's home slot and goes on one slot at a time, wrapping
// at the table's end. The count comes from the archive and need not be a power of two;
// masking still keeps the home slot inside the table.
inline u32 HomeSlot(u32 indexHash, u32 size) { return indexHash & (size - 1); }
inline u32 NextSlot(u32 slot, u32 size) { return slot + 1 == size ? 0 : slot + 1; }

// The hash index of the name's entry, or -1. An entry whose block index lies outside
// the block table names nothing and is passed over. Called with the archive's mutex or
// the registry mutex held.
i32 FindHashEntry(Archive* archive, const char* name, bool neutralAllowed, bool* isDeleteMarker);

// Whether a relative name joined to a folder stays inside it once its "." and ".."
// components are folded: "a\..\b" does, "..\b" and "a\..\..\b" do not. Names from a
// patch are joined to the base path and to folder archives, and must not reach past them.
bool StaysInFolder(const char* name);

// A regular file at base path + name (VFILE_FIND_DISK_PATH; a rooted name as it is) or
// at base path + the name's last component (VFILE_FIND_DISK_BASENAME). A name that
// leaves the base path is not found.
bool LocateLooseFile(const char* name, u32 flags, char diskPath[VFILE_MAX_PATH]);

}  // namespace Vrk
