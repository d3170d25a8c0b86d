// The crypt table, the name hash, the table cipher and the file key.
#pragma once

#include "Packages/Vorkel/VrkConstants.h"
#include "System/Types.h"

namespace Vrk {

struct CryptTable {
  u32 rows[kCryptTableRows][kCryptTableColumns];
};

// Entry [r][c] is the generator's state after step 256 r + c + 1.
constexpr CryptTable MakeCryptTable() {
  CryptTable table{};
  u32 x = kCryptTableSeed;
  for (u32 r = 0; r < kCryptTableRows; ++r) {
    for (u32 c = 0; c < kCryptTableColumns; ++c) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      table.rows[r][c] = x;
    }
  }
  return table;
}

inline constexpr CryptTable kCryptTable = MakeCryptTable();

// Case and separator are not part of a name's identity.
constexpr u8 FoldNameByte(u8 c) {
  if (c >= 'a' && c <= 'z') return static_cast<u8>(c - 'a' + 'A');
  if (c == '/') return '\\';
  return c;
}

// type: kHashIndex, kHashNameA, kHashNameB or kHashFileKey. A null name hashes as "".
u32 HashName(const char* name, u32 type);
// Name check A in the low word, B in the high word.
u64 HashNameChecks(const char* name);

// Enciphers or deciphers the whole little-endian words of a block in place; 1 to 3
// trailing bytes stay as they are.
void EncryptBlock(void* data, u32 size, u32 key);
void DecryptBlock(void* data, u32 size, u32 key);

// The key hash of the name's last component, adjusted by the data position (relative to
// the archive start, low 32 bits) and the file size when the flags ask for it.
u32 FileKey(const char* name, u32 blockFlags, u64 dataPosition, u32 fileSize);

}  // namespace Vrk
