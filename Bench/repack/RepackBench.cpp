// A raw repack of 1 GiB from an archive into an archive target, through the repack
// operation as an install runs it (the target planned by the conflict manager, the input
// archive on channel 0, the release that writes the archive's tables back), against cp of
// the same bytes from a plain file. The goal is at most 1.5 times cp's time.
//
// Both read what the setup has just written, so both read from the system's cache; the
// archive target is asked not to compress, so that both move the same bytes.
// REPACK_BENCH_MIB picks another size.
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/StartupStateForTesting.h"
#include "Packages/IOUnit/IOFileUnit.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "base/InstallerStrings.h"
#include "phases/InstallerState.h"
#include "plan/ConflictManager.h"
#include "repack/RepackOp.h"
#include "repack/VRKTarget.h"
#include "System/Process/MainThreadQueue.h"
#include "support/ScratchFolder.h"

namespace {

constexpr u64 kMiB = 1024 * 1024;
constexpr u64 kDefaultMiB = 1024;
constexpr u32 kPiece = 4 * kMiB;
constexpr int kRuns = 3;
constexpr const char* kName = "Data\\Big.bin";

struct Setup {
  bool ok = false;
  std::string error;
  ScratchFolder folder{"quorvane-bench-repack"};
  std::string dir;
  u64 size = 0;
};

u64 FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<u64>(info.st_size) : 0;
}

// Bytes that nothing compresses, made piece by piece.
void FillPiece(std::vector<u8>& piece, u64* state) {
  for (size_t i = 0; i + 8 <= piece.size(); i += 8) {
    *state ^= *state >> 12;
    *state ^= *state << 25;
    *state ^= *state >> 27;
    const u64 word = *state * 0x2545F4914F6CDD1DULL;
    for (int b = 0; b < 8; ++b) piece[i + b] = static_cast<u8>(word >> (8 * b));
  }
}

// The input archive, its one file stored as it is, and the same bytes as a plain file.
Setup MakeSetup() {
  Setup s;
  const char* mib = std::getenv("REPACK_BENCH_MIB");
  s.size = (mib != nullptr ? std::strtoull(mib, nullptr, 10) : kDefaultMiB) * kMiB;
  if (!s.folder.Valid()) {
    s.error = "cannot make a folder";
    return s;
  }
  s.dir = s.folder.Root();
  mkdir((s.dir + "/Install").c_str(), 0755);
  const std::string archivePath = s.dir + "/Source.VRK";
  IOUnit* unit = IOFileUnit::Create(nullptr, archivePath.c_str(), 0x407);
  VFileArchiveHandle archive = nullptr;
  if (unit == nullptr || !VFileCreateArchiveIOUnit(unit, archivePath.c_str(), 0, 0, &archive)) {
    s.error = "cannot create the input archive";
    return s;
  }
  IOUnit::Release(unit);
  VFileFileHandle file = nullptr;
  FILE* plain = std::fopen((s.dir + "/big.bin").c_str(), "wb");
  bool ok = plain != nullptr && VFileCreateFile(archive, kName, static_cast<u32>(s.size), 0, &file);
  std::vector<u8> piece(kPiece);
  u64 state = 0x9E3779B97F4A7C15ULL;
  for (u64 done = 0; ok && done < s.size; done += kPiece) {
    FillPiece(piece, &state);
    ok = IOUnit::Append(file, piece.data(), kPiece) && std::fwrite(piece.data(), 1, kPiece, plain) == kPiece;
  }
  if (file != nullptr) ok = IOUnit::Release(file) && ok;
  ok = VFileCloseArchive(archive) && ok;
  if (plain != nullptr) ok = std::fclose(plain) == 0 && ok;
  if (!ok) {
    s.error = "cannot write the inputs";
    return s;
  }
  s.ok = true;
  return s;
}

const Setup* gSetup = nullptr;

const Setup& Files() {
  if (gSetup == nullptr) gSetup = new Setup(MakeSetup());
  return *gSetup;
}

double gCpSeconds = 0;

