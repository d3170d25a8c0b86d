#include "Packages/crypto/Hash.h"

void MD5Init(MD5Context* context) { md5_init(&context->state); }

void MD5Update(MD5Context* context, const void* data, u32 length) {
  // An empty update may come with a null pointer, which must not reach the copy.
  if (length == 0) return;
  md5_update(&context->state, length, static_cast<const u8*>(data));
}

void MD5Final(MD5Context* context, u8 digest[kMD5DigestSize]) {
  md5_digest(&context->state, kMD5DigestSize, digest);
}

void MD5Buffer(const void* data, u32 length, u8 digest[kMD5DigestSize]) {
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, data, length);
  MD5Final(&context, digest);
}
