// The strong signature check of a large signed archive beside `openssl dgst -sha1` of the
// same file: hashing dominates the check, so the pair shows what reading in 64 KiB pieces,
// holding back the block and the one RSA operation cost on top.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileSignature.h"
#include "Packages/Vorkel/VrkConstants.h"
#include "Packages/Vorkel/VrkCrypt.h"
#include "Packages/Vorkel/VrkLayout.h"

namespace {

constexpr u32 kArchiveSize = 256u << 20;
constexpr u32 kHashEntries = 4;

const std::filesystem::path kSourceRoot = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();

// An archive of kArchiveSize bytes: a header, unreferenced bytes, and an empty hash table
// at the end; signed with the test key by the project's signer.
const std::string& SignedArchive() {
  static const std::string path = [] {
    const std::string file = (std::filesystem::temp_directory_path() / "signature-bench.vrk").string();
    std::vector<u8> image(kArchiveSize);
    std::mt19937 generator(7);
    for (u8& byte : image) byte = static_cast<u8>(generator());

    VRKHeader h{};
    h.headerSize = Vrk::kHeaderSizeV1;
    h.formatVersion = 1;
    h.sectorShift = Vrk::kDefaultSectorShift;
    h.archiveSize = kArchiveSize;
    h.hashTablePos = kArchiveSize - kHashEntries * Vrk::kHashEntrySize;
    h.hashTableSize = kHashEntries;
    h.blockTablePos = h.hashTablePos;
    Vrk::EncodeHeader(h, image.data());
    u8* table = image.data() + h.hashTablePos;
    for (u32 i = 0; i < kHashEntries; ++i) Vrk::EncodeHashEntry(Vrk::FreeHashEntry(), table + i * Vrk::kHashEntrySize);
    Vrk::EncryptBlock(table, kHashEntries * Vrk::kHashEntrySize, Vrk::kHashTableKey);

    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr || std::fwrite(image.data(), 1, image.size(), out) != image.size() || std::fclose(out) != 0) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      std::exit(1);
    }
    const std::string command = "python3 '" + (kSourceRoot / "Tools/vrk_sign.py").string() + "' '" + file +
                                "' --key '" + (kSourceRoot / "Tests/Fixtures/keys/test-signing-key.pem").string() + "'";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "signing failed: %s\n", command.c_str());
      std::exit(1);
    }
    std::atexit([] { std::remove((std::filesystem::temp_directory_path() / "signature-bench.vrk").c_str()); });
    return file;
  }();
  return path;
}

void StrongSignatureCheck(benchmark::State& state) {
  VFileArchiveHandle archive = nullptr;
  if (!VFileOpenArchive(SignedArchive().c_str(), 0, 0, &archive)) {
    state.SkipWithError("cannot open the archive");
    return;
  }
  for (auto _ : state) {
    u32 result = 0;
    if (!VFileAuthenticateArchive(archive, &result) || result != VFILE_AUTH_STRONG) {
      state.SkipWithError("the signature did not verify");
      break;
    }
  }
  VFileCloseArchive(archive);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kArchiveSize);
}

void OpensslDigest(benchmark::State& state) {
  const std::string command = "openssl dgst -sha1 '" + SignedArchive() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("openssl failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kArchiveSize);
}

BENCHMARK(StrongSignatureCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(OpensslDigest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
