// Generating the patch script for a patch of 100,000 entries over a common-layout game
// whose archives hold 200,000 names and whose folder holds 100,000 files on disk: the
// whole generation once per iteration, from the command file to the closed script.
//
// Generate measures GeneratePatchScriptInto as the shell calls it. GenerateStages runs
// the same steps one by one, so that the cost splits into reading the lists, mapping the
// entries to their sources (locales, game archives, backup archive), the left-over walk
// over the game folder, the patching sections (their map walks and the lines they
// format and write), and the close that writes what is left.
//
// The game is written by a child process, so that this process's peak resident size
// (VmHWM, peak_MiB) belongs to the measured work. The goal is under 2 s and 300 MiB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "System/Thread/Thread.h"
#include "app/StartupState.h"
#include "base/VRKArchive.h"
#include "patch/BackupCatalogue.h"
#include "patch/GameArchives.h"
#include "patch/GameArchivesTesting.h"
#include "patch/GameLayout.h"
#include "patch/GameLocationsTesting.h"
#include "patch/PatchFileMapLocales.h"
#include "patch/PatchScript.h"
#include "patch/PatchScriptFrame.h"
#include "patch/PatchScriptLeftovers.h"
#include "patch/PatchScriptSections.h"
#include "support/GameFixture.h"
#include "support/Process.h"
#include "support/ScratchFolder.h"
#include "support/WriteArchive.h"

