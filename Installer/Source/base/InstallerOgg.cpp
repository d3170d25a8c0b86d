#include "base/InstallerOgg.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Packages/Vorkel/VrkLayout.h"
#include "base/OggMemorySource.h"
#include "base/TextTemplates.h"
#include "System/Memory/Memory.h"

namespace {

constexpr u32 kWavHeaderSize = 44;
// The sizes in the header are 32-bit.
constexpr u32 kMaxSampleBytes = 0xFFFFFFFFu - kWavHeaderSize;
constexpr int kDecodeStep = 8192;
constexpr u16 kBitsPerSample = 16;
constexpr const char* kNoStreamInfo =
    "Couldn't decompress Ogg data: ov_info=NULL. {ContactTechSupport} (InstallerDecompressOgg)";

struct StreamFormat {
  u32 rate = 0;
  u32 channels = 0;
};

// PCM in the order the decoder delivered it, each piece tagged with the format of the
// logical stream it came from.
class DecodedSamples {
 public:
  struct Chunk {
    StreamFormat format;
    u8* samples;
    u32 size;
  };

  DecodedSamples() = default;
  ~DecodedSamples() {
    for (Chunk& chunk : chunks_) MEMORY_FREE(chunk.samples, "OggSamples");
  }
  DecodedSamples(const DecodedSamples&) = delete;
  DecodedSamples& operator=(const DecodedSamples&) = delete;

  void Append(StreamFormat format, const char* pcm, u32 size) {
    auto* samples = static_cast<u8*>(MEMORY_ALLOC(size, "OggSamples"));
    Memory::Copy(samples, pcm, size);
    chunks_.push_back({format, samples, size});
    total_ += size;
  }

  const std::vector<Chunk>& Chunks() const { return chunks_; }
  u32 TotalBytes() const { return total_; }

