// Cost of compressing and decompressing one 4096-byte sector through the front end
// beside the same zlib and bzip2 work called directly, so that the front end's own
// cost shows as the gap between each pair.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "Packages/compression/Compression.h"

namespace {

// Times single-sector compression and decompression twice over, once through Compression and once
// by calling zlib or bzip2 directly. All runs work on the one sector from Sector, and the
// decompressing runs take their input from Block, so both sides of a pair decode the same stream.
// A block that shrank starts with a method byte, which the direct runs step over. Finish counts
// plain bytes in both directions, so compression and decompression rates share one scale.
constexpr u32 kSector = 4096;
// The window the front end picks for a sector of this size.
constexpr int kSectorWindowBits = 12;

// Words with zero runs between them, like the sectors of game data files.
const std::vector<u8>& Sector() {
  // Made once from a fixed seed, so that every benchmark and every run gets the same bytes.
  static const std::vector<u8> sector = [] {
    static const char* const kWords[] = {"texture ", "model ", "sound ",
                                         "map ",     "quest ", "spell "};
    std::mt19937 generator(1);
    std::vector<u8> bytes;
    while (bytes.size() < kSector) {
      if (generator() % 8 == 0) {
        // About one step in eight adds a run of 0 to 39 zeros; the others add a word. A random
        // byte follows either one.
        bytes.insert(bytes.end(), generator() % 40, 0);
      } else {
        for (const char* c = kWords[generator() % 6]; *c; ++c) bytes.push_back(*c);
      }
      bytes.push_back(static_cast<u8>(generator()));
    }
    // The last piece can overshoot the sector, so the excess is cut off.
    bytes.resize(kSector);
    return bytes;
  }();
  return sector;
}

// Translates the front end's levels for the direct calls; any value other than best or fast, 0
// included, becomes zlib's default.
int ZlibLevel(u8 level) {
  return level == Compression::kLevelBest   ? 9
         : level == Compression::kLevelFast ? 1
                                            : Z_DEFAULT_COMPRESSION;
}

// Compresses the sample sector through the front end and trims the buffer to the length it
// reports, giving the decompression runs their input.
std::vector<u8> Block(u8 mask, u8 level) {
  std::vector<u8> block(kSector);
  u32 length = 0;
  u8 needsChecksum = 0;
  const VFileCompressionEntry entry = {mask, level};
  Compression::Compress(block.data(), &length, &needsChecksum, Sector().data(), kSector, 1, &entry);
  block.resize(length);
  return block;
}

void Finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSector);
}

void Compress_Ours(benchmark::State& state, u8 mask, u8 level) {
  std::vector<u8> block(kSector);
  const VFileCompressionEntry entry = {mask, level};
  for (auto _ : state) {
    u32 length = 0;
    u8 needsChecksum = 0;
    Compression::Compress(block.data(), &length, &needsChecksum, Sector().data(), kSector, 1,
                          &entry);
    benchmark::DoNotOptimize(length);
  }
  Finish(state);
}

