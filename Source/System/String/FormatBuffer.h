// A fixed character buffer filled by printf at construction and used as a C string:
// messages, semaphore names and error texts. Formats may use "%I64".
#pragma once

#include <cstdarg>

#include "System/String/String.h"
#include "System/Types.h"

template <u32 N>
class FormatBuffer {
  static_assert(N > 0, "a format buffer needs room for its terminator");

 public:
  explicit FormatBuffer(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    String::FormatV(text_, N, format, arguments);
    va_end(arguments);
  }

  const char* Text() const { return text_; }
  operator const char*() const { return text_; }

  static constexpr u32 Size() { return N; }

 private:
  char text_[N];
};
