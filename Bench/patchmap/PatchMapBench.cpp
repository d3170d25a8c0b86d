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

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "System/Thread/Thread.h"
#include "base/VRKArchive.h"
#include "patch/GameArchives.h"
#include "patch/GameArchivesTesting.h"
#include "patch/PatchFileMapLocales.h"
#include "patch/PatchListsText.h"
#include "support/GameFixture.h"
#include "support/Process.h"
#include "support/ScratchFolder.h"
#include "support/WriteArchive.h"

namespace {

constexpr u32 kNameSpace = 200000;  // entries name every second of these

std::string NameOf(u32 number) {
  char name[64];
  std::snprintf(name, sizeof name, "World\\Maps\\Zone%03u\\Tile%06u.adt", number / 1000, number);
  return name;
}

std::string EntryName(u32 entry) { return entry < kLooseEntries ? LooseNameOf(entry) : NameOf(2 * entry); }

// Each file of these archives holds its own name.
std::vector<std::pair<std::string, std::string>> NamedFiles(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> files;
  files.reserve(names.size());
  for (const std::string& name : names) files.emplace_back(name, name);
  return files;
}

// The game's archives and the patch's internal archive (its patch data), in a child.
bool WriteArchives(const std::string& dir) {
  return RunInChild([&dir] {
    Thread::InitSystem();
    bool ok = MakeFolders(dir + "/Data/enUS");
    for (const ArchiveSpan& span : kArchives) {
      std::vector<std::string> names;
      for (u32 number = span.first; number < span.end; ++number) names.push_back(NameOf(number));
      ok = ok && WriteArchive(dir + "/" + span.path, NamedFiles(names));
    }
    std::vector<std::string> patchData;
    for (u32 entry = 0; entry < kEntries; ++entry) patchData.push_back(PatchDataOf(entry));
    ok = ok && WriteArchive(dir + "/internal.VRK", NamedFiles(patchData));
    return ok && WriteArchive(dir + "/Data/enUS/locale-enUS.VRK", NamedFiles({"Interface\\enUS.xml"})) &&
           WriteArchive(dir + "/Data/enUS/speech-enUS.VRK", NamedFiles({"Sound\\enUS.wav"}));
  });
}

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

void MapPatchFiles(benchmark::State& state) {
  Thread::InitSystem();
  const ScratchFolder folder("quorvane-bench-patchmap");
  if (!folder.Valid() || !WriteArchives(folder.Root())) {
    state.SkipWithError("cannot write the archives");
    return;
  }
  const Lists lists = MakeLists();
  const std::string installPath = InternalForm(folder.Root() + "/");
  VRKArchive internal;
  if (internal.Open(folder.Path("internal.VRK").c_str(), kInternalArchivePriority).IsError()) {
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
}

BENCHMARK(MapPatchFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
