// The front end: chains the methods of a mask, keeps the smallest of several
// alternatives, and undoes a block's methods in the reverse order.
#include "Packages/compression/Compression.h"

#include <cstdint>

#include "System/Memory/Buffers.h"
#include "System/Memory/Memory.h"

namespace Compression {

namespace {

using CompressFunction = bool (*)(void*, u32*, const void*, u32, u32*, u32);
using DecompressFunction = bool (*)(void*, u32*, const void*, u32);

struct Method {
  u8 bit;
  CompressFunction compress;
  DecompressFunction decompress;
};

// Compression applies the methods in this order; decompression undoes them backwards.
constexpr Method kMethods[] = {
    {CompressionMethod::kSparse, CompressSparse, DecompressSparse},
    {CompressionMethod::kZlib, CompressZlib, DecompressZlib},
    {CompressionMethod::kImplode, ImplodeUnsupported, Explode},
    {CompressionMethod::kBZip2, CompressBZip2, DecompressBZip2},
};
constexpr u32 kMethodCount = sizeof kMethods / sizeof kMethods[0];

constexpr u8 kKnownMethods = CompressionMethod::kSparse | CompressionMethod::kZlib |
                             CompressionMethod::kImplode | CompressionMethod::kBZip2;
// Blocks made by these methods alone carry their own integrity checks.
constexpr u8 kSelfChecked = CompressionMethod::kZlib | CompressionMethod::kBZip2;

// Sized for three scratch copies of a 4096-byte sector.
constexpr u32 kScratchInline = 16384;
using Scratch = StackBuffer<u8, kScratchInline>;

constexpr u32 kMaskSize = 1;

// The methods of a mask, in method order.
u32 MethodsOf(u8 mask, const Method** methods) {
  u32 count = 0;
  for (const Method& method : kMethods) {
    if (mask & method.bit) methods[count++] = &method;
  }
  return count;
}

bool Overlaps(const void* a, u32 aLength, const void* b, u32 bLength) {
  const auto aStart = reinterpret_cast<std::uintptr_t>(a);
  const auto bStart = reinterpret_cast<std::uintptr_t>(b);
  return aStart < bStart + bLength && bStart < aStart + aLength;
}

// Scratch space of count blocks of blockLength bytes each.
u8* ScratchBlocks(Scratch& scratch, u32 count, u32 blockLength) {
  const u64 size = static_cast<u64>(count) * blockLength;
  if (size > UINT32_MAX) Memory::Fatal("Out of memory");
  scratch.Resize(static_cast<u32>(size));
  return scratch.Data();
}

// Runs one entry's methods as a chain from src; the last writes its output behind the
// mask byte of result, earlier ones alternate between result and intermediate so that
// each reads what the one before produced. Every method must shrink its input by more
// than one byte, so that the block with its mask byte is smaller than what it replaces.
bool RunChain(const Method* const* methods, u32 count, u32 level, const u8* src, u32 srcLength,
              u8* result, u8* intermediate, u32* resultLength) {
  const u8* input = src;
  u32 inputLength = srcLength;
  for (u32 i = 0; i < count; ++i) {
    if (inputLength < 2) return false;
    const u32 still = count - 1 - i;
    u8* output = still == 0 ? result + kMaskSize : (still % 2 == 0 ? result : intermediate);
    const u32 capacity = inputLength - 1;
    u32 length = capacity;
    u32 extra = 0;
    if (!methods[i]->compress(output, &length, input, inputLength, &extra, level) ||
        length >= capacity) {
      return false;
    }
    input = output;
    inputLength = length;
  }
  *resultLength = kMaskSize + inputLength;
  return true;
}

}  // namespace

bool Compress(void* dst, u32* dstLength, u8* needsChecksum, const void* src, u32 srcLength,
              u32 entryCount, const VFileCompressionEntry* entries) {
  const Method* methods[kMethodCount];
  u32 alternatives = 0;
  u32 longestChain = 0;
  // Shorter than two bytes nothing can gain, and the capacity of a first method would
  // wrap below zero.
  if (srcLength >= 2) {
    for (u32 i = 0; i < entryCount; ++i) {
      const u32 count = MethodsOf(entries[i].methodMask, methods);
      if (count == 0) continue;
      ++alternatives;
      if (count > longestChain) longestChain = count;
    }
  }

  // Results alternate between two blocks so that the best one so far is never
  // overwritten; dst is one of them unless it overlaps src, which every entry reads.
  const bool dstUsable = !Overlaps(dst, srcLength, src, srcLength);
  const u32 resultBlocks = alternatives < 2 ? alternatives : 2;
  const u32 ownResultBlocks = dstUsable && resultBlocks > 0 ? resultBlocks - 1 : resultBlocks;
  const u32 intermediateBlocks = longestChain > 1 ? 1 : 0;
  Scratch scratch;
  u8* blocks = ScratchBlocks(scratch, ownResultBlocks + intermediateBlocks, srcLength);
  u8* candidate = dstUsable ? static_cast<u8*>(dst) : blocks;
  u8* other = dstUsable ? blocks : blocks + srcLength;
  u8* intermediate = blocks + static_cast<u64>(ownResultBlocks) * srcLength;

  u8* best = nullptr;
  u32 bestLength = srcLength;
  u8 bestMask = 0;
  for (u32 i = 0; i < entryCount && alternatives > 0; ++i) {
    const u32 count = MethodsOf(entries[i].methodMask, methods);
    if (count == 0) continue;
    u32 length;
    if (!RunChain(methods, count, entries[i].level, static_cast<const u8*>(src), srcLength,
                  candidate, intermediate, &length) ||
        length > bestLength) {
      continue;
    }
    u8 mask = 0;
    for (u32 m = 0; m < count; ++m) mask |= methods[m]->bit;
    candidate[0] = mask;
    best = candidate;
    bestLength = length;
    bestMask = mask;
    candidate = other;
    other = best;
  }

  if (best == nullptr) {
    if (dst != src && srcLength != 0) Memory::Copy(dst, src, srcLength);
  } else if (best != dst) {
    Memory::Copy(dst, best, bestLength);
  }
  *dstLength = bestLength;
  *needsChecksum = bestMask != 0 && (bestMask & ~kSelfChecked) == 0 ? 0 : 1;
  return true;
}

bool Decompress(void* dst, u32* dstLength, const void* src, u32 srcLength) {
  const u32 expected = *dstLength;
  if (srcLength == 0 || srcLength > expected) return false;
  if (srcLength == expected) {
    if (dst != src) Memory::Copy(dst, src, srcLength);
    return true;
  }
  const u8 mask = static_cast<const u8*>(src)[0];
  if (mask == 0 || (mask & ~kKnownMethods) != 0) return false;
  const Method* methods[kMethodCount];
  const u32 count = MethodsOf(mask, methods);

  // The buffers alternate so that the last method writes into dst.
  Scratch scratch;
  u8* const out = static_cast<u8*>(dst);
  u8* temp = nullptr;
  const u8* input = static_cast<const u8*>(src) + kMaskSize;
  u32 inputLength = srcLength - kMaskSize;
  for (u32 i = 0; i < count; ++i) {
    const Method* method = methods[count - 1 - i];
    const u32 still = count - 1 - i;
    bool intoDst = still % 2 == 0;
    if (intoDst ? Overlaps(out, expected, input, inputLength) : input == temp) intoDst = !intoDst;
    if (!intoDst && temp == nullptr) temp = ScratchBlocks(scratch, 1, expected);
    u8* output = intoDst ? out : temp;
    u32 length = expected;
    if (!method->decompress(output, &length, input, inputLength)) return false;
    input = output;
    inputLength = length;
  }
  if (input != out) Memory::Copy(out, input, inputLength);
  *dstLength = inputLength;
  return true;
}

}  // namespace Compression
