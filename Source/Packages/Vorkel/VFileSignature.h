// Strong signatures: an RSA signature of an archive's bytes (and an optional extra
// string) in a block that follows the archive end.
#pragma once

#include <array>

#include "Packages/Vorkel/VFile.h"
#include "Packages/crypto/Hash.h"
#include "System/Memory/Buffers.h"

// Hashes everything fed except its last n + 4 bytes, which it holds back: once the
// signature block has been fed last, the hash covers exactly what was signed and the
// held bytes are the block.
class SignatureHash {
 public:
  SignatureHash(u32 n, u32 exponentLength);
  SignatureHash(const SignatureHash&) = delete;
  SignatureHash& operator=(const SignatureHash&) = delete;

  void Update(const void* data, u32 length);
  // Whether the held block carries a signature of the hashed bytes under the key
  // (n modulus bytes, exponentLength exponent bytes). Frees the state; call once.
  bool VerifyStrongSignature(const void* modulus, const void* exponent);

 private:
  u32 n_;
  u32 exponentLength_;
  u32 heldCount_ = 0;
  HeapArray<u8> held_;
  SHA1Context sha1_;
};

// With neither modulus nor exponent, the built-in public key. result (may be null) gets
// VFILE_AUTH_STRONG, VFILE_AUTH_FAILED or VFILE_AUTH_UNCHECKED; true only for STRONG.
bool VFileAuthenticateArchiveEx(VFileArchiveHandle archive, u32* result, const void* modulus, u32 modulusLength,
                                const void* exponent, u32 exponentLength, const char* extra);
// The built-in key and no extra string: STRONG (true) or UNCHECKED (false).
bool VFileAuthenticateArchive(VFileArchiveHandle archive, u32* result);
// No other kind of signature exists: always UNCHECKED and false.
bool VFileAuthenticateArchiveCrypto(VFileArchiveHandle archive, u32* result);

namespace VrkSignature {
// The built-in public key, in the byte order of the big-number code.
constexpr u32 kModulusLength = 256;
constexpr u32 kExponentLength = 4;
extern const std::array<u8, kModulusLength> kBuiltInModulus;
extern const std::array<u8, kExponentLength> kBuiltInExponent;
}  // namespace VrkSignature
