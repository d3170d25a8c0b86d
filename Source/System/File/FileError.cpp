#include "System/File/FileError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "System/Error/Error.h"
#include "System/Memory/Buffers.h"

namespace FileError {

void Fail(u32 code) { File::SetLastError(code); }

void Report(u32 code, const char* format, const char* subject) {
  const int savedErrno = errno;
  File::SetLastError(code);
  if (subject == nullptr) subject = "";
  // Sized from the subject, so a long path is never cut from the record.
  StackBuffer<char, 1024> text(static_cast<u32>(std::strlen(format) + std::strlen(subject) + 1));
  std::snprintf(text.Data(), text.Count(), format, subject);
  Error::Set(code, text.Data(), Error::kCategoryFile);
  errno = savedErrno;
}

}  // namespace FileError
