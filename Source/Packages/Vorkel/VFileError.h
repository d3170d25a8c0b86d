// The archive library's error codes, their names and how a failure is reported: the
// process-wide last error, and a text on the calling thread's error stack.
#pragma once

#include "System/Types.h"

constexpr u32 VFILE_ERROR_FILE_NOT_FOUND = 2;
constexpr u32 VFILE_ERROR_INVALID_HANDLE = 6;
constexpr u32 VFILE_ERROR_END_OF_FILE = 38;
constexpr u32 VFILE_ERROR_INVALID_PARAMETER = 87;
constexpr u32 VFILE_ERROR_OPERATION_FAILED = 104;
constexpr u32 VFILE_ERROR_NOT_ARCHIVE = 108;
constexpr u32 VFILE_ERROR_BAD_PATHNAME = 161;
constexpr u32 VFILE_ERROR_FILE_INVALID = 1006;
constexpr u32 VFILE_ERROR_NOT_AUTHENTICATED = 1244;
constexpr u32 VFILE_ERROR_BAD_COPY_RANGE = 2000;
constexpr u32 VFILE_ERROR_CANNOT_CREATE_COPY_FILE = 2001;
constexpr u32 VFILE_ERROR_COPY_READ_FAILED = 2002;
constexpr u32 VFILE_ERROR_COPY_WRITE_FAILED = 2003;
constexpr u32 VFILE_ERROR_COPY_CLOSE_FAILED = 2004;

namespace VFileError {

// "VFILE_ERROR_..." for a known code, null for any other.
const char* Name(u32 code);

// Sets the last error only.
void SetLast(u32 code);
u32 GetLast();

// Sets the last error and pushes "<function> - <name>" (or "<function> - <name> - <subject>"
// when a subject is given) with the archive category.
void Raise(u32 code, const char* function, const char* subject = nullptr);
// Pushes a text of the archive category as it is; code 0 leaves the last error alone.
void Push(u32 code, const char* text);

// Whether the calling thread's error stack holds a record of the category.
bool StackHoldsCategory(u32 category);

}  // namespace VFileError
