/*
 * Wraps the C allocator so that refusal ends the program in Fatal. Sizes are 32-bit inside, so the
 * C-shaped functions at the end check their size_t arguments before passing them on. The file,
 * line and name arguments are accepted but not used.
 */
#include "System/Memory/Memory.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace Memory {

namespace {

constexpr const char* kOutOfMemory = "Out of memory";

[[noreturn]] void OutOfMemory() { Fatal(kOutOfMemory); }

// A new handler that returned would make operator new try again, so this one has to end the
// program.
void NewHandler() { OutOfMemory(); }

// A size that does not fit the allocator's u32 sizes is as refused as one the system declines.
u32 CheckedSize(size_t size) {
  // Without this check the cast would turn a request for 4 GiB into one for 0 bytes.
  if (size > std::numeric_limits<u32>::max()) OutOfMemory();
  return static_cast<u32>(size);
}

}  // namespace

void* Alloc(u32 size, u32 flags, const char*, i32, const char*) {
  void* block = (flags & kZeroFill) ? std::calloc(1, size) : std::malloc(size);
  if (block == nullptr) OutOfMemory();
  return block;
}

void* Realloc(void* ptr, u32 size) {
  void* block = std::realloc(ptr, size);
  // realloc(ptr, 0) may free and answer null; that is a release, not a refusal.
  if (block == nullptr && size != 0) OutOfMemory();
  return block;
}

// The flags are ignored: even with kZeroFill, bytes gained by growing are not cleared.
void* Realloc(void* ptr, u32 size, u32, const char*, i32, const char*) { return Realloc(ptr, size); }

void Free(void* ptr, u32, const char*, i32, const char*) { std::free(ptr); }

bool FreeCallback(void* ptr) {
  if (ptr == nullptr) return false;
  std::free(ptr);
  return true;
}

// operator new and the standard containers obey the same never-null rule.
void InstallNewHandler() { std::set_new_handler(NewHandler); }

void* RawAlloc(u32 size) { return Alloc(size, 0, __FILE__, __LINE__, "RawAlloc"); }

void Fatal(const char* message) {
  if (message != nullptr) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  std::abort();
}

void Copy(void* dst, const void* src, u32 count) {
  auto* d = static_cast<u8*>(dst);
  const auto* s = static_cast<const u8*>(src);
  // Copying 8 bytes from offset 0 to offset 4 overlaps and needs memmove; to offset 8 the ranges
  // only touch, and memcpy will do.
  if (s + count > d && s < d + count)
    std::memmove(d, s, count);
  else
    std::memcpy(d, s, count);
}

void Set(void* dst, u32 count, u8 value) { std::memset(dst, value, count); }

}  // namespace Memory

extern "C" {

void* MemoryMalloc(size_t size, const char* file, int line) {
  return Memory::Alloc(Memory::CheckedSize(size), 0, file, line, "malloc");
}

void* MemoryCalloc(size_t count, size_t size, const char* file, int line) {
  // Tested before multiplying, since a wrapped product could look small enough to pass
  // CheckedSize. The test for 0 guards the division.
  if (size != 0 && count > std::numeric_limits<size_t>::max() / size) Memory::OutOfMemory();
  return Memory::Alloc(Memory::CheckedSize(count * size), Memory::kZeroFill, file, line, "calloc");
}

void* MemoryRealloc(void* ptr, size_t size, const char* file, int line) {
  return Memory::Realloc(ptr, Memory::CheckedSize(size), 0, file, line, "realloc");
}

void MemoryFree(void* ptr, const char* file, int line) { Memory::Free(ptr, 0, file, line, "free"); }
}
