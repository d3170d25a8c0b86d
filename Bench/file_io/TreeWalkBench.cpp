// Removing a whole tree of 20,000 files through the file API. Each iteration builds the
// tree with plain system calls outside the timed part, then times the removal alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "System/File/File.h"

namespace {

// 20 folders of 10 folders of 100 files.
constexpr int kTopFolders = 20;
constexpr int kSubFolders = 10;
constexpr int kFilesPerFolder = 100;

std::string TreeRoot() {
  const char* base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
  return std::string(base) + "/quorvane-bench-tree";
}

bool BuildTree(const std::string& root) {
  if (mkdir(root.c_str(), 0755) != 0) return false;
  char name[32];
  for (int top = 0; top < kTopFolders; ++top) {
    std::snprintf(name, sizeof name, "/folder%02d", top);
    const std::string topPath = root + name;
    if (mkdir(topPath.c_str(), 0755) != 0) return false;
    for (int sub = 0; sub < kSubFolders; ++sub) {
      std::snprintf(name, sizeof name, "/sub%02d", sub);
      const std::string subPath = topPath + name;
      if (mkdir(subPath.c_str(), 0755) != 0) return false;
      const int folder = open(subPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0) return false;
      for (int file = 0; file < kFilesPerFolder; ++file) {
        std::snprintf(name, sizeof name, "file%03d.dat", file);
        const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
      }
      close(folder);
    }
  }
  return true;
}

void BM_RemoveDirectoryTree(benchmark::State& state) {
  const std::string root = TreeRoot();
  File::RemoveDirectoryTree(root.c_str(), 0);
  for (auto _ : state) {
    state.PauseTiming();
    if (!BuildTree(root)) state.SkipWithError("could not build the tree");
    state.ResumeTiming();
    if (!File::RemoveDirectoryTree(root.c_str(), 0)) state.SkipWithError("removal failed");
  }
  state.counters["files_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kTopFolders * kSubFolders * kFilesPerFolder, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RemoveDirectoryTree)->Iterations(5)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
