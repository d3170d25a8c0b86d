// The standard checksums and hashes behind a small C-style interface.
// Stored checksums are Adler-32 from a seed of 0 (not 1) and CRC-32 from a seed of 0.
#pragma once

#include <nettle/md5.h>
#include <nettle/sha1.h>

#include "System/Types.h"

u32 ChecksumAdler32(const void* data, u32 length, u32 seed);
u32 ChecksumCRC32(const void* data, u32 length, u32 seed);

class WorkerPool;

// The same CRC-32 of a large buffer, its pieces summed side by side on the pool's workers
// and joined in order; with no pool, or a buffer too small to repay the wake-ups, on the
// calling thread alone.
u32 ChecksumCRC32Parallel(const void* data, u32 length, u32 seed, WorkerPool* pool);

constexpr u32 kMD5DigestSize = 16;
constexpr u32 kSHA1DigestSize = 20;

// The library's contexts already hold the running state, the count and the pending block;
// wrapping them keeps the interface ours while the block work stays the library's.
struct MD5Context {
  md5_ctx state;
};

struct SHA1Context {
  sha1_ctx state;
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const void* data, u32 length);
void MD5Final(MD5Context* context, u8 digest[kMD5DigestSize]);
void MD5Buffer(const void* data, u32 length, u8 digest[kMD5DigestSize]);

void SHA1Init(SHA1Context* context);
void SHA1Update(SHA1Context* context, const void* data, u32 length);
void SHA1Final(SHA1Context* context, u8 digest[kSHA1DigestSize]);

// 32-bit FNV-1a over the bytes before the terminator: the hash of every string-keyed map.
constexpr u32 HashStringFNV1a(const char* s) {
  u32 hash = 0x811C9DC5u;
  for (; s != nullptr && *s != '\0'; ++s) hash = (hash ^ static_cast<u8>(*s)) * 0x01000193u;
  return hash;
}
