// Chains of stream units over a real file, each beside the bare file unit in the same
// run: sequential 1 MiB transfers through the archive target's block cache, random
// 4 KiB reads through an archive's sector cache, and writes through the MD5 and
// CRC-32 checksum units with the update on a pool worker and on the calling thread.
// Real time throughout: the checksum work runs partly on other threads.
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Packages/IOUnit/IOAlignUnit.h"
#include "Packages/IOUnit/IOChecksumUnit.h"
#include "Packages/IOUnit/IOFileUnit.h"
#include "System/Thread/Thread.h"
#include "System/Thread/WorkerPool.h"

namespace {

constexpr u32 kMiB = 1024 * 1024;
constexpr u64 kFileSize = 64ull * kMiB;
constexpr u32 kSector = 4096;
constexpr u32 kReadWrite = File::kOpenRead | File::kOpenWrite | File::kOpenNoLock;

std::string BenchPath(const char* name) {
  const char* root = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
  return std::string(root) + "/quorvane-bench-units-" + name;
}

struct Fixture {
  Fixture() {
    Thread::InitSystem();
    path = BenchPath("data");
    IOFileUnit* file = IOFileUnit::Create(nullptr, path.c_str(), kReadWrite | File::kOpenCreateTruncate);
    std::vector<u8> chunk(kMiB);
    for (u32 i = 0; i < kMiB; ++i) chunk[i] = static_cast<u8>(i * 31 + 7);
    for (u64 at = 0; at < kFileSize; at += kMiB) file->Write(chunk.data(), at, kMiB);
    IOUnit::Release(file);
    IOChecksumUnit::SetWorkerPool(&pool);
  }
  ~Fixture() {
    IOChecksumUnit::SetWorkerPool(nullptr);
    unlink(path.c_str());
  }
  std::string path;
  WorkerPool pool;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

IOUnit* OpenFile() { return IOFileUnit::Create(nullptr, Shared().path.c_str(), kReadWrite | File::kOpenExisting); }

// The installer's archive target: four 1 MiB lines, large transfers, exact size, 64 KiB
// aligned buffers.
IOUnit* ArchiveTargetChain() { return IOAlignUnit::Create(nullptr, 0, kMiB, 4, 1, 1, 65536, 1, OpenFile()); }

// An archive's read chain over 4 KiB sectors.
IOUnit* SectorChain() { return IOAlignUnit::Create(nullptr, 0, kSector, 1, 1, 1, 1, 1, OpenFile()); }

void SequentialRead(benchmark::State& state, IOUnit* unit) {
  std::vector<u8> buffer(kMiB);
  u64 offset = 0;
  for (auto _ : state) {
    if (!unit->Read(buffer.data(), offset, kMiB, nullptr)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buffer.data());
    offset = (offset + kMiB) % kFileSize;
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * kMiB);
  IOUnit::Release(unit);
}

void SequentialWrite(benchmark::State& state, IOUnit* unit) {
  std::vector<u8> buffer(kMiB, 0x5A);
  u64 offset = 0;
  for (auto _ : state) {
    if (!unit->Write(buffer.data(), offset, kMiB)) state.SkipWithError("write failed");
    offset = (offset + kMiB) % kFileSize;
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * kMiB);
  IOUnit::Release(unit);
}

void RandomReads(benchmark::State& state, IOUnit* unit, bool aligned) {
  std::vector<u8> buffer(kSector);
  std::mt19937_64 random(7);
  for (auto _ : state) {
    u64 offset = random() % (kFileSize - kSector);
    if (aligned) offset -= offset % kSector;
    if (!unit->Read(buffer.data(), offset, kSector, nullptr)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * kSector);
  IOUnit::Release(unit);
}

bool KeepChecksum(void*, u64) { return true; }

// Writes the first 16 MiB of the file in 1 MiB pieces through MD5 over CRC-32 over the
// file, or the file alone; the checksum units are made afresh for every pass, the file
// stays open.
void ChecksummedWrite(benchmark::State& state, bool checksums, bool pool) {
  const u64 range = 16ull * kMiB;
  std::vector<u8> buffer(kMiB);
  for (u32 i = 0; i < kMiB; ++i) buffer[i] = static_cast<u8>(i * 13 + 1);
  IOUnit* file = OpenFile();
  IOChecksumUnit::SetWorkerPool(pool ? &Shared().pool : nullptr);
  for (auto _ : state) {
    IOUnit* unit = file;
    IOUnit::AddRef(file);
    if (checksums) {
      unit = IOChecksumUnit::CreateCRC32(nullptr, range, KeepChecksum, 0, nullptr, unit);
      unit = IOChecksumUnit::CreateMD5(nullptr, range, KeepChecksum, 0, nullptr, unit);
    }
    for (u64 at = 0; at < range; at += kMiB)
      if (!unit->Write(buffer.data(), at, kMiB)) state.SkipWithError("write failed");
    IOUnit::Release(unit);
  }
  IOChecksumUnit::SetWorkerPool(&Shared().pool);
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * range));
  IOUnit::Release(file);
}

void BM_SequentialRead_File(benchmark::State& state) { SequentialRead(state, OpenFile()); }
void BM_SequentialRead_ArchiveTarget(benchmark::State& state) { SequentialRead(state, ArchiveTargetChain()); }
void BM_SequentialWrite_File(benchmark::State& state) { SequentialWrite(state, OpenFile()); }
void BM_SequentialWrite_ArchiveTarget(benchmark::State& state) { SequentialWrite(state, ArchiveTargetChain()); }
void BM_RandomRead4K_File(benchmark::State& state) { RandomReads(state, OpenFile(), true); }
void BM_RandomRead4K_Sector(benchmark::State& state) { RandomReads(state, SectorChain(), true); }
void BM_RandomRead4KUnaligned_File(benchmark::State& state) { RandomReads(state, OpenFile(), false); }
void BM_RandomRead4KUnaligned_Sector(benchmark::State& state) { RandomReads(state, SectorChain(), false); }
void BM_Write16M_File(benchmark::State& state) { ChecksummedWrite(state, false, true); }
void BM_Write16M_Md5Crc32_Parallel(benchmark::State& state) { ChecksummedWrite(state, true, true); }
void BM_Write16M_Md5Crc32_CallingThread(benchmark::State& state) { ChecksummedWrite(state, true, false); }

}  // namespace

BENCHMARK(BM_SequentialRead_File)->UseRealTime();
BENCHMARK(BM_SequentialRead_ArchiveTarget)->UseRealTime();
BENCHMARK(BM_SequentialWrite_File)->UseRealTime();
BENCHMARK(BM_SequentialWrite_ArchiveTarget)->UseRealTime();
BENCHMARK(BM_RandomRead4K_File)->UseRealTime();
BENCHMARK(BM_RandomRead4K_Sector)->UseRealTime();
BENCHMARK(BM_RandomRead4KUnaligned_File)->UseRealTime();
BENCHMARK(BM_RandomRead4KUnaligned_Sector)->UseRealTime();
BENCHMARK(BM_Write16M_File)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write16M_Md5Crc32_Parallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write16M_Md5Crc32_CallingThread)->Unit(benchmark::kMillisecond)->UseRealTime();
