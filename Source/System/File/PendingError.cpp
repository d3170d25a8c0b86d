// Stand-in for the error module until it lands; removed at the merge.
#include "System/File/PendingError.h"

namespace {
thread_local u32 gLastFileError = 0;
}  // namespace

namespace Error {
void Set(u32, const char*, u32) {}
void SetLastFileError(u32 code) { gLastFileError = code; }
}  // namespace Error

namespace File {
u32 GetLastError() { return gLastFileError; }
}  // namespace File
