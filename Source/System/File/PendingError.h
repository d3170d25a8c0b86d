// Stand-in for the error module until it lands; removed at the merge.
#pragma once

#include "System/Types.h"

namespace Error {
void Set(u32 code, const char* text, u32 category);
void SetLastFileError(u32 code);
}  // namespace Error

namespace File {
u32 GetLastError();
}  // namespace File
