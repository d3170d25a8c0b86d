// The RSA public operation that checks archive signatures. Numbers travel as
// little-endian bytes; there is no private-key operation.
#pragma once

#include "Packages/crypto/BigNum.h"
#include "System/Types.h"

struct RsaKey {
  RsaKey();
  ~RsaKey();
  RsaKey(const RsaKey&) = delete;
  RsaKey& operator=(const RsaKey&) = delete;

  static void Load(RsaKey* key, const void* modulus, u32 modulusLength, const void* exponent,
                   u32 exponentLength);

  BigNum* modulus = nullptr;
  BigNum* exponent = nullptr;
};

namespace Rsa {

// Replaces the length bytes of the buffer, read as a number x, by x^exponent mod modulus,
// zero-padded to length. Refuses, leaving the buffer as it was, a modulus of 0 or 1 (no
// signature means anything under it) and an x not below the modulus (only one value per
// residue may pass as a signature).
bool PublicOperation(const RsaKey* key, void* buffer, u32 length);

}  // namespace Rsa
