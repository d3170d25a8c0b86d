#include "Packages/crypto/Rsa.h"

RsaKey::RsaKey() {
  BigNum::Create(&modulus);
  BigNum::Create(&exponent);
}

RsaKey::~RsaKey() {
  BigNum::Destroy(modulus);
  BigNum::Destroy(exponent);
}

void RsaKey::Load(RsaKey* key, const void* modulus, u32 modulusLength, const void* exponent,
                  u32 exponentLength) {
  BigNum::FromBytes(key->modulus, modulus, modulusLength);
  BigNum::FromBytes(key->exponent, exponent, exponentLength);
}

namespace Rsa {

bool PublicOperation(const RsaKey* key, void* buffer, u32 length) {
  BigNum* x = nullptr;
  BigNum::Create(&x);
  BigNum::SetOne(x);
  // A result is below the modulus, so a buffer as wide as the modulus always holds it;
  // a narrower one could only receive it cut.
  bool usable = BigNum::Compare(key->modulus, x) > 0 && length >= BigNum::ByteLength(key->modulus);
  if (usable) {
    BigNum::FromBytes(x, buffer, length);
    usable = BigNum::Compare(x, key->modulus) < 0;
  }
  if (usable) {
    BigNum::PowMod(x, x, key->exponent, key->modulus);
    BigNum::ToBytesPadded(x, buffer, length);
  }
  BigNum::Destroy(x);
  return usable;
}

}  // namespace Rsa
