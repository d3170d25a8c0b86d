// Per-thread error state: the last file error and a stack of error records, newest
// first. Nothing is shared between threads, so a failure's reason is read on the
// thread that made the failing call and no other thread can overwrite it.
#pragma once

#include "System/Types.h"

struct ErrorRecord {
  ErrorRecord* next;  // the next older record
  // 0 on an empty stack, else one more than the record below; keeps counting when
  // old records are dropped.
  i32 depth;
  // This record's line followed by the lines of the records below it that are kept.
  char* history;
  char* text;
  u32 code;
  u32 category;
};

struct ThreadErrorState {
  u32 lastFileError;
  ErrorRecord* top;
};

namespace Error {

// The records a stack keeps; older ones are dropped, their lines with them.
constexpr u32 kMaxRecords = 16;

// Who reported an error.
constexpr u32 kCategoryFile = 1;
constexpr u32 kCategoryArchive = 4;
constexpr u32 kCategoryStreaming = 20;
constexpr u32 kCategoryHttp = 21;

// The file layer's codes: the last file error and the code of category-1 records.
constexpr u32 kFileNoError = 0;
constexpr u32 kFilePathNotFound = 2;
constexpr u32 kFileOpenFailed = 4;
constexpr u32 kFileWroteNothing = 6;
constexpr u32 kFileEndOfFile = 7;
constexpr u32 kFileBadCall = 8;
constexpr u32 kFileNotSupported = 9;
constexpr u32 kFileRangeError = 10;
// A refused read or write: this base plus the system's error number.
constexpr u32 kFileSystemErrorBase = 100;

// Pushes a record onto the calling thread's stack; a null text counts as "".
void Set(u32 code, const char* text, u32 category);
// Builds a record over top and answers the new top, trimming the chain to kMaxRecords.
ErrorRecord* PushRecord(ErrorRecord* top, u32 code, const char* text, u32 category);
// Makes top the calling thread's stack, freeing the previous chain when it differs;
// null clears the stack.
void SetStack(ErrorRecord* top);
void FreeStack(ErrorRecord* top);
// The newest record of the calling thread's stack, null when it is empty.
ErrorRecord* GetStack();

// The calling thread's state, made on first use; null only when no thread-local key
// can be created.
ThreadErrorState* GetThreadState();

}  // namespace Error

namespace File {

// The calling thread's last file error; 0 until the first failure, never reset by success.
u32 GetLastError();
void SetLastError(u32 code);

}  // namespace File
