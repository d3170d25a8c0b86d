// The transport's text handling, shared by its request builders.
#pragma once

#include <string>

#include "System/Types.h"

namespace Transport {

// A Content-Length value: leading digits after optional blanks and sign, read as 64 bits
// (a download may pass 4 GB) and held at the limits; 0 when there are none.
i64 ParseContentLength(const char* text);

// The URL with every byte that may not appear in one escaped as %XX, UTF-8 bytes included.
std::string EscapeUrl(const char* url);

// A header value that would end its line early and start another.
bool HasLineBreak(const char* value);

}  // namespace Transport
