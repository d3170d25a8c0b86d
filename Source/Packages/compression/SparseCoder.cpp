// The system's own coder for blocks with runs of zero bytes: a big-endian length, then
// control bytes that either copy literal bytes or stand for a run of zeros.
#include "Packages/compression/Compression.h"

#include <algorithm>

#include "System/Memory/Memory.h"

namespace Compression {

namespace {

constexpr u32 kHeaderSize = 4;
constexpr u8 kLiteralFlag = 0x80;
constexpr u32 kLiteralMax = 128;
constexpr u32 kZeroRunMin = 3;
constexpr u32 kZeroRunMax = 130;
// A literal run of 129 bytes cannot be one run; it is written as 1 + 128.
constexpr u32 kLiteralSplit = kLiteralMax + 1;
// Past this a zero run is split; 131 to 133 would leave a rest below the minimum.
constexpr u32 kZeroRunSplit = kZeroRunMax + kZeroRunMin;

class SparseWriter {
 public:
  SparseWriter(u8* out, u32 capacity) : out_(out), capacity_(capacity) {}

  // Every run must end at least one byte before the capacity, so a result that
  // fits is always a gain.
  bool Run(u8 control, const u8* bytes, u32 count) {
    if (!Fits(1 + count)) return false;
    out_[length_++] = control;
    if (count != 0) Memory::Copy(out_ + length_, bytes, count);
    length_ += count;
    return true;
  }

  bool Literal(const u8* bytes, u32 count) {
    return Run(static_cast<u8>(kLiteralFlag | (count - 1)), bytes, count);
  }

  bool ZeroRun(u32 count) { return Run(static_cast<u8>(count - kZeroRunMin), nullptr, 0); }

  bool Header(u32 value) {
    if (!Fits(kHeaderSize)) return false;
    out_[length_++] = static_cast<u8>(value >> 24);
    out_[length_++] = static_cast<u8>(value >> 16);
    out_[length_++] = static_cast<u8>(value >> 8);
    out_[length_++] = static_cast<u8>(value);
    return true;
  }

  u32 Length() const { return length_; }

 private:
  bool Fits(u32 count) const { return static_cast<u64>(length_) + count < capacity_; }

  u8* out_;
  u32 capacity_;
  u32 length_ = 0;
};

bool WriteLiterals(SparseWriter& writer, const u8* bytes, u32 count) {
  while (count > kLiteralSplit) {
    if (!writer.Literal(bytes, kLiteralMax)) return false;
    bytes += kLiteralMax;
    count -= kLiteralMax;
  }
  if (count == kLiteralSplit) {
    if (!writer.Literal(bytes, 1)) return false;
    bytes += 1;
    count -= 1;
  }
  return count == 0 || writer.Literal(bytes, count);
}

bool WriteZeros(SparseWriter& writer, u32 count) {
  while (count > kZeroRunSplit) {
    if (!writer.ZeroRun(kZeroRunMax)) return false;
    count -= kZeroRunMax;
  }
  if (count > kZeroRunMax) {
    if (!writer.ZeroRun(kZeroRunMin)) return false;
    count -= kZeroRunMin;
  }
  return writer.ZeroRun(count);
}

// The first run of at least kZeroRunMin zeros at or after cursor; when there is none,
// the zeros that end the input (possibly fewer, possibly none).
void FindZeroRun(const u8* cursor, const u8* end, const u8** runStart, const u8** runEnd) {
  const u8* scan = cursor;
  while (scan < end) {
    if (*scan != 0) {
      ++scan;
      continue;
    }
    const u8* zeros = scan;
    while (zeros < end && *zeros == 0) ++zeros;
    if (zeros - scan >= kZeroRunMin || zeros == end) {
      *runStart = scan;
      *runEnd = zeros;
      return;
    }
    scan = zeros;
  }
  *runStart = end;
  *runEnd = end;
}

bool EncodeSparse(SparseWriter& writer, const u8* in, u32 inLength) {
  if (!writer.Header(inLength)) return false;
  const u8* cursor = in;
  const u8* const end = in + inLength;
  while (end - cursor > 3) {
    const u8* runStart;
    const u8* runEnd;
    FindZeroRun(cursor, end, &runStart, &runEnd);
    if (!WriteLiterals(writer, cursor, static_cast<u32>(runStart - cursor))) return false;
    const u32 zeros = static_cast<u32>(runEnd - runStart);
    if (zeros >= kZeroRunMin) {
      if (!WriteZeros(writer, zeros)) return false;
      cursor = runEnd;
    } else {
      cursor = runStart;
    }
  }
  // The last bytes ride on a run longer than they are; the decoder cuts it at the
  // stated length.
  if (cursor == end) return true;
  if (std::all_of(cursor, end, [](u8 byte) { return byte == 0; })) {
    return writer.ZeroRun(kZeroRunMax);
  }
  return writer.Run(static_cast<u8>(kLiteralFlag | (kLiteralMax - 1)), cursor,
                    static_cast<u32>(end - cursor));
}

}  // namespace

bool CompressSparse(void* out, u32* outLength, const void* in, u32 inLength, u32* extra, u32) {
  *extra = 0;
  const u32 capacity = *outLength;
  SparseWriter writer(static_cast<u8*>(out), capacity);
  if (!EncodeSparse(writer, static_cast<const u8*>(in), inLength)) {
    *outLength = capacity;
    return false;
  }
  *outLength = writer.Length();
  return true;
}

bool DecompressSparse(void* out, u32* outLength, const void* in, u32 inLength) {
  if (inLength <= kHeaderSize) return false;
  const u8* input = static_cast<const u8*>(in);
  const u32 stated = static_cast<u32>(input[0]) << 24 | static_cast<u32>(input[1]) << 16 |
                     static_cast<u32>(input[2]) << 8 | input[3];
  if (stated > *outLength) return false;
  u8* output = static_cast<u8*>(out);
  u32 read = kHeaderSize;
  u32 written = 0;
  while (read < inLength && written < stated) {
    const u8 control = input[read++];
    u32 count;
    if (control & kLiteralFlag) {
      count = std::min({(control & ~kLiteralFlag) + 1u, stated - written, inLength - read});
      Memory::Copy(output + written, input + read, count);
      read += count;
    } else {
      count = std::min(control + kZeroRunMin, stated - written);
      Memory::Set(output + written, count, 0);
    }
    written += count;
  }
  // What the runs reached, not what the header claims: a stream that stops short must
  // fail the caller's length check rather than hand over bytes nobody wrote.
  *outLength = written;
  return true;
}

}  // namespace Compression
