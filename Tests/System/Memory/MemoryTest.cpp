/*
 * Checks allocation, overlapping copies and the per-thread arena. Requests that have to fail run
 * in death-test children, which first cap their own address space, so neither the cap nor the
 * fatal exit reaches the test program.
 */
#include "System/Memory/Memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "System/Memory/Arena.h"

namespace {

TEST(Memory, ZeroFillAndZeroSize) {
  auto* block = static_cast<u8*>(Memory::Alloc(4096, Memory::kZeroFill, __FILE__, __LINE__, "test"));
  for (u32 i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
  Memory::Free(block, 0, __FILE__, __LINE__, "test");

  // glibc hands out a unique block for 0 bytes; it is not a refusal.
  void* empty = Memory::Alloc(0, 0, __FILE__, __LINE__, "test");
  EXPECT_NE(empty, nullptr);
  Memory::Free(empty, 0, __FILE__, __LINE__, "test");
  Memory::Free(nullptr, 0, __FILE__, __LINE__, "test");
  // The result tells whether there was a block to free: false for null, true for a real one.
  EXPECT_FALSE(Memory::FreeCallback(nullptr));
  EXPECT_TRUE(Memory::FreeCallback(Memory::RawAlloc(16)));
}

TEST(Memory, ReallocKeepsContents) {
  auto* block = static_cast<char*>(Memory::Alloc(8, 0, __FILE__, __LINE__, "test"));
  std::memcpy(block, "abcdefgh", 8);
  // Growing 8 bytes to 1 MiB may move the block, so the old pointer is replaced by the result.
  block = static_cast<char*>(Memory::Realloc(block, 1 << 20));
  EXPECT_EQ(std::memcmp(block, "abcdefgh", 8), 0);
  Memory::Free(block, 0, __FILE__, __LINE__, "test");
}

TEST(Memory, CopyMatchesMemmoveInEitherDirection) {
  // The cases are an overlapping copy down, an overlapping copy up, ranges that only touch, a copy
  // onto itself and an empty copy. Copying up has to start from the end: from the front, {3, 0,
  // 10} would repeat "ABC" over and over.
  struct Case {
    u32 dst, src, count;
  } cases[] = {{0, 3, 10}, {3, 0, 10}, {0, 10, 10}, {5, 5, 7}, {2, 1, 0}};
  for (const Case& c : cases) {
    char ours[32], reference[32];
    for (int i = 0; i < 32; ++i) ours[i] = reference[i] = static_cast<char>('A' + i);
    Memory::Copy(ours + c.dst, ours + c.src, c.count);
    std::memmove(reference + c.dst, reference + c.src, c.count);
    // Compares all 32 bytes, so a write outside the target range shows as well.
    EXPECT_EQ(std::memcmp(ours, reference, sizeof ours), 0) << c.dst << "<-" << c.src << " x" << c.count;
  }
}

// Leaves the child only a little more address space than it already has.
void LimitAddressSpace() {
  std::ifstream status("/proc/self/status");
  std::string key;
  u64 kilobytes = 0;
  while (status >> key)
    if (key == "VmSize:") {
      status >> kilobytes;
      break;
    }
  rlimit limit{};
  // VmSize is given in kB, so 64 * 1024 adds 64 MiB: room for small requests, but far too little
  // for the 1 GiB ones. The hard limit drops too and an ordinary process cannot raise it again, so
  // this belongs in a child only.
  limit.rlim_cur = limit.rlim_max = (kilobytes + 64 * 1024) * 1024;
  setrlimit(RLIMIT_AS, &limit);
}

TEST(MemoryDeathTest, RefusedAllocationPrintsOutOfMemory) {
  // The fast style forks and runs the statement at once, without starting the test program again.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        LimitAddressSpace();
        Memory::Alloc(1u << 30, 0, __FILE__, __LINE__, "test");
      },
      "^Out of memory\n");
  // The 16-byte block fits under the limit, so it is Realloc that meets the refusal.
  EXPECT_DEATH(
      {
        LimitAddressSpace();
        void* small = Memory::Alloc(16, 0, __FILE__, __LINE__, "test");
        Memory::Realloc(small, 1u << 30);
      },
      "^Out of memory\n");
}

TEST(MemoryDeathTest, OperatorNewGoesThroughTheSameFatalPath) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer replaces operator new and reports its own failure";
#else
  GTEST_FLAG_SET(death_test_style, "fast");
  // The store through a volatile pointer keeps the compiler from dropping the allocation as
  // unused.
  EXPECT_DEATH(
      {
        LimitAddressSpace();
        volatile auto* block = new char[1u << 30];
        block[0] = 1;
      },
      "^Out of memory\n");
#endif
}

TEST(MemoryArena, BumpsAlignedAndFallsBackToTheHeap) {
  Memory::Arena* arena = Memory::GetThreadArena();
  // The arena belongs to the thread and not to the test, so it may hold earlier allocations until
  // it is reset.
  Memory::ResetArena(arena);
  void* first = Memory::ArenaAlloc(arena, 1, 3);
  // The first request took 3 bytes, so the cursor has to be rounded up to the next aligned
  // address, 16 bytes from the start on x86-64.
  void* second = Memory::ArenaAlloc(arena, 5, 7);
  EXPECT_EQ(first, arena->block);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % alignof(std::max_align_t), 0u);
  EXPECT_EQ(static_cast<u8*>(second), arena->block + alignof(std::max_align_t));

  // A request that exactly fills what is left goes to the heap, as does a larger one.
  const u32 left = static_cast<u32>(arena->block + Memory::kArenaSize - arena->cursor);
  void* exact = Memory::ArenaAlloc(arena, 1, left);
  EXPECT_TRUE(exact < arena->block || exact >= arena->block + Memory::kArenaSize);
  std::memset(exact, 0xAB, left);
  Memory::ArenaFree(arena, exact);  // the heap block is freed (the sanitizer run checks it)
  Memory::ArenaFree(arena, first);  // inside the arena: nothing happens
  Memory::ArenaFree(arena, nullptr);

  // The same bytes are handed out again after a reset, so no pointer into the arena may be used
  // past this call.
  Memory::ResetArena(arena);
  EXPECT_EQ(Memory::ArenaAlloc(arena, 2, 2), arena->block);
}

TEST(MemoryArena, OnePerThread) {
  Memory::Arena* mine = Memory::GetThreadArena();
  EXPECT_EQ(mine, Memory::GetThreadArena());
  Memory::Arena* other = nullptr;
  // The other thread has ended by the time of the check, so its pointer is compared but not
  // followed.
  std::thread([&] { other = Memory::GetThreadArena(); }).join();
  EXPECT_NE(mine, other);
}

}  // namespace
