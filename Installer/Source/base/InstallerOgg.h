// Sound files travel in the installer's archives and patches as Ogg Vorbis and are
// installed as WAV files.
#pragma once

#include "base/Result.h"
#include "System/Memory/Buffers.h"
#include "System/Types.h"

// Decodes a whole Ogg Vorbis stream held in memory into a complete WAV file image: a
// 44-byte RIFF header and 16-bit PCM, channels interleaved. Every logical stream must
// have the same rate and one or two channels, the same for all. On failure wav is
// unchanged, or resized but not completely written.
Result InstallerDecompressOgg(const void* data, u32 size, InlineBuffer& wav);
