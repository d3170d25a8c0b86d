// Applying a patch to a 64 MiB file with a few hundred scattered edits, as whole processes
// timed side by side: ptctool apply with the plain and the packed block, and bspatch with
// the standard bzip2 patch of the same edit. Each run is a fresh process writing a new
// output file; its wall time is the iteration time and its peak resident size comes from
// wait4. The budget for ptctool is source + target + the block itself.
//
// Setting up runs bsdiff once, which takes the better part of a minute on 64 MiB;
// PATCH_BENCH_MIB picks another size.
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "System/Types.h"
#include "support/Process.h"
#include "support/ScratchFolder.h"

namespace {

constexpr u64 kMiB = 1024 * 1024;
constexpr u64 kDefaultMiB = 64;
constexpr u32 kEditCount = 300;
constexpr u32 kLongestEdit = 40;
constexpr int kRuns = 5;

// The CRC-32 of a whole file, read in pieces so that this process stays small.
u32 FileCRC(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> piece(kMiB);
  uLong crc = crc32(0, nullptr, 0);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(in.gcount()));
  }
  return static_cast<u32>(crc);
}

bool Write(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

u64 FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<u64>(info.st_size) : 0;
}

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

struct Setup {
  bool ok = false;
  std::string error;
  ScratchFolder folder{"quorvane-bench-patch"};
  std::string dir;
  std::string ptctool;
  u32 targetCRC = 0;  // to check every tool's output once
  u64 size = 0;
};

u64 NextRandom(u64* state) {
  *state ^= *state >> 12;
  *state ^= *state << 25;
  *state ^= *state >> 27;
  return *state * 0x2545F4914F6CDD1DULL;
}

Setup MakeSetup() {
  Setup s;
  auto fail = [&s](const std::string& why) {
    s.error = why;
    return std::move(s);
  };
  const char* mib = std::getenv("PATCH_BENCH_MIB");
  s.size = (mib != nullptr ? std::strtoull(mib, nullptr, 10) : kDefaultMiB) * kMiB;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return fail("cannot find this program");
  self[length] = '\0';
  s.ptctool = Folder(Folder(self)) + "/Tools/ptctool";
  const std::string converter = Folder(Folder(Folder(__FILE__))) + "/Tools/make-patch-block.py";
  if (!s.folder.Valid()) return fail("cannot make a folder under " + TempRoot());
  s.dir = s.folder.Root();

  std::string source(s.size, '\0');
  u64 state = 0x9E3779B97F4A7C15ULL;
  for (u64 i = 0; i + 8 <= s.size; i += 8) {
    const u64 word = NextRandom(&state);
    for (int b = 0; b < 8; ++b) source[i + b] = static_cast<char>(word >> (8 * b));
  }
  std::string target = source;
  for (u32 e = 0; e < kEditCount; ++e) {
    const u64 at = NextRandom(&state) % (s.size - kLongestEdit);
    const u32 count = 1 + static_cast<u32>(NextRandom(&state) % kLongestEdit);
    for (u32 i = 0; i < count; ++i) target[at + i] = static_cast<char>(NextRandom(&state));
  }
  if (!Write(s.dir + "/source", source) || !Write(s.dir + "/target", target)) return fail("cannot write the files");
  s.targetCRC =
      static_cast<u32>(crc32(0, reinterpret_cast<const Bytef*>(target.data()), static_cast<uInt>(target.size())));
  // Given back before any measured run: a child starts from this process's resident size.
  std::string().swap(source);
  std::string().swap(target);
  const std::string d = s.dir + "/";
  std::fprintf(stderr, "making the standard patch with bsdiff (%llu MiB)...\n",
               static_cast<unsigned long long>(s.size / kMiB));
  if (!RunProgram({"bsdiff", d + "source", d + "target", d + "standard.patch"}).Ok()) return fail("bsdiff failed");
  if (!RunProgram({"bspatch", d + "source", d + "check", d + "standard.patch"}).Ok() ||
      FileCRC(d + "check") != s.targetCRC) {
    return fail("bspatch does not reproduce the target");
  }
  const std::string standard = d + "standard.patch";
  if (!RunProgram({"python3", converter, "convert", d + "source", standard, d + "plain.ptc"}).Ok() ||
      !RunProgram({"python3", converter, "convert", d + "source", standard, d + "packed.ptc", "--packed"}).Ok()) {
    return fail("make-patch-block.py failed");
  }
  unlink((d + "check").c_str());
  s.ok = true;
  return s;
}

