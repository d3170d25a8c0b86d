// libFuzzer target: any bytes as a stream, fed in pieces whose sizes the input also chooses,
// with an output function that refuses at a chosen call.
// Built by `make fuzz`, which also runs it for a bounded time.
#include "Packages/compression/Explode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Source {
  const u8* data;
  size_t size;
  size_t offset;
  size_t pieceSize;
};

u32 NextPiece(void* context, const u8** bytes) {
  auto* source = static_cast<Source*>(context);
  size_t piece = source->size - source->offset;
  if (source->pieceSize != 0 && piece > source->pieceSize) piece = source->pieceSize;
  *bytes = source->data + source->offset;
  source->offset += piece;
  return static_cast<u32>(piece);
}

struct Sink {
  u32 calls;
  u32 refuseCall;
  u64 total;
  u8 last;
};

int Collect(void* context, const u8* bytes, u32 length) {
  auto* sink = static_cast<Sink*>(context);
  if (length == 0 || length > kExplodeWindowSize) std::abort();
  sink->last ^= bytes[0] ^ bytes[length - 1];  // touch both ends so that a bad range is seen
  sink->total += length;
  return sink->calls++ == sink->refuseCall;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Source source{data + 2, size - 2, 0, static_cast<size_t>(data[0] % 17)};
  Sink sink{0, data[1] < 16 ? static_cast<u32>(data[1]) : UINT32_MAX, 0, 0};
  int result = Explode(NextPiece, &source, Collect, &sink);
  if (result < -3 || result > 2) std::abort();
  return 0;
}
