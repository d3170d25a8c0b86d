// Removing a whole tree of 20,000 files through the file API, beside the walk by joined
// paths that it replaced. Each iteration builds the tree with plain system calls outside
// the timed part, then times the removal alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "System/File/File.h"
#include "System/File/FileStack.h"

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

// The walk that the library made before it worked through open folders: every entry by
// a path joined from its folder's path and its name. Kept here, and only here, as the
// yardstick for the walk of today.
bool RemoveContentsByPaths(const std::string& directory) {
  std::vector<std::pair<std::string, bool>> entries;
  auto collect = [](const File::ListEntry* entry) {
    static_cast<std::vector<std::pair<std::string, bool>>*>(entry->context)->emplace_back(entry->name, entry->isDirectory != 0);
    return true;
  };
  if (!File::ProcessDirFast(directory.c_str(), &entries, collect, true)) return false;
  bool ok = true;
  for (const auto& [name, isDirectory] : entries) {
    if (!isDirectory && !File::Delete((directory + name).c_str())) ok = false;
  }
  for (const auto& [name, isDirectory] : entries) {
    if (!isDirectory) continue;
    const std::string sub = directory + name + "/";
    if (!RemoveContentsByPaths(sub) || !File::RemoveDirectory(sub.c_str())) ok = false;
  }
  return ok;
}

bool RemoveTreeByPaths(const char* path) {
  File::FileRequest type{};
  type.op = File::kOpGetFileType;
  type.path = path;
  type.mode = File::kTypeNoFollow;
  if (!FileStack::Send(&type) || type.offset != File::kTypeDirectory) return false;
  const std::string directory = std::string(path) + "/";
  return RemoveContentsByPaths(directory) && File::RemoveDirectory(directory.c_str());
}

bool RemoveTreeOfTheLibrary(const char* path) { return File::RemoveDirectoryTree(path, 0); }

template <bool (*Remove)(const char*)>
void BM_RemoveTree(benchmark::State& state) {
  const std::string root = TreeRoot();
  File::RemoveDirectoryTree(root.c_str(), 0);
  for (auto _ : state) {
    state.PauseTiming();
    if (!BuildTree(root)) state.SkipWithError("could not build the tree");
    state.ResumeTiming();
    if (!Remove(root.c_str())) state.SkipWithError("removal failed");
  }
  state.counters["files_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kTopFolders * kSubFolders * kFilesPerFolder, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RemoveTree<RemoveTreeOfTheLibrary>)
    ->Name("BM_RemoveDirectoryTree")
    ->Iterations(5)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RemoveTree<RemoveTreeByPaths>)
    ->Name("BM_RemoveTreeByPaths")
    ->Iterations(5)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
