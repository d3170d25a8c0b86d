// Path strings. '/' and '\' are both separators everywhere: the engine and the archive
// library keep backslash paths, the system wants slashes, and ToPosix converts at the
// boundary. Every operation writes into a caller's buffer of a given size, never past
// it, always terminated.
#pragma once

#include "System/Types.h"

namespace Path {

constexpr u32 kMaxPath = 1024;

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

const char* GetFileName(const char* path);
const char* GetExtension(const char* path);
const char* FindLastSeparator(const char* path, u32 maxLen);

// style 0 takes the path's own first separator, or '/' when it has none.
void AppendSeparator(char* path, u32 size, char style);
char* CopyWithUniformSeparators(const char* src, char* dst, i32 dstSize);
char* ToPosix(const char* src, char* dst, i32 dstSize);
void Join(char* dst, u32 dstSize, const char* directory, const char* name);
void Split(const char* path, char* dir, i32 dirSize, char* name, i32 nameSize);

// Whether the first length bytes of path name an application bundle: "X.app", any case.
bool HasBundleExtension(const char* path, u32 length);
// The length of "X.app" when path lies at X.app/Contents/MacOS/<name>, else 0.
u32 GetBundleLength(const char* path);

// The running application: the X.app bundle that holds the executable at
// X.app/Contents/MacOS/<exe>, else the executable itself.
bool GetApplicationPath(char* buffer, i32 size);
bool GetApplicationDirectory(char* buffer, u32 size);

// Data shared by the user's programs ($XDG_DATA_HOME).
bool GetSharedUserDataFolder(char* buffer, u32 size);
// The user's private folder for temporary items, created 0700 and refused when it is a
// link, belongs to someone else or is writable by others.
bool GetTemporaryItemsFolder(char* buffer, u32 size);
// A new, empty folder "<temporary items>/Quorvane/<prefix>_XXXXXXXX"; an existing name
// is never reused.
bool CreateTempDirectory(const char* prefix, char* out, i32 outSize);

}  // namespace Path
