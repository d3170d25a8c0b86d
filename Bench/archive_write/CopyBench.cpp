// Copying 64 MiB of zlib-sectored files from one archive into a new one of the same
// sector size: the fast copy (VFileCopyFile, stored bytes as they are) against the slow
// copy (decoded and encoded again with the installer's archive-target settings). Both
// archives live in memory, so that the figures are the copy's and not the disk's.
//
// Which path ran is checked on the result: the source files carry no CRC-32, which the
// fast copy takes over with the rest of the record, while the slow copy computes one.
// Bytes/second count the files' content. Real time: the encoding runs on other threads.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Packages/IOUnit/IOUnit.h"
#include "Packages/Vorkel/IOVrkUnit.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileCopy.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Packages/Vorkel/VrkConstants.h"
#include "System/Thread/Thread.h"
#include "Support/GrowableMemoryUnit.h"
#include "SampleData.h"

namespace {

constexpr u32 kMiB = 1024 * 1024;
constexpr u32 kFileCount = 16;
constexpr u32 kFileSize = 4 * kMiB;
constexpr VFileCompressionEntry kArchiveTargetCompression = {0x02, 2};
constexpr u32 kArchiveTargetChecksums = VFILE_CHECKSUM_CRC32 | VFILE_CHECKSUM_MD5;

std::string FileName(u32 index) { return "Data\\part" + std::to_string(index) + ".bin"; }
// Not a whole number of sectors, so that every file ends in a short one.
u32 FileSize(u32 index) { return kFileSize + 4099 * index; }

VFileArchiveHandle NewArchive(std::vector<u8>* bytes, u32 checksums) {
  IOUnit* unit = GrowableMemoryUnit::Create(bytes);
  VFileArchiveHandle archive = nullptr;
  const bool created = VFileCreateArchiveIOUnit(unit, "copy-destination.vrk", 0, 0, &archive);
  IOUnit::Release(unit);
  if (!created) return nullptr;
  VFileSetChecksumFlags(archive, checksums);
  VFileSetCompressionMethods(archive, 1, &kArchiveTargetCompression);
  return archive;
}

// The source archive, written once without checksums; its bytes.
const std::vector<u8>& SourceBytes() {
  static const std::vector<u8> bytes = [] {
    std::vector<u8> image;
    VFileArchiveHandle archive = NewArchive(&image, 0);
    for (u32 i = 0; archive != nullptr && i < kFileCount; ++i) {
      const std::vector<u8> data = SampleData(FileSize(i), i);
      VFileFileHandle file = nullptr;
      if (!VFileCreateFile(archive, FileName(i).c_str(), FileSize(i), VFILE_BLOCK_COMPRESSED, &file) ||
          !IOUnit::Append(file, data.data(), FileSize(i)) || !IOUnit::Release(file)) {
        image.clear();
        break;
      }
    }
    if (archive == nullptr || !VFileCloseArchive(archive)) image.clear();
    return image;
  }();
  return bytes;
}

enum class CopyPath { kFast, kSlow };

// Every file of the copy holds its source's content, and its CRC-32 says which path made it.
bool CopyIsRight(std::vector<u8>* copy, VFileArchiveHandle source, CopyPath path, std::string* why) {
  IOUnit* unit = GrowableMemoryUnit::Create(copy);
  VFileArchiveHandle archive = nullptr;
  const bool opened = VFileOpenArchiveIOUnit(unit, "copy-check.vrk", 0, 0, &archive);
  IOUnit::Release(unit);
  if (!opened) {
    *why = "the copy cannot be opened";
    return false;
  }
  bool right = true;
  for (u32 i = 0; right && i < kFileCount; ++i) {
    const std::string name = FileName(i);
    void* original = nullptr;
    void* copied = nullptr;
    u32 originalSize = 0;
    u32 copiedSize = 0;
    right = VFileLoadFile(source, name.c_str(), &original, &originalSize, 0, 0) &&
            VFileLoadFile(archive, name.c_str(), &copied, &copiedSize, 0, 0) && originalSize == copiedSize &&
            std::memcmp(original, copied, originalSize) == 0;
    std::free(original);
    std::free(copied);
    if (!right) *why = name + " differs from its source";
    VFileFileHandle file = nullptr;
    if (right && VFileOpenFileEx(archive, name.c_str(), 0, &file) == 1) {
      const u32 crc = IOVrkUnitInterface::FromHandle(file)->GetFileCRC();
      right = (crc == 0) == (path == CopyPath::kFast);
      if (!right) *why = name + (path == CopyPath::kFast ? " was encoded again" : " was copied as stored");
    }
    IOUnit::Release(file);
  }
  VFileCloseArchive(archive);
  return right;
}

void CopyArchive(benchmark::State& state, CopyPath path) {
  Thread::InitSystem();
  std::vector<u8> sourceBytes = SourceBytes();
  if (sourceBytes.empty()) {
    state.SkipWithError("cannot write the source archive");
    return;
  }
  u64 sourceReads = 0;
  IOUnit* unit = GrowableMemoryUnit::Create(&sourceBytes, &sourceReads);
  VFileArchiveHandle source = nullptr;
  const bool opened = VFileOpenArchiveIOUnit(unit, "copy-source.vrk", 0, 0, &source);
  IOUnit::Release(unit);
  if (!opened) {
    state.SkipWithError("cannot open the source archive");
    return;
  }
  u64 contentBytes = 0;
  for (u32 i = 0; i < kFileCount; ++i) contentBytes += FileSize(i);

  std::vector<u8> copy;
  u64 readsCounted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    copy.clear();
    copy.reserve(sourceBytes.size() + sourceBytes.size() / 4);
    VFileArchiveHandle destination = NewArchive(&copy, kArchiveTargetChecksums);
    const u64 readsBefore = sourceReads;
    state.ResumeTiming();
    bool ok = destination != nullptr;
    for (u32 i = 0; ok && i < kFileCount; ++i) {
      const std::string name = FileName(i);
      VFileFileHandle file = nullptr;
      ok = VFileOpenFileEx(source, name.c_str(), 0, &file) == 1;
      if (ok) {
        ok = path == CopyPath::kFast
                 ? VFileCopyFile(file, destination, name.c_str(), VFILE_BLOCK_COMPRESSED)
                 : InternalCopyFileSlow(file, destination, name.c_str(), VFILE_BLOCK_COMPRESSED, true);
      }
      IOUnit::Release(file);
    }
    ok = destination != nullptr && VFileCloseArchive(destination) && ok;
    readsCounted = sourceReads - readsBefore;
    if (!ok) {
      state.SkipWithError("the copy failed");
      break;
    }
  }
  std::string why;
  if (!CopyIsRight(&copy, source, path, &why)) state.SkipWithError(why.c_str());
  VFileCloseArchive(source);
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * contentBytes));
  state.counters["content_MiB"] = static_cast<double>(contentBytes) / kMiB;
  state.counters["stored_MiB"] = static_cast<double>(sourceBytes.size()) / kMiB;
  state.counters["source_reads"] = static_cast<double>(readsCounted);
}

void FastCopy(benchmark::State& state) { CopyArchive(state, CopyPath::kFast); }
void SlowCopy(benchmark::State& state) { CopyArchive(state, CopyPath::kSlow); }

BENCHMARK(FastCopy)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SlowCopy)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