 private:
  std::vector<Chunk> chunks_;
  u32 total_ = 0;
};

Result OggError(const std::string& text) { return Result(Result::ERROR, text); }

// The decoder ends quietly at the last whole page it finds, so a cut stream would pass
// as a shorter sound, or as silence. Walking the pages by their lengths, the last one
// must be whole and close its logical stream. Bytes before the first page and after the
// last that begin no page are skipped, as the decoder skips them.
bool EndsAtEndOfStream(const u8* data, u32 size) {
  constexpr u32 kPageHeaderSize = 27;
  constexpr u32 kSegmentCountOffset = 26;
  constexpr u32 kHeaderTypeOffset = 5;
  constexpr u8 kEndOfStreamFlag = 0x04;
  auto isPageStart = [&](u32 at) { return size - at >= 4 && std::memcmp(data + at, "OggS", 4) == 0; };
  u32 at = 0;
  while (at < size && !isPageStart(at)) ++at;
  bool ended = false;
  while (isPageStart(at)) {
    if (size - at < kPageHeaderSize) return false;
    const u32 segments = data[at + kSegmentCountOffset];
    if (size - at < kPageHeaderSize + segments) return false;
    u32 length = kPageHeaderSize + segments;
    for (u32 i = 0; i < segments; ++i) length += data[at + kPageHeaderSize + i];
    if (size - at < length) return false;
    ended = (data[at + kHeaderTypeOffset] & kEndOfStreamFlag) != 0;
    at += length;
  }
  return ended;
}

Result PrepareToDecode(OggVorbis_File* file, const u8* data, u32 size) {
  if (!EndsAtEndOfStream(data, size)) {
    return OggError(FormatLocalized(
        "Couldn't decompress Ogg data: stream cut short. {ContactTechSupport} (InstallerDecompressOgg)"));
  }
  // The open can leave the decoder past a first logical stream that fits into one page,
  // or past a damaged page, which it would then skip without a word.
  const int rewound = ov_raw_seek(file, 0);
  if (rewound != 0) {
    return OggError(FormatLocalized(
        "Couldn't decompress Ogg data: ov_raw_seek=%d. {ContactTechSupport} (InstallerDecompressOgg)", rewound));
  }
  return Result();
}

// Decodes to the end. greatest receives the highest rate and channel count of any
// logical stream met, which every chunk must then match.
Result Decode(OggVorbis_File* file, DecodedSamples* samples, StreamFormat* greatest) {
  char pcm[kDecodeStep];
  for (;;) {
    const vorbis_info* info = ov_info(file, -1);
    if (info == nullptr) return OggError(FormatLocalized(kNoStreamInfo));
    if (info->channels != 1 && info->channels != 2) {
      return OggError(FormatLocalized(
          "Couldn't decompress Ogg data: channels=%d. {ContactTechSupport} (InstallerDecompressOgg)", info->channels));
    }
    greatest->rate = std::max(greatest->rate, static_cast<u32>(info->rate));
    greatest->channels = std::max(greatest->channels, static_cast<u32>(info->channels));

    int link = 0;
    const long count = ov_read(file, pcm, kDecodeStep, &link);
    if (count < 0) {
      return OggError(
          FormatLocalized("Couldn't decompress Ogg data: ov_read=%d. {ContactTechSupport} (InstallerDecompressOgg)",
                          static_cast<int>(count)));
    }
    if (count == 0) return Result();
    if (static_cast<u32>(count) > kMaxSampleBytes - samples->TotalBytes()) {
      return OggError(FormatLocalized(
          "Couldn't decompress Ogg data: over 4GB of samples. {ContactTechSupport} (InstallerDecompressOgg)"));
    }
    // A read that crosses into the next logical stream returns that stream's samples,
    // so they are tagged with the stream the read ended in, not the one asked above.
    const vorbis_info* delivered = ov_info(file, link);
    if (delivered == nullptr) return OggError(FormatLocalized(kNoStreamInfo));
    samples->Append({static_cast<u32>(delivered->rate), static_cast<u32>(delivered->channels)}, pcm,
                    static_cast<u32>(count));
  }
}

void WriteWavHeader(u8* header, StreamFormat format, u32 sampleBytes) {
  const u16 frameBytes = static_cast<u16>(format.channels * (kBitsPerSample / 8));
  Memory::Copy(header, "RIFF", 4);
  Vrk::StoreU32(header + 4, sampleBytes + 36);
  Memory::Copy(header + 8, "WAVEfmt ", 8);
  Vrk::StoreU32(header + 16, 16);
  Vrk::StoreU16(header + 20, 1);  // PCM
  Vrk::StoreU16(header + 22, static_cast<u16>(format.channels));
  Vrk::StoreU32(header + 24, format.rate);
  Vrk::StoreU32(header + 28, format.rate * frameBytes);
  Vrk::StoreU16(header + 32, frameBytes);
  Vrk::StoreU16(header + 34, kBitsPerSample);
  Memory::Copy(header + 36, "data", 4);
  Vrk::StoreU32(header + 40, sampleBytes);
}

Result WriteWav(const DecodedSamples& samples, StreamFormat format, InlineBuffer& wav) {
  wav.Resize(kWavHeaderSize + samples.TotalBytes());
  WriteWavHeader(wav.Data(), format, samples.TotalBytes());
  u8* cursor = wav.Data() + kWavHeaderSize;
  for (const DecodedSamples::Chunk& chunk : samples.Chunks()) {
    if (chunk.format.rate != format.rate) {
      return OggError(
          FormatLocalized("Couldn't decompress Ogg data: sample rate not constant, %d:%d. {ContactTechSupport} "
                          "(InstallerDecompressOgg)",
                          static_cast<int>(chunk.format.rate), static_cast<int>(format.rate)));
    }
    if (chunk.format.channels != format.channels) {
      return OggError(
          FormatLocalized("Couldn't decompress Ogg data: channel count not constant, %d:%d. {ContactTechSupport} "
                          "(InstallerDecompressOgg)",
                          static_cast<int>(chunk.format.channels), static_cast<int>(format.channels)));
    }
    Memory::Copy(cursor, chunk.samples, chunk.size);
    cursor += chunk.size;
  }
  return Result();
}

}  // namespace

Result InstallerDecompressOgg(const void* data, u32 size, InlineBuffer& wav) {
  OggMemorySource source{static_cast<const u8*>(data), size, 0};
  OggVorbis_File file;
  const int opened = ov_open_callbacks(&source, &file, nullptr, 0, OggMemoryCallbacks());
  // A failed open has already cleared the decoder.
  if (opened != 0) {
    return OggError(FormatLocalized(
        "Couldn't decompress Ogg data: ov_open_callbacks=%d. {ContactTechSupport} (InstallerDecompressOgg)", opened));
  }
  DecodedSamples samples;
  StreamFormat format;
  Result result = PrepareToDecode(&file, source.data, size);
  if (!result.IsError()) result = Decode(&file, &samples, &format);
  if (!result.IsError()) result = WriteWav(samples, format, wav);
  ov_clear(&file);
  return result;
}
