/*
 * Checks whether an archive carries a valid RSA signature of its own bytes.
 * VFileAuthenticateArchiveEx settles the key, then feeds a SignatureHash in the order the
 * signature demands: the archive range, the extra string, and last the block stored at the archive
 * end. The hash object lets older bytes through to SHA-1 and keeps the newest ones back, so it
 * needs no notice of where the block begins. VerifyStrongSignature then rebuilds the expected
 * block from the digest and compares it with the result of the public key operation.
 */
#include "Packages/Vorkel/VFileSignature.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Packages/Vorkel/Archive.h"
#include "Packages/Vorkel/VrkConstants.h"
#include "Packages/crypto/Rsa.h"

// The build sets the key (see the root CMakeLists.txt); its hex digits give the bytes in order.
#ifndef QUORVANE_SIGNING_MODULUS
#error "QUORVANE_SIGNING_MODULUS must be set by the build"
#endif
#ifndef QUORVANE_SIGNING_EXPONENT
#error "QUORVANE_SIGNING_EXPONENT must be set by the build"
#endif

namespace {

constexpr u32 kReadSize = 65536;
constexpr u32 kTagSize = sizeof Vrk::kSignatureMagic;
// A shorter modulus signs nothing worth trusting, and the expected block needs room for the digest.
constexpr u32 kMinimumModulusLength = 64;

// A character that is no hex digit gives 0xFF, which ParseKey tells apart because real digits stay
// at or below 15.
constexpr u8 HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0xFF;
}

// Not constexpr: reaching it while the key is parsed stops the build.
void KeyDigitIsNotHex() {}

// The array parameter fixes the literal's length: N = 4 accepts exactly 8 digits and the
// terminator, and another length does not compile. The digits "3F" become 3 << 4 | 15 = 63.
template <u32 N>
constexpr std::array<u8, N> ParseKey(const char (&hex)[2 * N + 1]) {
  std::array<u8, N> bytes{};
  for (u32 i = 0; i < N; ++i) {
    const u8 high = HexDigit(hex[2 * i]);
    const u8 low = HexDigit(hex[2 * i + 1]);
    if (high > 15 || low > 15) KeyDigitIsNotHex();
    bytes[i] = static_cast<u8>(high << 4 | low);
  }
  return bytes;
}

void SetResult(u32* result, u32 value) {
  if (result != nullptr) *result = value;
}

bool IsZero(const void* bytes, u32 length) {
  const u8* p = static_cast<const u8*>(bytes);
  return std::all_of(p, p + length, [](u8 b) { return b == 0; });
}

// A key from the caller must be whole: both halves, a modulus of a useful size that is
// not 0, and an exponent that is not 0 (under which every block would "verify" as 1).
bool IsUsableKey(const void* modulus, u32 modulusLength, const void* exponent, u32 exponentLength) {
  if (modulus == nullptr || exponent == nullptr || exponentLength == 0) return false;
  if (modulusLength < kMinimumModulusLength) return false;
  return !IsZero(modulus, modulusLength) && !IsZero(exponent, exponentLength);
}

}  // namespace

namespace VrkSignature {
// constinit forces ParseKey to run at compile time, so a bad digit is a build error and the key is
// ready before any dynamic initialization.
constinit const std::array<u8, kModulusLength> kBuiltInModulus = ParseKey<kModulusLength>(QUORVANE_SIGNING_MODULUS);
constinit const std::array<u8, kExponentLength> kBuiltInExponent = ParseKey<kExponentLength>(QUORVANE_SIGNING_EXPONENT);
}  // namespace VrkSignature

SignatureHash::SignatureHash(u32 n, u32 exponentLength)
    : n_(n), exponentLength_(exponentLength), held_(n + kTagSize) {
  SHA1Init(&sha1_);
}

// With n = 256 the hold takes 260 bytes. If it is full and 100 bytes arrive, the oldest 100 are
// hashed, 160 move down and the new 100 follow them. If 65536 arrive, all 260 held bytes and the
// first 65276 new ones are hashed, and the last 260 stay.
void SignatureHash::Update(const void* data, u32 length) {
  const u8* bytes = static_cast<const u8*>(data);
  const u32 holdLength = held_.Size();
  if (heldCount_ + length > holdLength) {
    // The oldest bytes leave the hold first, then those of the new data that cannot stay.
    const u32 leaving = heldCount_ + length - holdLength;
    const u32 fromHeld = std::min(leaving, heldCount_);
    SHA1Update(&sha1_, held_.Data(), fromHeld);
    // The two ranges can overlap, which memcpy does not allow.
    std::memmove(held_.Data(), held_.Data() + fromHeld, heldCount_ - fromHeld);
    heldCount_ -= fromHeld;
    const u32 fromData = leaving - fromHeld;
    SHA1Update(&sha1_, bytes, fromData);
    bytes += fromData;
    length -= fromData;
  }
  std::memcpy(held_.Data() + heldCount_, bytes, length);
  heldCount_ += length;
}

