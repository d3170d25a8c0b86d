// Reading a patch's lists of 100,000 entries and completing the patch file map over a
// common-layout game whose archives hold 200,000 names: the lists are taken from their
// text, the locales selected, and the "base" call opens the installed and patch archives,
// locates every entry and carries over the two rebuilt patch archives. One iteration is
// all of it, from an empty map.
//
// The archives are written by a child process, so that this process's peak resident size
// (VmHWM, reported as peak_MiB) belongs to the measured work alone. The goal is under 1 s
// and under 200 MiB.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Packages/IOUnit/IOFileUnit.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "System/Thread/Thread.h"
#include "base/VRKArchive.h"
#include "patch/GameArchives.h"
#include "patch/GameArchivesTesting.h"
#include "patch/PatchFileMapLocales.h"
#include "patch/PatchListsText.h"

namespace {

constexpr u32 kEntries = 100000;
constexpr u32 kLooseEntries = 1000;  // the first entries of the patch list
constexpr u32 kRevertEvery = 10;     // every tenth entry reverts
constexpr u32 kNameSpace = 200000;   // entries name every second of these
constexpr i32 kInternalArchivePriority = 1000;

// Which names (numbers in [first, end)) each archive holds: 200,000 in all, the patch
// archives overlapping the installed ones and each other.
struct ArchiveSpan {
  const char* path;
  u32 first;
  u32 end;
};
constexpr ArchiveSpan kArchives[] = {
    {"Data/common.VRK", 0, 120000},
    {"Data/expansion.VRK", 120000, 160000},
    {"Data/patch.VRK", 150000, 180000},
    {"Data/patch-2.VRK", 175000, 185000},
};

std::string NameOf(u32 number) {
  char name[64];
  std::snprintf(name, sizeof name, "World\\Maps\\Zone%03u\\Tile%06u.adt", number / 1000, number);
  return name;
}

std::string PatchDataOf(u32 entry) {
  char name[32];
  std::snprintf(name, sizeof name, "Patches\\%06u.ptc", entry);
  return name;
}

std::string LooseNameOf(u32 entry) {
  char name[32];
  std::snprintf(name, sizeof name, "Loose\\File%04u.dll", entry);
  return name;
}

std::string EntryName(u32 entry) { return entry < kLooseEntries ? LooseNameOf(entry) : NameOf(2 * entry); }

bool WriteArchive(const std::string& path, const std::vector<std::string>& names) {
  IOUnit* unit = IOFileUnit::Create(nullptr, path.c_str(), 0x407);
  if (unit == nullptr) return false;
  VFileArchiveHandle archive = nullptr;
  const bool created = VFileCreateArchiveIOUnit(unit, path.c_str(), 0, 0, &archive);
  IOUnit::Release(unit);
  if (!created) return false;
  bool written = true;
  for (const std::string& name : names) {
    VFileFileHandle file = nullptr;
    written = written && VFileCreateFile(archive, name.c_str(), static_cast<u32>(name.size()), 0, &file) &&
              IOUnit::Append(file, name.data(), static_cast<u32>(name.size()));
    if (file != nullptr) written = IOUnit::Release(file) && written;
  }
  return VFileCloseArchive(archive) && written;
}

// The game's archives and the patch's internal archive (its patch data), in a child.
bool WriteArchives(const std::string& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    Thread::InitSystem();
    bool ok = std::system(("mkdir -p '" + dir + "/Data/enUS'").c_str()) == 0;
    for (const ArchiveSpan& span : kArchives) {
      std::vector<std::string> names;
      for (u32 number = span.first; number < span.end; ++number) names.push_back(NameOf(number));
      ok = ok && WriteArchive(dir + "/" + span.path, names);
    }
    std::vector<std::string> patchData;
    for (u32 entry = 0; entry < kEntries; ++entry) patchData.push_back(PatchDataOf(entry));
    ok = ok && WriteArchive(dir + "/internal.VRK", patchData);
    ok = ok && WriteArchive(dir + "/Data/enUS/locale-enUS.VRK", {"Interface\\enUS.xml"}) &&
         WriteArchive(dir + "/Data/enUS/speech-enUS.VRK", {"Sound\\enUS.wav"});
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Lists {
  std::string patch;
  std::string revert;
  std::string hardDisk;
};

Lists MakeLists() {
  Lists lists;
  for (u32 entry = 0; entry < kEntries; ++entry) {
    const std::string name = EntryName(entry);
    lists.patch += name + ";" + PatchDataOf(entry) + ";base\r\n";
    if (entry % kRevertEvery == 0) lists.revert += name + ";base\r\n";
    if (entry < kLooseEntries) lists.hardDisk += name + ";base\r\n";
  }
  return lists;
}

double PeakResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

std::string InstallPathOf(const std::string& dir) {
  std::string path = dir + "/";
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

void MapPatchFiles(benchmark::State& state) {
  Thread::InitSystem();
  const char* root = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
  std::string dir = std::string(root) + "/quorvane-bench-patchmap-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr || !WriteArchives(dir)) {
    state.SkipWithError("cannot write the archives");
    return;
  }
  const Lists lists = MakeLists();
  const std::string installPath = InstallPathOf(dir);
  VRKArchive internal;
  if (internal.Open((dir + "/internal.VRK").c_str(), kInternalArchivePriority).IsError()) {
    state.SkipWithError("cannot open the internal archive");
    return;
  }

  size_t entries = 0;
  size_t located = 0;
  double listSeconds = 0;
  double archiveSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ResetGameArchivesForTesting();
    PatchListMaps maps;
    Result result;
    TakePatchList(result, lists.patch.data(), static_cast<u32>(lists.patch.size()), true, maps.files);
    TakeRevertList(result, lists.revert.data(), static_cast<u32>(lists.revert.size()), true, maps.files);
    TakeHardDiskFilesList(result, lists.hardDisk.data(), static_cast<u32>(lists.hardDisk.size()), true, maps.files,
                          maps.hardDiskFiles, maps.uninstallNames);
    const auto listed = std::chrono::steady_clock::now();
    char locales[kLocaleListSize];
    GetPatchLocales(result, locales, installPath, maps.files);
    bool ownDataFolder = true;
    for (unsigned slot = 0; !result.IsError() && slot < kMaxLocales && locales[slot * kLocaleCodeSize] != '\0';
         ++slot) {
      OpenGameArchives(result, locales + slot * kLocaleCodeSize, installPath, maps.files, 0, false, ownDataFolder,
                       PatchSignature::kVerified);
    }
    if (result.IsError()) {
      state.SkipWithError(result.message.c_str());
      break;
    }
    const auto mapped = std::chrono::steady_clock::now();
    listSeconds += std::chrono::duration<double>(listed - start).count();
    archiveSeconds += std::chrono::duration<double>(mapped - listed).count();
    entries = maps.files.size();
    located = 0;
    for (const auto& [path, info] : maps.files) located += info.located ? 1 : 0;
  }
  state.counters["entries_after"] = static_cast<double>(entries);
  state.counters["located"] = static_cast<double>(located);
  state.counters["peak_MiB"] = PeakResidentMiB();
  // Of each iteration: taking the lists, then selecting the locales and opening the archives.
  state.counters["lists_ms"] = 1000 * listSeconds / static_cast<double>(state.iterations());
  state.counters["archives_ms"] = 1000 * archiveSeconds / static_cast<double>(state.iterations());
  internal.Close();
  std::system(("rm -rf '" + dir + "'").c_str());
}

BENCHMARK(MapPatchFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
