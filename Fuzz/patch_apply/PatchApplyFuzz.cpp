// libFuzzer target: any bytes as a patch block. The source is made to the size the header
// asks for (when that is small), and the header's CRC is taken as the recorded one or
// computed, so that mutated blocks still reach the difference code.
// Seeds: corpus/, made by make_corpus.py against the same source pattern.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "repack/PatchBlock.h"

namespace {

constexpr u32 kLargestSource = 1 << 16;
// A header byte that the applier never reads: its low bit says whether the header's CRC
// stands as the recorded one.
constexpr u32 kCRCChoiceByte = 16;

const std::vector<u8>& Source() {
  static const std::vector<u8> source = [] {
    std::vector<u8> bytes(kLargestSource);
    for (u32 i = 0; i < kLargestSource; ++i) bytes[i] = static_cast<u8>(i * 131 + (i >> 8));
    return bytes;
  }();
  return source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InlineBuffer* const output = new InlineBuffer();
  PatchBlock::Header header{};
  u32 sourceSize = 0;
  u32 recordedCRC = 0;
  const bool hasHeader = PatchBlock::ReadHeader(data, size, &header);
  if (hasHeader) {
    sourceSize = header.sourceSize < kLargestSource ? header.sourceSize : kLargestSource;
    if ((data[kCRCChoiceByte] & 1) != 0) recordedCRC = header.sourceCRC;
  }
  const Result result = VLUpdate::PTCApply("fuzz.ptc", data, size, *output, Source().data(), sourceSize, recordedCRC);
  if (result.severity != Result::SUCCESS && result.severity != Result::ERROR) std::abort();
  if (result.severity == Result::ERROR && result.message.empty()) std::abort();
  if (result.severity != Result::SUCCESS || header.type == PatchBlock::kTypeOgg) return 0;
  // A block that applies defines exactly its target.
  if (!hasHeader || output->Count() != header.targetSize) std::abort();
  if (header.type == PatchBlock::kTypeCopy &&
      std::memcmp(output->Data(), data + PatchBlock::kHeaderSize, header.targetSize) != 0)
    std::abort();
  return 0;
}
