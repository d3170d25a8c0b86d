#include "Packages/crypto/Hash.h"

void SHA1Init(SHA1Context* context) { sha1_init(&context->state); }

void SHA1Update(SHA1Context* context, const void* data, u32 length) {
  // An empty update may come with a null pointer, which must not reach the copy.
  if (length == 0) return;
  sha1_update(&context->state, length, static_cast<const u8*>(data));
}

void SHA1Final(SHA1Context* context, u8 digest[kSHA1DigestSize]) {
  sha1_digest(&context->state, kSHA1DigestSize, digest);
}
