// Positioned reads and writes and path lookups through the file API, each beside the
// raw system call it wraps, in the same run and on the same file. The counter
// allocs_per_call counts heap allocations made inside the timed loop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "System/File/File.h"

// glibc's own allocator entry. The malloc defined at the end of this file takes the place of the
// usual one and forwards here, since calling malloc from there would recurse without end.
extern "C" void* __libc_malloc(size_t size);

namespace {

// Initialised at compile time, so allocations made before main can already count on it.
std::atomic<u64> gAllocations{0};

constexpr u64 kFileSize = 64ull * 1024 * 1024;

// One file opened twice, through the file API and as a plain descriptor, so that both sides of
// each comparison work on the same data.
struct Fixture {
  Fixture() {
    const char* root = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    path = std::string(root) + "/quorvane-bench-file-io";
    File::Open(path.c_str(), File::kOpenCreateTruncate | File::kOpenRead | File::kOpenWrite, &file);
    std::vector<char> chunk(1 << 20, 'q');
    // 64 writes of 1 MiB fill the file to its full length, so reads at the offsets from NextOffset
    // find data rather than the end of the file.
    for (u64 at = 0; at < kFileSize; at += chunk.size()) File::WriteBytesAt(file, chunk.data(), at, chunk.size());
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~Fixture() {
    File::Close(file);
    close(fd);
    unlink(path.c_str());
  }
  std::string path;
  File::File* file = nullptr;
  int fd = -1;
};

// Built at the first call and kept until exit. The benchmarks call this before they read
// gAllocations, so the allocations of the setup stay out of their counts.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Walks the file in order and starts over when the next block would not fit. With 1 MiB blocks it
// returns 0 to 63 MiB, then 0 again. The size must not exceed kFileSize.
u64 NextOffset(u64& offset, u32 size) {
  const u64 at = offset;
  offset += size;
  if (offset + size > kFileSize) offset = 0;
  return at;
}

// Needs a benchmark registered with an Arg, because the block size comes from range(0).
// kAvgIterations divides the difference by the iterations, so 2,000 allocations in 1,000 passes
// show as 2.
void ReportAllocations(benchmark::State& state, u64 before) {
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * state.range(0));
}

void BM_FileReadAt(benchmark::State& state) {
  Fixture& f = Shared();
  const u32 size = static_cast<u32>(state.range(0));
  std::vector<char> buffer(size);
  u64 offset = 0;
  const u64 before = gAllocations.load();
  for (auto _ : state) {
    // Goes in as the wanted size and is compared afterwards as the size read, so it is set anew in
    // each pass; a short read counts as an error.
    u32 count = size;
    if (!File::ReadAt(f.file, buffer.data(), NextOffset(offset, size), &count) || count != size) state.SkipWithError("read");
  }
  ReportAllocations(state, before);
}

void BM_RawPread(benchmark::State& state) {
  Fixture& f = Shared();
  const u32 size = static_cast<u32>(state.range(0));
  std::vector<char> buffer(size);
  u64 offset = 0;
  const u64 before = gAllocations.load();
  for (auto _ : state) {
    if (pread(f.fd, buffer.data(), size, static_cast<off_t>(NextOffset(offset, size))) != static_cast<ssize_t>(size))
      state.SkipWithError("pread");
  }
  ReportAllocations(state, before);
}

void BM_FileWriteAt(benchmark::State& state) {
  Fixture& f = Shared();
  const u32 size = static_cast<u32>(state.range(0));
  // Allocated before the count is taken, so that only allocations in the loop show up.
  std::vector<char> buffer(size, 'w');
  u64 offset = 0;
  const u64 before = gAllocations.load();
  for (auto _ : state) {
    // The offsets stay within kFileSize, so this overwrites existing bytes and the file keeps its
    // length for the other benchmarks.
    if (!File::WriteBytesAt(f.file, buffer.data(), NextOffset(offset, size), size)) state.SkipWithError("write");
  }
  ReportAllocations(state, before);
}

void BM_RawPwrite(benchmark::State& state) {
  Fixture& f = Shared();
  const u32 size = static_cast<u32>(state.range(0));
  std::vector<char> buffer(size, 'w');
  u64 offset = 0;
  const u64 before = gAllocations.load();
  for (auto _ : state) {
    if (pwrite(f.fd, buffer.data(), size, static_cast<off_t>(NextOffset(offset, size))) != static_cast<ssize_t>(size))
      state.SkipWithError("pwrite");
  }
  ReportAllocations(state, before);
}

void BM_FileGetFileInfo(benchmark::State& state) {
  Fixture& f = Shared();
  File::FileInfo info{};
  const u64 before = gAllocations.load();
  for (auto _ : state) {
    if (!File::GetFileInfo(f.path.c_str(), &info)) state.SkipWithError("info");
    benchmark::DoNotOptimize(info);
  }
  // Written out here because this benchmark has no Arg, and ReportAllocations reads range(0).
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
  state.counters["calls_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RawStat(benchmark::State& state) {
  Fixture& f = Shared();
  struct stat st;
  for (auto _ : state) {
    if (stat(f.path.c_str(), &st) != 0) state.SkipWithError("stat");
    benchmark::DoNotOptimize(st);
  }
  state.counters["calls_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// 4 KiB, 64 KiB and 1 MiB each divide 64 MiB evenly, so a pass over the file ends exactly at its
// end before the offset wraps.
BENCHMARK(BM_FileReadAt)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_RawPread)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_FileWriteAt)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_RawPwrite)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_FileGetFileInfo);
BENCHMARK(BM_RawStat);

}  // namespace

// Counts every allocation of the process; the benchmarks read the count around their loops.
extern "C" void* malloc(size_t size) {
  // Relaxed order is enough, as no other data depends on the counter. Nothing in this function may
  // allocate through malloc, or it would call itself.
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
