// bzip2 of one block. The library takes its memory from the heap; a sector is always
// far below one 900 kB block.
#include <bzlib.h>

#include "Packages/compression/Compression.h"

namespace Compression {

namespace {

constexpr int kBlockSize100k = 9;
constexpr int kVerbosity = 0;
constexpr int kWorkFactor = 0;
constexpr int kSmall = 0;

char* Bytes(const void* in) { return static_cast<char*>(const_cast<void*>(in)); }

}  // namespace

bool CompressBZip2(void* out, u32* outLength, const void* in, u32 inLength, u32* extra, u32) {
  *extra = 0;
  unsigned int length = *outLength;
  if (BZ2_bzBuffToBuffCompress(Bytes(out), &length, Bytes(in), inLength, kBlockSize100k, kVerbosity,
                               kWorkFactor) != BZ_OK) {
    *outLength = inLength;
    return false;
  }
  *outLength = length;
  return true;
}

bool DecompressBZip2(void* out, u32* outLength, const void* in, u32 inLength) {
  unsigned int length = *outLength;
  if (BZ2_bzBuffToBuffDecompress(Bytes(out), &length, Bytes(in), inLength, kSmall, kVerbosity) !=
      BZ_OK) {
    return false;
  }
  *outLength = length;
  return true;
}

}  // namespace Compression
