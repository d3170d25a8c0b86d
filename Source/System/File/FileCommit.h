// File calls for a commit that must be exact and must survive a crash: a folder that is
// certainly the caller's own, and barriers that make what was written or renamed durable
// before the next step relies on it. Each goes through the layer stack like every File
// call, so layers above the POSIX one see them.
#pragma once

#include "System/Types.h"

namespace File {

// Mode bit of a CreateDirectory request: the folder must be new. Any entry of that
// name, a folder or a link included, makes the request fail.
constexpr u32 kCreateNewOnly = 0x1;

// Mode bit of Move requests and of GetFileType requests with kTypeNoFollow: the names are
// taken as they are spelled. Without it, a missing name costs a search of its folder for
// an entry that differs only in case; a commit that makes thousands of fresh names of its
// own needs none.
constexpr u32 kExactNames = 0x2;

// Creates one folder (its parent must exist) that did not exist before, so that nothing
// already there, and nothing a link leads to, is ever taken for it.
bool CreateNewDirectory(const char* path);

// Move with the destination taken as spelled (the source is still found in any case);
// never replaces what is there.
bool MoveExactly(const char* from, const char* to);
// What is at the path itself, a link not followed, the last name taken as spelled:
// kTypeFile for a file or a link, kTypeDirectory for a real folder, kTypeMissing.
u32 GetEntryTypeExactly(const char* path);

// Makes the entries of the folder at path durable (fsync of the folder); a link at the
// end of the path is refused, never followed.
bool SyncDirectory(const char* path);

// Makes everything written to the file systems that hold the paths durable: one syncfs
// per file system, however many of the paths lie on it. Sent as a Flush request without
// a handle, the paths in its buffer and their number in its count.
bool SyncFileSystems(const char* const* paths, u32 count);

}  // namespace File
