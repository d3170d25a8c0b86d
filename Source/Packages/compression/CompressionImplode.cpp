// PKWARE DCL implode: this system only ever reads it, from one block in memory.
#include "Packages/compression/Compression.h"
#include "Packages/compression/Explode.h"
#include "System/Memory/Memory.h"

namespace Compression {

namespace {

struct WholeBlock {
  const u8* bytes;
  u32 length;
  bool handedOver;
};

// The whole block on the first call, the end of input on every later one.
u32 ReadWholeBlock(void* context, const u8** bytes) {
  auto* block = static_cast<WholeBlock*>(context);
  if (block->handedOver) return 0;
  block->handedOver = true;
  *bytes = block->bytes;
  return block->length;
}

struct BoundedOutput {
  u8* out;
  u32 capacity;
  u32 written;
};

// A piece that would pass the capacity stops the decode: the block is not what its
// archive says it is.
int AppendWithinCapacity(void* context, const u8* bytes, u32 length) {
  auto* output = static_cast<BoundedOutput*>(context);
  if (length > output->capacity - output->written) return 1;
  Memory::Copy(output->out + output->written, bytes, length);
  output->written += length;
  return 0;
}

}  // namespace

bool ImplodeUnsupported(void*, u32* outLength, const void*, u32 inLength, u32* extra, u32) {
  *extra = 0;
  *outLength = inLength;
  return false;
}

bool Explode(void* out, u32* outLength, const void* in, u32 inLength) {
  WholeBlock block = {static_cast<const u8*>(in), inLength, false};
  BoundedOutput output = {static_cast<u8*>(out), *outLength, 0};
  if (::Explode(ReadWholeBlock, &block, AppendWithinCapacity, &output) != kExplodeOk) return false;
  *outLength = output.written;
  return true;
}

}  // namespace Compression
