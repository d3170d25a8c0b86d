// Decoder for the PKWARE DCL "implode" format. The system only ever reads this format.
// Input and output go through callbacks so that the decoder can sit on buffers or streams;
// its result codes are those of the format's public reference decoder.
#pragma once

#include "System/Types.h"

// Hands the decoder its next piece of input: stores a pointer to the bytes in *bytes and
// returns how many there are; 0 means the input has ended. The bytes must stay valid until
// the next call.
using ExplodeInput = u32 (*)(void* context, const u8** bytes);

// Receives the next piece of output (1 to 4096 bytes). A non-zero return refuses it and
// stops the decode.
using ExplodeOutput = int (*)(void* context, const u8* bytes, u32 length);

constexpr int kExplodeOk = 0;
constexpr int kExplodeOutputRefused = 1;
constexpr int kExplodeInputEnded = 2;
constexpr int kExplodeBadLiteralMode = -1;
constexpr int kExplodeBadDictionarySize = -2;
constexpr int kExplodeDistanceTooFar = -3;

// Output leaves in pieces of exactly this size, except the last one.
constexpr u32 kExplodeWindowSize = 4096;

// Decodes one stream. On any result but kExplodeBadLiteralMode and kExplodeBadDictionarySize
// the output decoded so far has already been delivered (unless the output function refused
// it), so a caller that got a non-zero result discards what it received. The decoder's whole
// state lives on the stack; it allocates nothing.
int Explode(ExplodeInput input, void* inputContext, ExplodeOutput output, void* outputContext);
