/*
 * Keeps the library's last error and puts texts on the error stack. Raise builds its text from the
 * code's name, while Push takes the caller's; both file the record under the archive category,
 * which StackHoldsCategory can look for.
 */
#include "Packages/Vorkel/VFileError.h"

#include <atomic>

#include "System/Error/Error.h"
#include "System/String/String.h"

namespace VFileError {
namespace {

struct ErrorName {
  u32 code;
  const char* name;
};

// A new code needs a line here too, or Raise reports it with an empty name.
constexpr ErrorName kErrorNames[] = {
    {VFILE_ERROR_FILE_NOT_FOUND, "VFILE_ERROR_FILE_NOT_FOUND"},
    {VFILE_ERROR_INVALID_HANDLE, "VFILE_ERROR_INVALID_HANDLE"},
    {VFILE_ERROR_END_OF_FILE, "VFILE_ERROR_END_OF_FILE"},
    {VFILE_ERROR_INVALID_PARAMETER, "VFILE_ERROR_INVALID_PARAMETER"},
    {VFILE_ERROR_OPERATION_FAILED, "VFILE_ERROR_OPERATION_FAILED"},
    {VFILE_ERROR_NOT_ARCHIVE, "VFILE_ERROR_NOT_ARCHIVE"},
    {VFILE_ERROR_BAD_PATHNAME, "VFILE_ERROR_BAD_PATHNAME"},
    {VFILE_ERROR_FILE_INVALID, "VFILE_ERROR_FILE_INVALID"},
    {VFILE_ERROR_NOT_AUTHENTICATED, "VFILE_ERROR_NOT_AUTHENTICATED"},
    {VFILE_ERROR_BAD_COPY_RANGE, "VFILE_ERROR_BAD_COPY_RANGE"},
    {VFILE_ERROR_CANNOT_CREATE_COPY_FILE, "VFILE_ERROR_CANNOT_CREATE_COPY_FILE"},
    {VFILE_ERROR_COPY_READ_FAILED, "VFILE_ERROR_COPY_READ_FAILED"},
    {VFILE_ERROR_COPY_WRITE_FAILED, "VFILE_ERROR_COPY_WRITE_FAILED"},
    {VFILE_ERROR_COPY_CLOSE_FAILED, "VFILE_ERROR_COPY_CLOSE_FAILED"},
};

// One word for the whole process; concurrent failures simply overwrite each other.
std::atomic<u32> lastError{0};

// Paths are at most 259 characters, so every text fits with room to spare.
constexpr u32 kTextSize = 1024;

}  // namespace

const char* Name(u32 code) {
  for (const ErrorName& entry : kErrorNames) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

// Relaxed order suffices for a lone word, but reading a code promises nothing about other data the
// failing thread wrote.
void SetLast(u32 code) { lastError.store(code, std::memory_order_relaxed); }

u32 GetLast() { return lastError.load(std::memory_order_relaxed); }

// Code 2 with function "F" and subject "a.txt" gives "F - VFILE_ERROR_FILE_NOT_FOUND - a.txt". An
// unknown code leaves the middle empty, since a null must not reach %s.
void Raise(u32 code, const char* function, const char* subject) {
  SetLast(code);
  const char* name = Name(code);
  char text[kTextSize];
  if (subject != nullptr) {
    String::Format(text, sizeof text, "%s - %s - %s", function, name != nullptr ? name : "", subject);
  } else {
    String::Format(text, sizeof text, "%s - %s", function, name != nullptr ? name : "");
  }
  Error::Set(code, text, Error::kCategoryArchive);
}

// VFileReadFile passes 0 to add its text while keeping the code set by the failed read.
void Push(u32 code, const char* text) {
  if (code != 0) SetLast(code);
  Error::Set(code, text, Error::kCategoryArchive);
}

// Stops at the first match; an empty stack gives false.
bool StackHoldsCategory(u32 category) {
  for (const ErrorRecord* record = Error::GetStack(); record != nullptr; record = record->next) {
    if (record->category == category) return true;
  }
  return false;
}

}  // namespace VFileError
