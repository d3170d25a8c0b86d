#include <zlib.h>

#include "Packages/crypto/Hash.h"

// zlib treats a null buffer as a request for its initial value (1 for Adler-32, 0 for
// CRC-32) whatever the seed, which would silently restart a running checksum; an empty
// input must leave the seed as it is.

u32 ChecksumAdler32(const void* data, u32 length, u32 seed) {
  if (length == 0) return seed;
  return static_cast<u32>(adler32(seed, static_cast<const Bytef*>(data), length));
}

u32 ChecksumCRC32(const void* data, u32 length, u32 seed) {
  if (length == 0) return seed;
  return static_cast<u32>(crc32(seed, static_cast<const Bytef*>(data), length));
}
