// The escaped form of string and binary values in preference files: one line of
// printable text, with other bytes as runs of hex digits between '%' signs.
#pragma once

#include <string>

#include "System/Types.h"

namespace VRegEscape {

// Appends the escaped form of the bytes (no newline).
void Encode(const u8* data, u32 size, std::string* out);

// Appends the bytes of one escaped line (given without its newline). Never fails: a
// malformed run gives the bytes that can be made of it.
void Decode(const char* text, u32 length, std::string* out);

}  // namespace VRegEscape
