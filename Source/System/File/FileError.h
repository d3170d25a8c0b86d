// How the file layer reports a failure: the calling thread's last file error, and for
// opening, reading and writing also a record of category 1 on its error stack.
#pragma once

#include "System/Types.h"

namespace FileError {

// Sets the last file error only.
void Fail(u32 code);
// Sets the last file error and pushes the record format (one "%s") filled with subject.
// errno is left as the failing call set it.
void Report(u32 code, const char* format, const char* subject);

}  // namespace FileError
