#include <sys/mman.h>

#include <cstdint>

#include "System/Memory/Memory.h"

namespace Memory {

namespace {

constexpr uintptr_t kHugePageSize = 2 * 1024 * 1024;

}  // namespace

void AdviseHugePages(void* data, u64 size) {
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePageSize - 1);
  // A refusal (no huge pages configured, an older kernel) leaves ordinary pages.
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace Memory