void Decompress_Ours(benchmark::State& state, u8 mask, u8 level) {
  const std::vector<u8> block = Block(mask, level);
  // A block of full size was stored unchanged, without a method byte, and timing it would measure
  // a copy. After SkipWithError the loop below makes no passes.
  if (block.size() == kSector || block[0] != mask)
    state.SkipWithError("the sector did not compress");
  std::vector<u8> out(kSector);
  for (auto _ : state) {
    // Goes in as the room in the output and comes back as the length produced, so it is reset on
    // every pass.
    u32 length = kSector;
    Compression::Decompress(out.data(), &length, block.data(), static_cast<u32>(block.size()));
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

void Zlib_Compress_Direct(benchmark::State& state, u8 level) {
  std::vector<u8> block(kSector);
  for (auto _ : state) {
    // Zeroed so that zlib uses its own allocation functions. Setting up and ending the stream are
    // inside the timed loop.
    z_stream stream{};
    // A window of 2^12 = 4096 bytes covers the whole sector, and matches the front end's choice so
    // that both do the same work.
    deflateInit2(&stream, ZlibLevel(level), Z_DEFLATED, kSectorWindowBits, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = const_cast<Bytef*>(Sector().data());
    stream.avail_in = kSector;
    stream.next_out = block.data();
    // One byte less than the sector, the room left once a method byte is taken out.
    stream.avail_out = kSector - 1;
    deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    benchmark::DoNotOptimize(stream.total_out);
  }
  Finish(state);
}

void Zlib_Decompress_Direct(benchmark::State& state, u8 level) {
  const std::vector<u8> block = Block(CompressionMethod::kZlib, level);
  std::vector<u8> out(kSector);
  for (auto _ : state) {
    uLongf length = kSector;
    // The first byte names the method and is not part of the zlib stream.
    uncompress(out.data(), &length, block.data() + 1, block.size() - 1);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

void BZip2_Compress_Direct(benchmark::State& state) {
  std::vector<char> block(kSector);
  for (auto _ : state) {
    unsigned int length = kSector - 1;
    // Block size 9 is bzip2's largest, and a work factor of 0 selects the library's default. The
    // cast is needed because the interface takes a non-const source, which it does not write to.
    BZ2_bzBuffToBuffCompress(block.data(), &length,
                             const_cast<char*>(reinterpret_cast<const char*>(Sector().data())),
                             kSector, 9, 0, 0);
    benchmark::DoNotOptimize(length);
  }
  Finish(state);
}

void BZip2_Decompress_Direct(benchmark::State& state) {
  // Not const, because bzip2's interface wants a plain char pointer for its input.
  std::vector<u8> block = Block(CompressionMethod::kBZip2, 0);
  std::vector<char> out(kSector);
  for (auto _ : state) {
    unsigned int length = kSector;
    BZ2_bzBuffToBuffDecompress(out.data(), &length, reinterpret_cast<char*>(block.data() + 1),
                               static_cast<unsigned int>(block.size() - 1), 0, 0);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

// zlib at the archive library's levels: its default entry (0), best (1) and fast (2).
BENCHMARK_CAPTURE(Compress_Ours, zlib_default, CompressionMethod::kZlib, 0);
// Each direct run takes the same level as the front-end run registered before it, so neighbouring
// results form a pair.
BENCHMARK_CAPTURE(Zlib_Compress_Direct, zlib_default, 0);
BENCHMARK_CAPTURE(Compress_Ours, zlib_best, CompressionMethod::kZlib, Compression::kLevelBest);
BENCHMARK_CAPTURE(Zlib_Compress_Direct, zlib_best, Compression::kLevelBest);
BENCHMARK_CAPTURE(Compress_Ours, zlib_fast, CompressionMethod::kZlib, Compression::kLevelFast);
BENCHMARK_CAPTURE(Zlib_Compress_Direct, zlib_fast, Compression::kLevelFast);
BENCHMARK_CAPTURE(Decompress_Ours, zlib_default, CompressionMethod::kZlib, 0);
BENCHMARK_CAPTURE(Zlib_Decompress_Direct, zlib_default, 0);
BENCHMARK_CAPTURE(Compress_Ours, bzip2, CompressionMethod::kBZip2, 0);
BENCHMARK(BZip2_Compress_Direct);
BENCHMARK_CAPTURE(Decompress_Ours, bzip2, CompressionMethod::kBZip2, 0);
BENCHMARK(BZip2_Decompress_Direct);
// Sparse has no direct counterpart here, so these two show its full cost and not a gap.
BENCHMARK_CAPTURE(Compress_Ours, sparse, CompressionMethod::kSparse, 0);
BENCHMARK_CAPTURE(Decompress_Ours, sparse, CompressionMethod::kSparse, 0);

}  // namespace
