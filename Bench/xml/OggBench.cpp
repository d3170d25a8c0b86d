// Ogg Vorbis to WAV of 60 s of stereo sound at 44100 Hz: the installer's decoder on the
// data in memory against oggdec run as a program on the same file, which it reads and
// writes its WAV file beside. Both make a 44-byte header and the same samples, so
// bytes/second count the WAV image. The sound is made once by sox and oggenc; it is pink
// noise, which keeps a decoder as busy as music would, where a pure tone would shrink to
// almost nothing. Real time: oggdec runs in a process of its own.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/InstallerOgg.h"
#include "support/ScratchFolder.h"

extern char** environ;

namespace {

constexpr u32 kSeconds = 60;
constexpr u32 kRate = 44100;
constexpr u32 kChannels = 2;
constexpr u64 kWavBytes = 44 + u64{kSeconds} * kRate * kChannels * 2;

// Runs a program found on PATH and waits for it; whether it exited with status 0.
bool Run(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

u64 FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<u64>(info.st_size) : 0;
}

// The sample sound in a folder of its own, removed at exit.
class SampleSound {
 public:
  SampleSound() : folder_("quorvane-oggbench") {
    if (!folder_.Valid()) {
      error_ = "cannot make a temporary folder";
      return;
    }
    const std::string wav = Path("sound.wav");
    if (!Run({"sox", "-n", "-r", std::to_string(kRate), "-c", std::to_string(kChannels), "-b", "16", wav, "synth",
              std::to_string(kSeconds), "pinknoise", "pinknoise", "gain", "-6"}) ||
        !Run({"oggenc", "-Q", "-o", OggPath(), wav})) {
      error_ = "sox or oggenc failed (packages sox and vorbis-tools)";
      return;
    }
    std::remove(wav.c_str());
    FILE* file = std::fopen(OggPath().c_str(), "rb");
    if (file == nullptr) {
      error_ = "cannot read the Ogg file";
      return;
    }
    bytes_.resize(FileSize(OggPath()));
    if (std::fread(bytes_.data(), 1, bytes_.size(), file) != bytes_.size()) error_ = "cannot read the Ogg file";
    std::fclose(file);
  }

  const std::string& Error() const { return error_; }
  std::string Path(const char* name) const { return folder_.Path(name); }
  std::string OggPath() const { return Path("sound.ogg"); }
  const std::vector<u8>& Bytes() const { return bytes_; }

 private:
  ScratchFolder folder_;
  std::string error_;
  std::vector<u8> bytes_;
};

const SampleSound& Sound() {
  static const SampleSound sound;
  return sound;
}

void InstallerDecompressOggBench(benchmark::State& state) {
  const SampleSound& sound = Sound();
  if (!sound.Error().empty()) {
    state.SkipWithError(sound.Error().c_str());
    return;
  }
  auto wav = std::make_unique<InlineBuffer>();
  for (auto _ : state) {
    const Result result = InstallerDecompressOgg(sound.Bytes().data(), static_cast<u32>(sound.Bytes().size()), *wav);
    if (result.IsError()) {
      state.SkipWithError(result.message.c_str());
      return;
    }
    benchmark::DoNotOptimize(wav->Data());
  }
  if (wav->Count() != kWavBytes) state.SkipWithError("the WAV image has the wrong size");
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * kWavBytes));
  state.counters["ogg_KiB"] = static_cast<double>(sound.Bytes().size()) / 1024;
}

void OggdecBench(benchmark::State& state) {
  const SampleSound& sound = Sound();
  if (!sound.Error().empty()) {
    state.SkipWithError(sound.Error().c_str());
    return;
  }
  const std::string output = sound.Path("decoded.wav");
  for (auto _ : state) {
    if (!Run({"oggdec", "-Q", "-o", output, sound.OggPath()})) {
      state.SkipWithError("oggdec failed (package vorbis-tools)");
      return;
    }
  }
  if (FileSize(output) != kWavBytes) state.SkipWithError("oggdec's WAV file has the wrong size");
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * kWavBytes));
}

}  // namespace

BENCHMARK(InstallerDecompressOggBench)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OggdecBench)->Unit(benchmark::kMillisecond)->UseRealTime();
