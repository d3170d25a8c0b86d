// Text templates: printf into a fixed 1024-byte buffer, optionally after expanding the
// format's "{Name}" placeholders through the message table. The fixed size suits
// messages only; paths, XML lines and file names are built with FormatFull, which never
// cuts.
#pragma once

#include <string>

#include "System/Types.h"

// The size, terminator included, of a formatted message: a longer one is cut to its first
// kFormatStringSize - 1 bytes.
constexpr u32 kFormatStringSize = 1024;

std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Expands the format through gLocalizedStrings first: "{CouldntOpenFile%s}" looks up the
// symbol of that name, whose value carries the conversion that consumes the argument.
// The expanded text is a format, so table values are checked when a table is loaded
// (TemplateConversionsMatch).
std::string FormatLocalized(const char* format, ...);
// printf at whatever length the result has.
std::string FormatFull(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether a table value may stand in for its name as a printf format: the value's
// conversions, once positional ones are put in order, must be the name's conversions,
// and "%n" is never allowed. A value that fails is treated as missing by the loader.
bool TemplateConversionsMatch(const char* name, const char* value);