bool SignatureHash::VerifyStrongSignature(const void* modulus, const void* exponent) {
  u8 digest[kSHA1DigestSize];
  SHA1Final(&sha1_, digest);
  // A stream shorter than the hold cannot contain a whole block. The test on n_ keeps the fill
  // length below from wrapping around.
  bool verified = heldCount_ == held_.Size() && n_ > kSHA1DigestSize &&
                  std::memcmp(held_.Data(), Vrk::kSignatureMagic, kTagSize) == 0;
  if (verified) {
    HeapArray<u8> expected(n_);
    std::memcpy(expected.Data(), digest, kSHA1DigestSize);
    // For n = 256 the block is 20 digest bytes, 235 fill bytes and 1 final byte.
    std::memset(expected.Data() + kSHA1DigestSize, Vrk::kSignatureFillByte, n_ - kSHA1DigestSize - 1);
    expected[n_ - 1] = Vrk::kSignatureFinalByte;

    HeapArray<u8> signature(n_);
    std::memcpy(signature.Data(), held_.Data() + kTagSize, n_);
    RsaKey key;
    RsaKey::Load(&key, modulus, n_, exponent, exponentLength_);
    verified = Rsa::PublicOperation(&key, signature.Data(), n_) &&
               std::memcmp(signature.Data(), expected.Data(), n_) == 0;
  }
  held_.Resize(0);
  heldCount_ = 0;
  return verified;
}

bool VFileAuthenticateArchiveEx(VFileArchiveHandle handle, u32* result, const void* modulus, u32 modulusLength,
                                const void* exponent, u32 exponentLength, const char* extra) {
  // Set first, so that the early returns below that concern the archive or a missing block report
  // UNCHECKED rather than a stale value.
  SetResult(result, VFILE_AUTH_UNCHECKED);
  // A pointer or a length alone counts as given. A half-specified key thus fails the check below
  // instead of silently falling back to the built-in key.
  const bool modulusGiven = modulus != nullptr || modulusLength != 0;
  const bool exponentGiven = exponent != nullptr || exponentLength != 0;
  if (!modulusGiven && !exponentGiven) {
    modulus = VrkSignature::kBuiltInModulus.data();
    modulusLength = VrkSignature::kModulusLength;
    exponent = VrkSignature::kBuiltInExponent.data();
    exponentLength = VrkSignature::kExponentLength;
  } else if (!IsUsableKey(modulus, modulusLength, exponent, exponentLength)) {
    SetResult(result, VFILE_AUTH_FAILED);
    VFileError::Raise(VFILE_ERROR_INVALID_PARAMETER, "VFileAuthenticateArchiveEx");
    return false;
  }

  ArchiveLock archive(handle);
  // An archive changed in this process no longer has the bytes that were signed.
  if (!archive || archive->IsFolder() || archive->closeHook != nullptr) return false;

  SignatureHash hash(modulusLength, exponentLength);
  // The buffer serves both the chunks and the final block, so a modulus larger than a chunk makes
  // it grow.
  HeapArray<u8> buffer(std::max(kReadSize, modulusLength + kTagSize));
  IOUnit* unit = archive->unit;
  for (u64 position = archive->archiveStart; position < archive->archiveEnd;) {
    const u32 count = static_cast<u32>(std::min<u64>(kReadSize, archive->archiveEnd - position));
    if (!unit->Read(buffer.Data(), position, count, nullptr)) break;
    hash.Update(buffer.Data(), count);
    position += count;
  }
  // The extra string is hashed between archive and block, without its terminator. Fed after the
  // block, it would push block bytes out of the hold and into the digest.
  if (extra != nullptr) hash.Update(extra, static_cast<u32>(std::strlen(extra)));

  const u32 blockLength = modulusLength + kTagSize;
  // If the block cannot be read, there is nothing to judge: the result stays UNCHECKED. A block
  // that is read but does not verify gives FAILED.
  if (!unit->Read(buffer.Data(), archive->archiveEnd, blockLength, nullptr)) return false;
  hash.Update(buffer.Data(), blockLength);

  if (hash.VerifyStrongSignature(modulus, exponent)) {
    SetResult(result, VFILE_AUTH_STRONG);
    return true;
  }
  SetResult(result, VFILE_AUTH_FAILED);
  VFileError::Raise(VFILE_ERROR_NOT_AUTHENTICATED, "VFileAuthenticateArchiveEx");
  return false;
}

bool VFileAuthenticateArchiveCrypto(VFileArchiveHandle, u32* result) {
  SetResult(result, VFILE_AUTH_UNCHECKED);
  VFileError::Raise(VFILE_ERROR_NOT_AUTHENTICATED, "VFileAuthenticateArchiveCrypto");
  return false;
}

// The fallback call overwrites a FAILED result with UNCHECKED, so callers who need to tell the two
// apart must use VFileAuthenticateArchiveEx.
bool VFileAuthenticateArchive(VFileArchiveHandle archive, u32* result) {
  if (VFileAuthenticateArchiveEx(archive, result, nullptr, 0, nullptr, 0, "")) return true;
  return VFileAuthenticateArchiveCrypto(archive, result);
}
