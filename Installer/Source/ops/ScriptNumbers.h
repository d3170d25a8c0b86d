// The numbers of the install script's integer attributes. A value is expanded through the
// script symbols first, then read as a decimal number from its start, the way atoi reads
// it ("12 files" is 12, "many" is 0), but over 64 bits: a number beyond the int range has
// a defined answer instead of atoi's undefined one.
#pragma once

#include "System/Types.h"

// The low 32 bits of the number, so that "4294967295" and "-1" both give 0xFFFFFFFF.
u32 ExpandedNumber(const char* text);
// True when the number is not 0.
bool ExpandedFlag(const char* text);
