// Counts every heap allocation of the process while zlib sectors are compressed and
// decompressed: in steady state there must be none. Under a sanitizer its allocator
// reports each allocation through a hook; otherwise this program puts its own malloc
// family in front of the C library's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <vector>

#include "Packages/compression/Compression.h"
#include "System/Memory/Memory.h"

namespace {

// Checks that compressing and decompressing zlib sectors stops touching the heap once the calling
// thread is warmed up. Every intercepted allocation ends in Count, which adds to a shared counter
// only while AllocationsDuring has the flag raised. The first test shows that the interception
// works, without which the zero expected by the second would prove nothing. Both variables are
// constant-initialized, so allocations made before main find the flag down.
std::atomic<bool> counting{false};
std::atomic<u64> allocations{0};

// Runs inside the allocator, so it must not allocate itself. Relaxed order is enough for a plain
// tally.
void Count() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces sanitizers by macro, clang through __has_feature, whose call sits in a nested #if
// because a preprocessor without it could not parse the expression.
#define COUNT_THROUGH_SANITIZER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define COUNT_THROUGH_SANITIZER_HOOKS 1
#endif
#endif

#if defined(COUNT_THROUGH_SANITIZER_HOOKS)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

void MallocHook(const volatile void*, size_t) { Count(); }
void FreeHook(const volatile void*) {}

const bool kHooked = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;

}  // namespace

#else

extern "C" {
// glibc's own entry points; forwarding to malloc here would recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void __libc_free(void* ptr);

void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}
// Counts once per call, even when the block grows in place.
void* realloc(void* ptr, size_t size) {
  Count();
  return __libc_realloc(ptr, size);
}
void free(void* ptr) { __libc_free(ptr); }
}

namespace {
const bool kHooked = true;
}  // namespace

#endif

namespace {

constexpr u32 kSector = 4096;
constexpr int kRounds = 50;

std::vector<std::vector<u8>> Sectors() {
  std::mt19937 generator(1);
  std::vector<std::vector<u8>> sectors;
  for (int i = 0; i < 8; ++i) {
    std::vector<u8> sector(kSector);
    // The modulus runs from 2 to 58, so the sectors go from one bit to just under six bits of
    // entropy per byte, and the fixed seed repeats them in every run.
    for (u32 j = 0; j < kSector; ++j) sector[j] = static_cast<u8>(generator() % (i * 8 + 2));
    sectors.push_back(std::move(sector));
  }
  return sectors;
}

// Allocations made while body runs.
template <typename Body>
u64 AllocationsDuring(Body body) {
  // The tally is process-wide: allocations by other threads during body are included.
  allocations = 0;
  counting = true;
  body();
  counting = false;
  return allocations;
}

TEST(CompressionAllocation, TheCounterSeesHeapAllocations) {
  ASSERT_TRUE(kHooked);
  EXPECT_EQ(AllocationsDuring([] {
              void* block = Memory::Alloc(64, 0, __FILE__, __LINE__, "test");
              Memory::Free(block, 0, __FILE__, __LINE__, "test");
            }),
            1u);
  // Allocations inside the C libraries count too: bzip2 takes its state from the heap.
  const std::vector<u8> sector = Sectors()[0];
  std::vector<u8> block(kSector);
  const VFileCompressionEntry bzip2 = {CompressionMethod::kBZip2, 0};
  EXPECT_GT(AllocationsDuring([&] {
              u32 length = 0;
              u8 needsChecksum = 0;
              Compression::Compress(block.data(), &length, &needsChecksum, sector.data(), kSector,
                                    1, &bzip2);
            }),
            0u);
}

TEST(CompressionAllocation, ZlibSectorsAllocateNothingInSteadyState) {
  const std::vector<std::vector<u8>> sectors = Sectors();
  const VFileCompressionEntry lists[][2] = {
      {{CompressionMethod::kZlib, 0}, {0, 0}},
      {{CompressionMethod::kZlib, Compression::kLevelBest}, {0, 0}},
      {{CompressionMethod::kZlib, Compression::kLevelFast},
       {CompressionMethod::kZlib, Compression::kLevelBest}}};
  std::vector<u8> block(kSector);
  std::vector<u8> out(kSector);
  auto run = [&] {
    for (const auto& list : lists) {
      // A zero mask in the second slot marks a list of one entry.
      const u32 entryCount = list[1].methodMask == 0 ? 1 : 2;
      for (const std::vector<u8>& sector : sectors) {
        u32 length = 0;
        u8 needsChecksum = 0;
        Compression::Compress(block.data(), &length, &needsChecksum, sector.data(), kSector,
                              entryCount, list);
        // Makes sure that zlib really handled the sector, as the first byte names the method.
        ASSERT_EQ(block[0], CompressionMethod::kZlib);
        u32 produced = kSector;
        ASSERT_TRUE(Compression::Decompress(out.data(), &produced, block.data(), length));
        ASSERT_EQ(out, sector);
      }
    }
  };
  run();  // creates the thread's arena
  // Repeats 3 lists of 8 sectors 50 times, 1200 round trips; block and out are reused throughout.
  EXPECT_EQ(AllocationsDuring([&] {
              for (int round = 0; round < kRounds; ++round) run();
            }),
            0u);
}

}  // namespace
