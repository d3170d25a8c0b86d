// The cost of an install's commit and of its plan.
//
// Commit: 10,000 files in 100 folders, every one replacing a file that is there, each new
// one holding 1 KiB; placeholders, the commit's renames with their durability barriers,
// and the clean-up (deleting the 10,000 replaced files), with the barriers and without
// them (a layer answers them at once). Beside it the same 20,000 renames as a bare loop of
// renameat2 with one syncfs. Each iteration lays the tree out anew, untimed, and syncs it,
// so that every variant starts from a clean disk.
//
// Plan: 100,000 declared files in 100 folders that exist, all of them new, or half of
// them replacing files that are there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/InstallerStrings.h"
#include "plan/ConflictManager.h"
#include "System/File/File.h"
#include "System/File/FileStack.h"
#include "support/ScratchFolder.h"

namespace {

constexpr int kFolders = 100;
constexpr int kCommitFilesPerFolder = 100;
constexpr int kPlanFilesPerFolder = 1000;
constexpr size_t kNewFileSize = 1024;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A fixed place rather than a scratch folder: each iteration lays the tree out anew there,
// and whatever an interrupted run left is cleared by the next one.
std::string BenchRoot(const char* name) { return TempRoot() + "/quorvane-bench-" + name; }

void SyncAll(const std::string& root) {
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
}

std::string FolderName(const std::string& root, int folder) {
  char name[32];
  std::snprintf(name, sizeof name, "/folder%03d", folder);
  return root + name;
}

std::string FileName(int file) {
  char name[32];
  std::snprintf(name, sizeof name, "/file%04d.dat", file);
  return name;
}

void WriteFile(const std::string& path, const std::string& content, int flags) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
  if (fd < 0) return;
  if (write(fd, content.data(), content.size()) < 0) std::perror(path.c_str());
  close(fd);
}

// The old files that the install replaces.
void LayOut(const std::string& root, int filesPerFolder) {
  RemoveTree(root);
  mkdir(root.c_str(), 0755);
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string folderPath = FolderName(root, folder);
    mkdir(folderPath.c_str(), 0755);
    for (int file = 0; file < filesPerFolder; ++file) WriteFile(folderPath + FileName(file), "old", O_CREAT | O_EXCL);
  }
}

// A layer for the runs without durability calls (it answers them at once) that also
// notes when the commit's clean-up starts: at the first deletion.
bool gSkipDurability = false;
bool gDeletionSeen = false;
Clock::time_point gFirstDeletion;

bool AnswerAtOnce(File::FileLayer* layer, File::FileRequest* request) {
  return gSkipDurability || FileStack::SendDown(layer, request);
}

bool NoteDeletion(File::FileLayer* layer, File::FileRequest* request) {
  if (!gDeletionSeen) {
    gDeletionSeen = true;
    gFirstDeletion = Clock::now();
  }
  return FileStack::SendDown(layer, request);
}

void WatchCommit(bool skipDurability) {
  static bool pushed = false;
  if (!pushed) {
    File::FileLayer image{};
    image.handlers[File::kOpFlush - 1] = AnswerAtOnce;
    image.handlers[File::kOpDelete - 1] = NoteDeletion;
    FileStack::PushLayer(image);
    pushed = true;
  }
  gSkipDurability = skipDurability;
  gDeletionSeen = false;
}

