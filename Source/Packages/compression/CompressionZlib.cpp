// zlib-format deflate of one block, with zlib's state taken from the calling thread's
// arena so that a sector costs no heap allocation.
#include <zlib.h>

#include "Packages/compression/Compression.h"
#include "System/Memory/Arena.h"

namespace Compression {

namespace {

constexpr int kMemoryLevel = 8;
constexpr int kSmallestWindowBits = 8;
constexpr int kLargestWindowBits = 15;

int ZlibLevel(u32 level) {
  switch (level) {
    case kLevelBest: return Z_BEST_COMPRESSION;
    case kLevelFast: return Z_BEST_SPEED;
    default: return Z_DEFAULT_COMPRESSION;
  }
}

// The smallest window that spans the input: no match can reach further back, and a
// smaller window keeps the state small.
int WindowBits(u32 inLength) {
  int bits = kSmallestWindowBits;
  while (bits < kLargestWindowBits && inLength > (1u << bits)) ++bits;
  return bits;
}

void UseThreadArena(z_stream* stream) {
  Memory::Arena* arena = Memory::GetThreadArena();
  Memory::ResetArena(arena);
  stream->zalloc = Memory::ArenaAlloc;
  stream->zfree = Memory::ArenaFree;
  stream->opaque = arena;
}

void SetBuffers(z_stream* stream, void* out, u32 outLength, const void* in, u32 inLength) {
  stream->next_in = static_cast<Bytef*>(const_cast<void*>(in));
  stream->avail_in = inLength;
  stream->next_out = static_cast<Bytef*>(out);
  stream->avail_out = outLength;
}

}  // namespace

bool CompressZlib(void* out, u32* outLength, const void* in, u32 inLength, u32* extra, u32 level) {
  *extra = 0;
  z_stream stream{};
  UseThreadArena(&stream);
  if (deflateInit2(&stream, ZlibLevel(level), Z_DEFLATED, WindowBits(inLength), kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  SetBuffers(&stream, out, *outLength, in, inLength);
  const bool finished = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  const bool ended = deflateEnd(&stream) == Z_OK;
  if (!finished || !ended) return false;
  *outLength = static_cast<u32>(stream.total_out);
  return true;
}

bool DecompressZlib(void* out, u32* outLength, const void* in, u32 inLength) {
  z_stream stream{};
  UseThreadArena(&stream);
  if (inflateInit(&stream) != Z_OK) return false;
  SetBuffers(&stream, out, *outLength, in, inLength);
  const bool finished = inflate(&stream, Z_FINISH) == Z_STREAM_END;
  const bool ended = inflateEnd(&stream) == Z_OK;
  if (!finished || !ended) return false;
  *outLength = static_cast<u32>(stream.total_out);
  return true;
}

}  // namespace Compression