// Made on first use, so that a run filtered down to nothing makes nothing.
const Setup* gSetup = nullptr;

const Setup& Files() {
  if (gSetup == nullptr) gSetup = new Setup(MakeSetup());
  return *gSetup;
}

double gBspatchSeconds = 0;

// One whole process per iteration; the output is removed between runs so that every
// run creates its file.
void RunTool(benchmark::State& state, const std::vector<std::string>& arguments, const std::string& block,
             bool isBspatch) {
  const Setup& s = Files();
  if (!s.ok) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const std::string out = s.dir + "/out";
  double peak = 0;
  double total = 0;
  bool checked = false;
  for (auto _ : state) {
    unlink(out.c_str());
    const ChildRun child = RunProgram(arguments);
    if (!child.Ok()) {
      state.SkipWithError("the program failed");
      return;
    }
    state.SetIterationTime(child.seconds);
    total += child.seconds;
    peak = std::max(peak, child.PeakMiB());
    if (!checked) {
      checked = FileSize(out) == s.size && FileCRC(out) == s.targetCRC;
      if (!checked) {
        state.SkipWithError("the output is not the target");
        return;
      }
    }
  }
  const double mean = total / static_cast<double>(state.iterations());
  if (isBspatch) gBspatchSeconds = mean;
  state.counters["peak_RSS_MiB"] = peak;
  state.counters["input_MiB"] = static_cast<double>(FileSize(s.dir + "/source") + FileSize(block)) / kMiB;
  if (!isBspatch) {
    // Source + target + block: what an apply may hold at once.
    state.counters["budget_MiB"] = static_cast<double>(2 * FileSize(s.dir + "/source") + FileSize(block)) / kMiB;
    if (gBspatchSeconds > 0) state.counters["x_faster_than_bspatch"] = gBspatchSeconds / mean;
  }
  unlink(out.c_str());
}

void Bspatch(benchmark::State& state) {
  const std::string d = Files().dir + "/";
  RunTool(state, {"bspatch", d + "source", d + "out", d + "standard.patch"}, d + "standard.patch", true);
}

void Ptctool(benchmark::State& state, const char* block, bool recordedCRC) {
  const Setup& s = Files();
  const std::string d = s.dir + "/";
  std::vector<std::string> arguments = {s.ptctool, "apply", d + "source", d + block, d + "out"};
  if (recordedCRC && s.ok) {
    char crc[16];
    // The block's header records the source CRC; the archive would hold the same value.
    std::snprintf(crc, sizeof crc, "%08x", FileCRC(d + "source"));
    arguments.insert(arguments.end(), {"--crc", crc});
  }
  RunTool(state, arguments, d + block, false);
}

void PtctoolPlain(benchmark::State& state) { Ptctool(state, "plain.ptc", false); }
void PtctoolPacked(benchmark::State& state) { Ptctool(state, "packed.ptc", false); }
void PtctoolPlainRecordedCRC(benchmark::State& state) { Ptctool(state, "plain.ptc", true); }
void PtctoolPackedRecordedCRC(benchmark::State& state) { Ptctool(state, "packed.ptc", true); }

// bspatch first: the others report their speed against it.
BENCHMARK(Bspatch)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PtctoolPlain)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PtctoolPacked)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PtctoolPlainRecordedCRC)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PtctoolPackedRecordedCRC)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gSetup == nullptr) return 0;
  const bool ok = gSetup->ok;
  delete gSetup;  // and its folder with it
  return ok ? 0 : 1;
}