void BM_Commit(benchmark::State& state) {
  const bool durable = state.range(0) != 0;
  const std::string root = BenchRoot("commit");
  const std::string content(kNewFileSize, 'n');
  double placeholders = 0, renames = 0, cleanUp = 0, total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LayOut(root, kCommitFilesPerFolder);
    gConflictManager.Reset();
    for (int folder = 0; folder < kFolders; ++folder) {
      for (int file = 0; file < kCommitFilesPerFolder; ++file) {
        const std::string path = ToInternalPath(FolderName(root, folder) + FileName(file));
        gConflictManager.AddFile(1, path.c_str(), nullptr, nullptr, false);
      }
    }
    SyncAll(root);
    WatchCommit(!durable);
    state.ResumeTiming();

    const Clock::time_point start = Clock::now();
    std::vector<Result> results;
    if (!gConflictManager.CreateAllObjects(results)) state.SkipWithError("placeholders failed");
    placeholders += MillisecondsSince(start);

    state.PauseTiming();
    // What the writers would have written into the placeholders.
    for (int folder = 0; folder < kFolders; ++folder) {
      for (int file = 0; file < kCommitFilesPerFolder; ++file) {
        const std::string path = ToInternalPath(FolderName(root, folder) + FileName(file));
        WriteFile(ToPosixPath(gConflictManager.GetWorkingPathForPath(1, path.c_str())), content, O_TRUNC);
      }
    }
    state.ResumeTiming();

    const Clock::time_point commit = Clock::now();
    if (!gConflictManager.ResolveConflicts(results) || !results.empty()) state.SkipWithError("commit failed");
    const double commitMs = MillisecondsSince(commit);
    total += commitMs;
    const double renamesMs =
        gDeletionSeen ? std::chrono::duration<double, std::milli>(gFirstDeletion - commit).count() : commitMs;
    renames += renamesMs;
    cleanUp += commitMs - renamesMs;
  }
  gSkipDurability = false;
  gConflictManager.Reset();
  RemoveTree(root);
  const double n = static_cast<double>(state.iterations());
  state.counters["placeholders_ms"] = placeholders / n;
  state.counters["renames_and_barriers_ms"] = renames / n;
  state.counters["clean_up_ms"] = cleanUp / n;
  state.counters["commit_ms"] = total / n;
}
BENCHMARK(BM_Commit)->Arg(1)->Arg(0)->ArgName("durable")->Iterations(3)->Unit(benchmark::kMillisecond);

// The yardstick: the same moves aside and renames into place by plain renameat2, then one
// syncfs, and the same deletions by plain unlink.
void BM_BareRenames(benchmark::State& state) {
  const std::string root = BenchRoot("bare");
  const std::string content(kNewFileSize, 'n');
  double renames = 0, cleanUp = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LayOut(root, kCommitFilesPerFolder);
    SyncAll(root);
    for (int folder = 0; folder < kFolders; ++folder) {
      for (int file = 0; file < kCommitFilesPerFolder; ++file) {
        WriteFile(FolderName(root, folder) + FileName(file) + ".temp", content, O_CREAT | O_EXCL);
      }
    }
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    for (int folder = 0; folder < kFolders; ++folder) {
      for (int file = 0; file < kCommitFilesPerFolder; ++file) {
        const std::string final = FolderName(root, folder) + FileName(file);
        const std::string trash = final + ".Trash";
        renameat2(AT_FDCWD, final.c_str(), AT_FDCWD, trash.c_str(), RENAME_NOREPLACE);
        renameat2(AT_FDCWD, (final + ".temp").c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE);
      }
    }
    SyncAll(root);
    renames += MillisecondsSince(start);
    const Clock::time_point removal = Clock::now();
    for (int folder = 0; folder < kFolders; ++folder) {
      for (int file = 0; file < kCommitFilesPerFolder; ++file) {
        unlink((FolderName(root, folder) + FileName(file) + ".Trash").c_str());
      }
    }
    cleanUp += MillisecondsSince(removal);
  }
  RemoveTree(root);
  const double n = static_cast<double>(state.iterations());
  state.counters["renames_and_syncfs_ms"] = renames / n;
  state.counters["clean_up_ms"] = cleanUp / n;
}
BENCHMARK(BM_BareRenames)->Iterations(3)->Unit(benchmark::kMillisecond);

// The ConflictCheck of 100,000 files in 100 folders that exist, which hold none of them
// or half of them (each of those is looked at: its type, whether it may be written).
void BM_ConflictCheck(benchmark::State& state) {
  const std::string root = BenchRoot("plan");
  LayOut(root, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    gConflictManager.Reset();
    for (int folder = 0; folder < kFolders; ++folder) {
      const std::string folderPath = FolderName(root, folder);
      for (int file = 0; file < kPlanFilesPerFolder; ++file) {
        const std::string path = ToInternalPath(folderPath + FileName(file));
        const Result result = gConflictManager.AddFile(1, path.c_str(), nullptr, nullptr, false);
        if (result.IsError()) state.SkipWithError(result.message.c_str());
      }
    }
  }
  state.counters["objects"] = static_cast<double>(gConflictManager.Objects().size());
  gConflictManager.Reset();
  RemoveTree(root);
}
BENCHMARK(BM_ConflictCheck)
    ->Arg(0)
    ->Arg(kPlanFilesPerFolder / 2)
    ->ArgName("on_disk_per_folder")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
