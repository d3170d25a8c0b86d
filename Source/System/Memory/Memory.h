// The one road to heap memory. An allocation never returns null: when the system
// refuses, the program prints "Out of memory" and stops, so no caller checks.
#pragma once

#include "System/Types.h"

namespace Memory {

// Bit 0 of an allocation's flags asks for zero-filled memory; no other bit means anything.
constexpr u32 kZeroFill = 1;

void* Alloc(u32 size, u32 flags, const char* file, i32 line, const char* name);
void* Realloc(void* ptr, u32 size);
void* Realloc(void* ptr, u32 size, u32 flags, const char* file, i32 line, const char* name);
void Free(void* ptr, u32 flags, const char* file, i32 line, const char* name);

// The deleter of buffers handed over with a callback; frees a non-null pointer.
bool FreeCallback(void* ptr);

// Untagged allocation for the core's own tables; never fails either.
void* RawAlloc(u32 size);

// Makes operator new stop the program like Alloc instead of throwing; the core's
// start-up calls it before any other static object is built.
void InstallNewHandler();

// Prints the message (when there is one) to standard error and aborts.
[[noreturn]] void Fatal(const char* message);

// Buffers of at least this many bytes are worth backing with huge pages.
constexpr u64 kHugePageAdviceMinimum = 4 * 1024 * 1024;

// Asks the system to back the whole 2 MiB stretches of a large buffer with huge pages
// before it is first written: 64 MiB otherwise costs 16,384 page faults. Only a hint;
// the system may ignore it.
void AdviseHugePages(void* data, u64 size);

// memmove when the ranges overlap, memcpy otherwise.
void Copy(void* dst, const void* src, u32 count);
void Set(void* dst, u32 count, u8 value);

}  // namespace Memory

#define MEMORY_ALLOC(size, name) Memory::Alloc((size), 0, __FILE__, __LINE__, (name))
#define MEMORY_ALLOC_ZERO(size, name) Memory::Alloc((size), Memory::kZeroFill, __FILE__, __LINE__, (name))
#define MEMORY_FREE(ptr, name) Memory::Free((ptr), 0, __FILE__, __LINE__, (name))

// Shapes of the C library's allocator, for C sources compiled against the core's.
extern "C" {
void* MemoryMalloc(size_t size, const char* file, int line);
void* MemoryCalloc(size_t count, size_t size, const char* file, int line);
void* MemoryRealloc(void* ptr, size_t size, const char* file, int line);
void MemoryFree(void* ptr, const char* file, int line);
}