// cp alone leaves its output in the system's cache; the archive target makes its file
// durable every 64 MiB and at its release, so cp followed by a sync of its output is the
// baseline that does the same work.
void CopyWith(benchmark::State& state, bool durable) {
  const Setup& s = Files();
  if (!s.ok) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const std::string out = s.dir + "/cp.bin";
  double total = 0;
  for (auto _ : state) {
    unlink(out.c_str());
    const auto start = std::chrono::steady_clock::now();
    const std::string command = "cp '" + s.dir + "/big.bin' '" + out + "'" + (durable ? " && sync '" + out + "'" : "");
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0 || FileSize(out) != s.size) {
      state.SkipWithError("cp failed");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double mean = total / static_cast<double>(state.iterations());
  if (!durable) gCpSeconds = mean;
  state.counters["MiB_per_s"] = static_cast<double>(s.size) / kMiB / mean;
  if (durable && gCpSeconds > 0) state.counters["x_cp_time"] = mean / gCpSeconds;
  unlink(out.c_str());
}

void Cp(benchmark::State& state) { CopyWith(state, false); }
void CpThenSync(benchmark::State& state) { CopyWith(state, true); }

// One install's worth of the repack: planned, the placeholder made, executed and released;
// the time is Execute and the release. With "nondestructive" the archive target writes
// without reading every block back and without the flushes to the disk that the reading
// back needs, which shows what the repack itself costs.
void Repack(benchmark::State& state, bool nondestructive) {
  const ScopedStartupOption option(StartupOption::kNondestructive, nondestructive ? "1" : nullptr);
  const Setup& s = Files();
  if (!s.ok) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const std::string installRoot = ToInternalPath(s.dir + "/Install") + "\\";
  const std::string size = std::to_string(s.size);
  double total = 0;
  for (auto _ : state) {
    gInstallerState.Reset();
    gConflictManager.Reset();
    gInstallerState.installFolder = installRoot;
    gInstallerState.targetRoot = installRoot;
    gInstallerState.pass = 1;
    const ConflictResolution replace{ConflictResolution::kReplace, ""};
    std::unique_ptr<RepackTarget> target;
    std::vector<Result> results;
    bool ok = !VRKTarget::Create(target, installRoot, "Out.VRK", replace, nullptr, "disable_compression/1").IsError() &&
              !target->ConflictCheckTarget().IsError() && gConflictManager.CreateAllObjects(results);
    VFileArchiveHandle archive = nullptr;
    ok = ok && VFileOpenArchive((s.dir + "/Source.VRK").c_str(), ++gInstallerState.archiveSequence, 0, &archive);
    if (!ok) {
      state.SkipWithError("cannot plan the install");
      return;
    }
    gInstallerState.PushArchive(0, archive);
    gInstallerState.SetRepackTarget(std::move(target));
    const char* attributes[] = {"from", kName, "size", size.c_str(), nullptr};
    std::unique_ptr<Op> op;
    RepackOp::Create(op, attributes);
    op->Validate();

    const auto start = std::chrono::steady_clock::now();
    Result result = op->Execute();
    result.Keep(gInstallerState.ReleaseRepackTarget());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const std::string working =
        ToPosixPath(gConflictManager.GetWorkingPathForPath(1, (installRoot + "Out.VRK").c_str()));
    const u64 written = FileSize(working);
    gInstallerState.EndPhase();
    gConflictManager.UncreateAll(results);
    MainThreadQueue::Drain();
    if (result.IsError() || written < s.size) {
      state.SkipWithError(("the repack failed: " + result.message).c_str());
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double mean = total / static_cast<double>(state.iterations());
  state.counters["MiB_per_s"] = static_cast<double>(s.size) / kMiB / mean;
  if (gCpSeconds > 0) state.counters["x_cp_time"] = mean / gCpSeconds;
}

void RepackRawIntoArchive(benchmark::State& state) { Repack(state, false); }
void RepackRawIntoArchiveNondestructive(benchmark::State& state) { Repack(state, true); }

// cp first: the repacks report their time against it.
BENCHMARK(Cp)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CpThenSync)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RepackRawIntoArchive)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RepackRawIntoArchiveNondestructive)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gInstallerState.Reset();
  gConflictManager.Reset();
  if (gSetup == nullptr) return 0;
  const bool ok = gSetup->ok;
  delete gSetup;  // and its folder with it
  return ok ? 0 : 1;
}
