// A whole install through installtool: many files from one archive into an empty game
// folder, committed durably, against copying the same files with "cp -r" and one "sync"
// in the same run. Reported: the install's time (the benchmark's time), the copy's time,
// their ratio, and installtool's peak resident size.
//
// The files, the archive (stored without compression, so that both sides move the same
// bytes), the installer's own archive and the script are made once per size, untimed.
// Each iteration installs into a fresh folder and copies into another; both are removed
// afterwards, untimed, and the disk is synced before the next iteration.
//
// installtool and vrktool are found beside the benchmark's build (../Tools/), or through
// the INSTALLTOOL and VRKTOOL environment variables.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "System/Types.h"
#include "support/Process.h"
#include "support/ScratchFolder.h"

namespace {

constexpr int kFilesPerFolder = 100;
constexpr u64 kMiB = 1048576;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string BuildFolder() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return ".";
  std::string path(self, static_cast<size_t>(length));
  path.resize(path.rfind('/'));  // Bench/
  path.resize(path.rfind('/'));  // the build folder
  return path;
}

std::string Tool(const char* variable, const char* name) {
  const char* given = std::getenv(variable);
  return given != nullptr ? given : BuildFolder() + "/Tools/" + name;
}

void SyncAll() { sync(); }

bool WriteFile(const std::string& path, const std::string& content) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  return std::fclose(file) == 0 && written;
}

// Incompressible bytes, quickly.
std::string Noise(size_t size, u64 seed) {
  std::string bytes(size, '\0');
  u64 state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    bytes[i] = static_cast<char>(state);
  }
  return bytes;
}

// The files of one size, the archive that holds them and the script that installs them.
struct Payload {
  ScratchFolder folder{"quorvane-bench-install"};
  std::string root;
  std::string source;  // the files as loose files: what cp copies
  std::string script;
  std::string internalArchive;
  bool ready = false;
};

Payload MakePayload(int files, u64 totalMiB) {
  Payload payload;
  payload.root = payload.folder.Path(std::to_string(files) + "-" + std::to_string(totalMiB));
  payload.source = payload.root + "/source";
  const std::string installer = payload.root + "/installer";
  const std::string notes = payload.root + "/internal";
  for (const std::string& folder : {payload.root, payload.source, payload.source + "/Data", installer, notes,
                                    notes + "/InstallCD"}) {
    mkdir(folder.c_str(), 0755);
  }
  // Sizes from half to one and a half times the mean, adding up to the total.
  const u64 total = totalMiB * kMiB;
  const u64 mean = total / static_cast<u64>(files);
  std::string repacks;
  u64 written = 0;
  for (int i = 0; i < files; ++i) {
    u64 size = mean / 2 + (static_cast<u64>(i) * 7919 % files) * mean / files;
    if (i + 1 == files) size = written < total ? total - written : mean;
    written += size;
    const std::string folder = "Data/Folder" + std::to_string(i / kFilesPerFolder);
    const std::string name = folder + "/File" + std::to_string(i) + ".bin";
    if (i % kFilesPerFolder == 0) mkdir((payload.source + "/" + folder).c_str(), 0755);
    if (!WriteFile(payload.source + "/" + name, Noise(size, static_cast<u64>(i)))) return payload;
    std::string internalName = name;
    for (char& c : internalName) c = c == '/' ? '\\' : c;
    repacks += "      <repack from=\"" + internalName + "\" size=\"" + std::to_string(size) + "\"/>\n";
  }
  const std::string vrktool = Tool("VRKTOOL", "vrktool");
  if (!RunProgram({vrktool, "create", installer + "/data.vrk", payload.source, "--compress", "none"},
                  ChildErrors::kDiscarded)
           .Ok()) {
    return payload;
  }
  if (!WriteFile(notes + "/InstallCD/Readme.txt", "the installer's data")) return payload;
  payload.internalArchive = installer + "/internal.vrk";
  if (!RunProgram({vrktool, "create", payload.internalArchive, notes}, ChildErrors::kDiscarded).Ok()) return payload;
  payload.script = installer + "/script.xml";
  const std::string script = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<install>\n  <target location=\"user\">\n"
                             "    <archive origin=\"installer\" path=\"data.vrk\">\n"
                             "     <repack_into type=\"file\" conflict=\"replace\">\n" +
                             repacks + "     </repack_into>\n    </archive>\n  </target>\n</install>\n";
  payload.ready = WriteFile(payload.script, script);
  SyncAll();
  return payload;
}

void BM_InstallAgainstCopy(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const u64 totalMiB = static_cast<u64>(state.range(1));
  const Payload payload = MakePayload(files, totalMiB);
  if (!payload.ready) {
    state.SkipWithError("could not make the files, the archive or the script (are the tools built?)");
    return;
  }
  const std::string installtool = Tool("INSTALLTOOL", "installtool");
  const std::string game = payload.root + "/game";
  const std::string copy = payload.root + "/copy";
  double installSeconds = 0;
  double copySeconds = 0;
  long peakKiB = 0;
  for (auto _ : state) {
    // Both start from a disk with nothing of the other's left to write.
    mkdir(game.c_str(), 0755);
    mkdir(copy.c_str(), 0755);
    SyncAll();

    const Clock::time_point installStart = Clock::now();
    const ChildRun installed = RunProgram({installtool, payload.script, "--destination", game, "--symbol",
                                           "InternalArchive=" + payload.internalArchive},
                                          ChildErrors::kDiscarded);
    const double install = SecondsSince(installStart);

    const Clock::time_point copyStart = Clock::now();
    const ChildRun copied =
        RunProgram({"/bin/cp", "-r", payload.source + "/Data", copy + "/"}, ChildErrors::kDiscarded);
    const ChildRun synced = RunProgram({"/bin/sync"}, ChildErrors::kDiscarded);
    const double copying = SecondsSince(copyStart);

    state.SetIterationTime(install);
    installSeconds += install;
    copySeconds += copying;
    peakKiB = std::max(peakKiB, installed.peakKiB);
    RemoveTree(game);
    RemoveTree(copy);
    if (!installed.Ok() || !copied.Ok() || !synced.Ok()) {
      state.SkipWithError("installtool, cp or sync failed");
      break;
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["install_s"] = installSeconds / iterations;
  state.counters["cp_sync_s"] = copySeconds / iterations;
  state.counters["ratio"] = installSeconds / copySeconds;
  state.counters["peak_rss_MiB"] = static_cast<double>(peakKiB) / 1024.0;
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * static_cast<i64>(totalMiB * kMiB));
}

// {files, MiB}: the install of the goal; the same bytes in a tenth of the files, and a
// tenth of both, to show what the resident size follows (the number of operations of the
// script, not the bytes it moves).
BENCHMARK(BM_InstallAgainstCopy)
    ->Args({10000, 1024})
    ->Args({1000, 1024})
    ->Args({1000, 100})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

}  // namespace
