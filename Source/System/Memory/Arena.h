// A per-thread bump allocator that keeps zlib's allocations off the heap while a
// sector is compressed or decompressed. Resetting the cursor reclaims everything.
#pragma once

#include <cstddef>

#include "System/Types.h"

namespace Memory {

constexpr u32 kArenaSize = 300000;

struct Arena {
  alignas(std::max_align_t) u8 block[kArenaSize];
  u8* cursor;
};

// The calling thread's arena, created on first use and freed when the thread ends.
Arena* GetThreadArena();
void ResetArena(Arena* arena);

// zlib's allocation callbacks, with the arena as their opaque pointer.
void* ArenaAlloc(void* arena, u32 items, u32 size);
void ArenaFree(void* arena, void* ptr);

}  // namespace Memory