namespace {

constexpr u32 kDeleteEvery = 50;     // every fiftieth is deleted instead
constexpr u32 kLocaleEvery = 20;     // every twentieth belongs to enUS
constexpr u32 kGameFolders = 100;
constexpr u32 kFilesPerFolder = 1000;  // 100,000 files on disk
constexpr u32 kLeftoverEvery = 100;    // of which 1,000 are left-overs

constexpr const char* kExtensions[] = {"adt", "blp", "m2", "wav", "lua", "dbc", "wmo"};

std::string NameOf(u32 number) {
  char name[64];
  std::snprintf(name, sizeof name, "World\\Zone%03u\\File%06u.%s", number / 1000, number,
                kExtensions[number % (sizeof kExtensions / sizeof *kExtensions)]);
  return name;
}

std::string EntryName(u32 entry) { return entry < kLooseEntries ? LooseNameOf(entry) : NameOf(2 * entry); }

std::string SlashForm(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

Lists MakeLists() {
  Lists lists;
  for (u32 entry = 0; entry < kEntries; ++entry) {
    const std::string name = EntryName(entry);
    const char* locale = entry % kLocaleEvery == 1 ? "enUS" : "base";
    if (entry >= kLooseEntries && entry % kDeleteEvery == 3) {
      lists.patch += "D:" + name + ";" + locale + "\r\n";
      continue;
    }
    lists.patch += name + ";" + PatchDataOf(entry) + ";" + locale + "\r\n";
    if (entry % kRevertEvery == 0) lists.revert += name + ";" + locale + "\r\n";
    if (entry < kLooseEntries) lists.hardDisk += name + ";" + locale + "\r\n";
  }
  return lists;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// The game (archives, loose files, the files of its folder) and the patch's internal
// archive, in a child.
bool WriteGame(const std::string& dir) {
  return RunInChild([&dir] {
    Thread::InitSystem();
    bool ok = MakeFolders(dir + "/Game/Data/enUS") && MakeFolders(dir + "/Game/Duskhaven.app") &&
              MakeFolders(dir + "/Game/Loose") && MakeFolders(dir + "/Installer");
    for (const ArchiveSpan& span : kArchives) {
      std::vector<std::pair<std::string, std::string>> files;
      for (u32 number = span.first; number < span.end; ++number) files.emplace_back(NameOf(number), "data");
      ok = ok && WriteArchive(dir + "/Game/" + span.path, files);
    }
    ok = ok && WriteArchive(dir + "/Game/Data/enUS/locale-enUS.VRK", {{"Interface\\enUS.xml", "data"}}) &&
         WriteArchive(dir + "/Game/Data/enUS/speech-enUS.VRK", {{"Sound\\enUS.wav", "data"}});
    // The backup archive holds every other loose file, and files the patch leaves alone.
    std::vector<std::pair<std::string, std::string>> backup;
    for (u32 entry = 0; entry < kLooseEntries; ++entry) {
      if (entry % 2 == 0) backup.emplace_back(LooseNameOf(entry), "loose");
      backup.emplace_back("Backup\\Kept" + std::to_string(entry) + ".txt", "kept");
    }
    ok = ok && WriteArchive(dir + "/Game/Data/enUS/backup-enUS.VRK", backup);
    // The base archive holds the loose files that revert.
    std::vector<std::pair<std::string, std::string>> base;
    for (u32 entry = 0; entry < kLooseEntries; entry += kRevertEvery) base.emplace_back(LooseNameOf(entry), "loose");
    ok = ok && WriteArchive(dir + "/Game/Data/enUS/base-enUS.VRK", base);
    for (u32 entry = 0; entry < kLooseEntries && ok; ++entry)
      ok = WriteText(dir + "/Game/" + SlashForm(LooseNameOf(entry)), "loose");
    for (u32 folder = 0; folder < kGameFolders && ok; ++folder) {
      const std::string path = dir + "/Game/Cache/Folder" + std::to_string(folder);
      ok = MakeFolders(path);
      for (u32 file = 0; file < kFilesPerFolder && ok; ++file) {
        const char* extension = file % kLeftoverEvery == 0 ? "Temporary" : "cache";
        ok = WriteText(path + "/File" + std::to_string(file) + "." + extension, "cached");
      }
    }
    const Lists lists = MakeLists();
    std::vector<std::pair<std::string, std::string>> patch = {
        {"patch.cmd", "PatchVersion 1.0\r\n"}, {"patch.lst", lists.patch},
        {"revert.lst", lists.revert},          {"hdfiles.lst", lists.hardDisk},
        {"delete.lst", "Loose\\Gone.dll\r\n"},
    };
    for (u32 entry = 0; entry < kEntries; ++entry) patch.emplace_back(PatchDataOf(entry), "patch");
    return ok && WriteArchive(dir + "/Installer/Patch.VRK", patch);
  });
}

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point& start) {
  const Clock::time_point now = Clock::now();
  const double elapsed = std::chrono::duration<double, std::milli>(now - start).count();
  start = now;
  return elapsed;
}

// The game and the patch, made once for both benchmarks and removed at exit.
class Scenario {
 public:
  Scenario() {
    Thread::InitSystem();
    if (!folder_.Valid()) return;
    // The registry emulation looks for the uninstall folder: in the scenario's own home.
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
    ready_ = WriteGame(folder_.Root());
    gBootstrapPath = InternalForm(Path("Game/"));
  }

  bool Ready() const { return ready_; }
  std::string Path(const std::string& relative) const { return folder_.Path(relative); }

  static Scenario& Get() {
    static Scenario scenario;
    return scenario;
  }

 private:
  ScratchFolder folder_{"quorvane-bench-generate"};
  bool ready_ = false;
};

void Forget() {
  ResetGameAnswersForTesting();
  ResetGameArchivesForTesting();
}

// The scenario's internal archive open, as the shell leaves it; false, with the benchmark
// skipped, when the scenario could not be made.
bool OpenPatch(benchmark::State& state, const Scenario& scenario, VRKArchive& internal) {
  if (scenario.Ready() &&
      !internal.Open(scenario.Path("Installer/Patch.VRK").c_str(), kInternalArchivePriority).IsError()) {
    return true;
  }
  state.SkipWithError("cannot write or open the scenario");
  return false;
}

void Generate(benchmark::State& state) {
  Scenario& scenario = Scenario::Get();
  VRKArchive internal;
  if (!OpenPatch(state, scenario, internal)) return;
  const std::string output = scenario.Path("Installer/InstallerFileList.xml");
  for (auto _ : state) {
    Forget();
    Result result;
    GeneratePatchScriptInto(result, internal, PatchSignature::kVerified, output);
    if (result.IsError()) {
      state.SkipWithError(result.message.c_str());
      break;
    }
  }
  std::ifstream script(output, std::ios::binary | std::ios::ate);
  state.counters["script_MiB"] = static_cast<double>(script.tellg()) / (1024.0 * 1024.0);
  state.counters["peak_MiB"] = PeakResidentMiB();
}

void GenerateStages(benchmark::State& state) {
  Scenario& scenario = Scenario::Get();
  VRKArchive internal;
  if (!OpenPatch(state, scenario, internal)) return;
  double lists = 0, mapping = 0, leftovers = 0, sections = 0, closing = 0;
  size_t mapped = 0;
  for (auto _ : state) {
    Forget();
    Clock::time_point start = Clock::now();
    PatchGeneration generation;
    generation.installPath = InternalForm(scenario.Path("Game/"));
    generation.targetRoot = generation.installPath;
    generation.commonLayout = HasCommonArchive(generation.installPath.c_str());
    Result result;
    ReadPatchLists(result, generation.commonLayout, CountInstalledExpansions(generation.installPath.c_str()),
                   generation.maps);
    lists += MillisecondsSince(start);

    GetPatchLocales(result, generation.locales, generation.installPath, generation.maps.files);
    generation.CountPositions();
    bool ownDataFolder = true;
    for (unsigned position = 0; position < generation.positions && !result.IsError(); ++position) {
      OpenGameArchives(result, generation.Code(position), generation.installPath, generation.maps.files, 0, false,
                       ownDataFolder, PatchSignature::kVerified);
    }
    for (unsigned position = 0; position < generation.positions && !result.IsError(); ++position) {
      if (generation.IsBase(position)) continue;
      CatalogueBackupArchive(result, generation.installPath, generation.Code(position), true,
                             generation.backupFound[position], generation.maps.hardDiskFiles,
                             generation.maps.testRealmFiles);
    }
    mapped = generation.maps.files.size();
    mapping += MillisecondsSince(start);

    PatchScriptWriter writer;
    result.Keep(writer.Create(scenario.Path("Installer/Stages.xml")));
    WriteLeftoverDeletions(writer, generation.targetRoot);
    leftovers += MillisecondsSince(start);

    BackupRebuild rebuild;
    WriteDiskSection(result, writer, generation, rebuild);
    WriteArchiveSection(writer, generation, rebuild);
    sections += MillisecondsSince(start);

    result.Keep(writer.Close());
    closing += MillisecondsSince(start);
    if (result.IsError()) {
      state.SkipWithError(result.message.c_str());
      break;
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["entries"] = static_cast<double>(mapped);
  state.counters["lists_ms"] = lists / iterations;
  state.counters["mapping_ms"] = mapping / iterations;
  state.counters["leftovers_ms"] = leftovers / iterations;
  state.counters["sections_ms"] = sections / iterations;
  state.counters["close_ms"] = closing / iterations;
}

BENCHMARK(Generate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(GenerateStages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
