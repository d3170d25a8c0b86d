#include "base/OggMemorySource.h"

#include <algorithm>
#include <cstdio>

#include "System/Memory/Memory.h"

size_t OggMemoryRead(void* buffer, size_t itemSize, size_t itemCount, void* source) {
  auto* memory = static_cast<OggMemorySource*>(source);
  if (itemSize == 0) return 0;
  const size_t items = std::min<size_t>(itemCount, (memory->size - memory->position) / itemSize);
  // Empty data may come without a buffer.
  if (items == 0) return 0;
  // At most the bytes that are left, so the count fits 32 bits.
  const u32 bytes = static_cast<u32>(items * itemSize);
  Memory::Copy(buffer, memory->data + memory->position, bytes);
  memory->position += bytes;
  return items;
}

int OggMemorySeek(void* source, ogg_int64_t offset, int whence) {
  auto* memory = static_cast<OggMemorySource*>(source);
  ogg_int64_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = memory->position; break;
    case SEEK_END: base = memory->size; break;
    default: return 0;
  }
  // Compared before adding, so that no offset can overflow or wrap onto a valid place.
  if (offset < -base || offset > static_cast<ogg_int64_t>(memory->size) - base) return -1;
  memory->position = static_cast<u32>(base + offset);
  return 0;
}

int OggMemoryClose(void*) { return 0; }

long OggMemoryTell(void* source) { return static_cast<OggMemorySource*>(source)->position; }

ov_callbacks OggMemoryCallbacks() { return {OggMemoryRead, OggMemorySeek, OggMemoryClose, OggMemoryTell}; }
