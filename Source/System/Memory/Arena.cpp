/*
 * Serves zlib's requests by moving a cursor through a fixed block per thread, and turns to the
 * heap when the rest is too small. ResetArena takes back the whole block at once, so no pointer
 * into it may be used afterwards.
 */
#include "System/Memory/Arena.h"

#include <memory>

#include "System/Memory/Memory.h"

namespace Memory {

namespace {

// zlib keeps 64-bit fields in what it allocates, so every block is aligned for any type.
constexpr u64 kArenaAlignment = alignof(std::max_align_t);

bool InArena(const Arena* arena, const void* ptr) {
  const u8* p = static_cast<const u8*>(ptr);
  return p >= arena->block && p < arena->block + kArenaSize;
}

}  // namespace

Arena* GetThreadArena() {
  thread_local std::unique_ptr<Arena> arena;
  if (!arena) {
    arena.reset(new Arena);
    ResetArena(arena.get());
  }
  return arena.get();
}

void ResetArena(Arena* arena) { arena->cursor = arena->block; }

void* ArenaAlloc(void* opaque, u32 items, u32 size) {
  auto* arena = static_cast<Arena*>(opaque);
  u64 request = static_cast<u64>(items) * size;
  // Rounds up to the alignment; where that is 16, 20 bytes take 32.
  request = (request + kArenaAlignment - 1) & ~(kArenaAlignment - 1);
  const u64 left = static_cast<u64>(arena->block + kArenaSize - arena->cursor);
  if (request < left) {
    void* block = arena->cursor;
    arena->cursor += request;
    return block;
  }
  if (request > UINT32_MAX) Fatal("Out of memory");
  return Alloc(static_cast<u32>(request), 0, __FILE__, __LINE__, "ArenaAlloc");
}

void ArenaFree(void* opaque, void* ptr) {
  // Arena blocks wait for the reset; heap blocks are untouched by it and must be freed here.
  if (ptr == nullptr || InArena(static_cast<Arena*>(opaque), ptr)) return;
  Free(ptr, 0, __FILE__, __LINE__, "ArenaFree");
}

}  // namespace Memory
