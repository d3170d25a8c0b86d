// Ogg data held in memory, read by the Vorbis decoder through callbacks that behave like
// fread, fseek, fclose and ftell on a read-only file.
#pragma once

#include <tremor/ivorbisfile.h>

#include <cstddef>

#include "System/Types.h"

struct OggMemorySource {
  const u8* data;
  u32 size;
  u32 position;
};

// Like fread: copies whole items only, advances the position by them and returns how
// many items it copied.
size_t OggMemoryRead(void* buffer, size_t itemSize, size_t itemCount, void* source);
// whence 0, 1, 2 as SEEK_SET, SEEK_CUR, SEEK_END (any other keeps the position); a
// target before the start or past the end answers -1 and leaves the position alone.
int OggMemorySeek(void* source, ogg_int64_t offset, int whence);
// The memory belongs to the caller: nothing is freed.
int OggMemoryClose(void* source);
long OggMemoryTell(void* source);

ov_callbacks OggMemoryCallbacks();
