#include "System/File/FileError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "System/File/PendingError.h"
#include "System/Memory/Buffers.h"

namespace FileError {

void Fail(u32 code) { Error::SetLastFileError(code); }

void Report(u32 code, const char* format, const char* subject) {
  const int savedErrno = errno;
  Error::SetLastFileError(code);
  if (subject == nullptr) subject = "";
  // Sized from the subject, so a long path is never cut from the record.
  StackBuffer<char, 1024> text(static_cast<u32>(std::strlen(format) + std::strlen(subject) + 1));
  std::snprintf(text.Data(), text.Count(), format, subject);
  Error::Set(code, text.Data(), kCategory);
  errno = savedErrno;
}

}  // namespace FileError
