// Compression of one block of bytes (an archive sector) with one or more methods.
// A compressed block is a mask byte naming the methods used followed by the output of
// the last method applied; a block that did not get smaller is stored unchanged and is
// recognised by its length alone.
#pragma once

#include "System/Types.h"

// Bits of a block's mask byte.
namespace CompressionMethod {
constexpr u8 kZlib = 0x02;
constexpr u8 kImplode = 0x08;  // decoding only
constexpr u8 kBZip2 = 0x10;
constexpr u8 kSparse = 0x20;
}  // namespace CompressionMethod

// One alternative of an archive's compression list. The level applies to zlib only.
struct VFileCompressionEntry {
  u8 methodMask;
  u8 level;
};

namespace Compression {

// Levels of VFileCompressionEntry; any other value is zlib's default.
constexpr u8 kLevelBest = 1;
constexpr u8 kLevelFast = 2;

// Compresses src into dst, which must hold srcLength bytes and may be src itself or
// overlap it. Each entry is tried as an alternative and the smallest result is kept
// (the later of equally small ones). On return dstLength is the length of the block
// and needsChecksum tells whether the block lacks an integrity check of its own.
bool Compress(void* dst, u32* dstLength, u8* needsChecksum, const void* src, u32 srcLength,
              u32 entryCount, const VFileCompressionEntry* entries);

// dstLength: in, the expected length and the capacity of dst; out, the length produced,
// which the caller compares with what it expected.
bool Decompress(void* dst, u32* dstLength, const void* src, u32 srcLength);

// Method coders. Compression: outLength is the capacity on entry, the length produced on
// return; a result that is not below the capacity is no gain. extra is 0 after every call.
bool CompressSparse(void* out, u32* outLength, const void* in, u32 inLength, u32* extra, u32 level);
bool CompressZlib(void* out, u32* outLength, const void* in, u32 inLength, u32* extra, u32 level);
bool ImplodeUnsupported(void* out, u32* outLength, const void* in, u32 inLength, u32* extra,
                        u32 level);
bool CompressBZip2(void* out, u32* outLength, const void* in, u32 inLength, u32* extra, u32 level);

// Decompression: outLength is the capacity on entry, the length produced on return.
bool DecompressSparse(void* out, u32* outLength, const void* in, u32 inLength);
bool DecompressZlib(void* out, u32* outLength, const void* in, u32 inLength);
bool Explode(void* out, u32* outLength, const void* in, u32 inLength);
bool DecompressBZip2(void* out, u32* outLength, const void* in, u32 inLength);

}  // namespace Compression
