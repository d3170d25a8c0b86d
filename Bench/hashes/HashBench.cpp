// Throughput of the core's checksums and hashes beside the same library calls made
// directly, so that any cost of the wrapper shows as the gap between each pair.
#include <benchmark/benchmark.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "Packages/crypto/Hash.h"

namespace {

// At 4 KiB the fixed cost of a call weighs 256 times as much per byte as at 1 MiB, so a wrapper's
// overhead shows here first.
constexpr u32 kSmall = 4 * 1024;
// Also the size of the shared input buffer, so no benchmark may be registered with a larger
// length.
constexpr u32 kLarge = 1024 * 1024;

// Builds the buffer on the first call and hands the same bytes to every benchmark; the fixed seed
// makes them repeat from run to run.
const std::vector<u8>& Input() {
  static const std::vector<u8> input = [] {
    std::vector<u8> bytes(kLarge);
    std::mt19937 generator(1);
    for (u8& byte : bytes) byte = static_cast<u8>(generator());
    return bytes;
  }();
  return input;
}

// Taking the callable as a template parameter lets its call be inlined, so the harness adds no
// indirect call to either side of a pair.
template <typename Hash>
void Run(benchmark::State& state, Hash hash) {
  // Fetched before the loop, because the first call fills the buffer and that must stay outside
  // the timed region.
  const u8* data = Input().data();
  const u32 length = static_cast<u32>(state.range(0));
  for (auto _ : state) hash(data, length);
  // Total bytes over the whole run: 1000 iterations of 4096 bytes count as 4,096,000.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void CRC32_Ours(benchmark::State& state) {
  Run(state, [](const u8* data, u32 length) {
    // Without this the unused checksum could let the compiler drop the work being measured.
    benchmark::DoNotOptimize(ChecksumCRC32(data, length, 0));
  });
}

void CRC32_Direct(benchmark::State& state) {
  Run(state, [](const u8* data, u32 length) { benchmark::DoNotOptimize(crc32(0, data, length)); });
}

void Adler32_Ours(benchmark::State& state) {
  Run(state, [](const u8* data, u32 length) {
    benchmark::DoNotOptimize(ChecksumAdler32(data, length, 0));
  });
}

void Adler32_Direct(benchmark::State& state) {
  Run(state, [](const u8* data, u32 length) { benchmark::DoNotOptimize(adler32(0, data, length)); });
}

void MD5_Ours(benchmark::State& state) {
  Run(state, [](const u8* data, u32 length) {
    // A fresh context per iteration puts setup and finalisation inside the measured time.
    MD5Context context;
    u8 digest[kMD5DigestSize];
    MD5Init(&context);
    MD5Update(&context, data, length);
    MD5Final(&context, digest);
    benchmark::DoNotOptimize(digest);
  });
}

void MD5_Direct(benchmark::State& state) {
  Run(state, [](const u8* data, u32 length) {
    md5_ctx context;
    u8 digest[MD5_DIGEST_SIZE];
    md5_init(&context);
    // Nettle takes the length before the data, the reverse of MD5Update.
    md5_update(&context, length, data);
    md5_digest(&context, sizeof digest, digest);
    benchmark::DoNotOptimize(digest);
  });
}

void SHA1_Ours(benchmark::State& state) {
  Run(state, [](const u8* data, u32 length) {
    SHA1Context context;
    u8 digest[kSHA1DigestSize];
    SHA1Init(&context);
    SHA1Update(&context, data, length);
    SHA1Final(&context, digest);
    benchmark::DoNotOptimize(digest);
  });
}

void SHA1_Direct(benchmark::State& state) {
  Run(state, [](const u8* data, u32 length) {
    sha1_ctx context;
    u8 digest[SHA1_DIGEST_SIZE];
    sha1_init(&context);
    sha1_update(&context, length, data);
    sha1_digest(&context, sizeof digest, digest);
    benchmark::DoNotOptimize(digest);
  });
}

// Both halves of a pair need the same sizes to be comparable.
BENCHMARK(CRC32_Ours)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(CRC32_Direct)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Adler32_Ours)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(Adler32_Direct)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(MD5_Ours)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(MD5_Direct)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(SHA1_Ours)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(SHA1_Direct)->Arg(kSmall)->Arg(kLarge);

}  // namespace
