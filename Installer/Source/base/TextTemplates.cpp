/*
 * Arguments are formatted by String::FormatV into a stack buffer first. FormatString and
 * FormatLocalized return what fits there, while FormatFull uses the returned length to decide
 * whether a second pass is needed.
 */
#include "base/TextTemplates.h"

#include <cstdarg>

#include "base/GlobalSymbols.h"
#include "System/String/String.h"

namespace {

std::string FormatFixedV(const char* format, va_list arguments) {
  char text[kFormatStringSize];
  String::FormatV(text, sizeof text, format, arguments);
  return text;
}

}  // namespace

std::string FormatString(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatFixedV(format, arguments);
  va_end(arguments);
  return text;
}

std::string FormatLocalized(const char* format, ...) {
  // Expansion comes before formatting, so braces inside an argument are not expanded.
  const std::string expanded = gLocalizedStrings.Substitute(format);
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatFixedV(expanded.c_str(), arguments);
  va_end(arguments);
  return text;
}

std::string FormatFull(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The first pass uses up its argument list, so the second needs a copy taken beforehand.
  va_copy(again, arguments);
  char text[kFormatStringSize];
  const i32 length = String::FormatV(text, sizeof text, format, arguments);
  va_end(arguments);
  std::string result;
  if (length < 0) {
    result = text;
  } else if (static_cast<u32>(length) < sizeof text) {
    result.assign(text, static_cast<size_t>(length));
  } else {
    // A length of 1023 still fits the buffer; 1024 needs 1025 bytes with the terminator, which the
    // last resize cuts off again.
    result.resize(static_cast<size_t>(length) + 1);
    String::FormatV(result.data(), static_cast<u32>(result.size()), format, again);
    result.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return result;
}
