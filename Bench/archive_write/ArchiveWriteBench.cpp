// Writing one 256 MiB file into a new archive file with the installer's archive-target
// settings (zlib fast, CRC-32 and MD5), through the whole chain and the write-back. With
// writes of 7 sectors every write is compressed by the calling thread alone; with writes
// of 1 MiB each write is split into 8 jobs on the archive manager's workers.
// Real time: the compression runs on other threads.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Packages/IOUnit/IOFileUnit.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "System/Thread/Thread.h"
#include "SampleData.h"

namespace {

constexpr u32 kMiB = 1024 * 1024;
constexpr u32 kFileSize = 256 * kMiB;
constexpr u32 kSector = 4096;
constexpr u32 kSampleSize = 8 * kMiB;
constexpr VFileCompressionEntry kArchiveTargetCompression = {0x02, 2};
constexpr u32 kArchiveTargetChecksums = VFILE_CHECKSUM_CRC32 | VFILE_CHECKSUM_MD5;

std::string BenchPath() {
  const char* root = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
  return std::string(root) + "/quorvane-bench-archive-write.vrk";
}

void WriteArchive(benchmark::State& state) {
  Thread::InitSystem();
  const u32 writeSize = static_cast<u32>(state.range(0));
  const std::vector<u8> sample = SampleData(kSampleSize);
  const std::string path = BenchPath();
  for (auto _ : state) {
    IOUnit* unit = IOFileUnit::Create(nullptr, path.c_str(), 0x407);
    VFileArchiveHandle archive = nullptr;
    if (unit == nullptr || !VFileCreateArchiveIOUnit(unit, path.c_str(), 0, 0, &archive)) {
      state.SkipWithError("cannot create the archive");
      break;
    }
    IOUnit::Release(unit);
    VFileSetChecksumFlags(archive, kArchiveTargetChecksums);
    VFileSetCompressionMethods(archive, 1, &kArchiveTargetCompression);
    VFileFileHandle file = nullptr;
    bool ok = VFileCreateFile(archive, "Data\\big.bin", kFileSize, VFILE_BLOCK_COMPRESSED, &file);
    for (u32 done = 0; ok && done < kFileSize;) {
      const u32 offset = done % kSampleSize;
      const u32 count = std::min({writeSize, kFileSize - done, kSampleSize - offset});
      ok = IOUnit::Append(file, sample.data() + offset, count);
      done += count;
    }
    ok = IOUnit::Release(file) && ok;
    ok = VFileCloseArchive(archive) && ok;
    if (!ok) {
      state.SkipWithError("writing the archive failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * kFileSize);
  unlink(path.c_str());
}

BENCHMARK(WriteArchive)
    ->ArgName("write_bytes")
    ->Arg(7 * kSector)
    ->Arg(kMiB)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
