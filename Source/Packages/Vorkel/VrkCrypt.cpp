/*
 * Hashes names and enciphers blocks, both driven by rows of one shared table. FileKey links the
 * two: it hashes a name's last component into a key for the cipher.
 */
#include "Packages/Vorkel/VrkCrypt.h"

#include "Packages/Vorkel/VrkLayout.h"

namespace Vrk {

u32 HashName(const char* name, u32 type) {
  u32 s1 = kHashSeed1;
  u32 s2 = kHashSeed2;
  // The last row belongs to the cipher. A null name or a bad type gives the same value as an empty
  // name.
  if (name == nullptr || type >= kCipherRow) return s1;
  const u32* row = kCryptTable.rows[type];
  for (const u8* p = reinterpret_cast<const u8*>(name); *p != 0; ++p) {
    const u32 c = FoldNameByte(*p);
    s1 = row[c] ^ (s1 + s2);
    s2 = c + s1 + s2 + (s2 << kHashShift) + kHashAddend;
  }
  return s1;
}

u64 HashNameChecks(const char* name) {
  return static_cast<u64>(HashName(name, kHashNameA)) | (static_cast<u64>(HashName(name, kHashNameB)) << 32);
}

namespace {

u32 NextKey(u32 k) { return (k >> kCipherKeyShiftRight) | ((~k << kCipherKeyShiftLeft) + kCipherKeyAddend); }

template <bool kEncrypt>
void CipherBlock(void* data, u32 size, u32 key) {
  u8* bytes = static_cast<u8*>(data);
  u32 s = kCipherSeed;
  for (u32 offset = 0; offset + 4 <= size; offset += 4) {
    s += kCryptTable.rows[kCipherRow][key & 0xFF];
    const u32 in = LoadU32(bytes + offset);
    const u32 out = in ^ (key + s);
    StoreU32(bytes + offset, out);
    key = NextKey(key);
    // The state advances on the plain word in both directions. Using the enciphered word in one of
    // them would break decryption from the second word on.
    const u32 plain = kEncrypt ? in : out;
    s = plain + s + (s << kCipherStateShift) + kCipherStateAddend;
  }
}

}  // namespace

void EncryptBlock(void* data, u32 size, u32 key) {
  if (data != nullptr) CipherBlock<true>(data, size, key);
}

void DecryptBlock(void* data, u32 size, u32 key) {
  if (data != nullptr) CipherBlock<false>(data, size, key);
}

// Both separators count, so "ui/a.txt" and "a.txt" share a key unless the position and size are
// mixed in.
u32 FileKey(const char* name, u32 blockFlags, u64 dataPosition, u32 fileSize) {
  const char* last = name != nullptr ? name : "";
  for (const char* p = last; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') last = p + 1;
  }
  u32 key = HashName(last, kHashFileKey);
  if ((blockFlags & VFILE_BLOCK_KEY_ADJUSTED) != 0) key = (key + static_cast<u32>(dataPosition)) ^ fileSize;
  return key;
}

}  // namespace Vrk
