// Reading archive files as the engine does (4 MiB VFileReadFile calls), beside plain
// loops in the same run: 256 MiB of zlib-sectored files at 1, 2, 4 and 8 jobs against
// one thread that preads the stored bytes and inflates every sector with zlib, and
// 256 MiB of stored files against plain pread. Real time throughout, since the sector
// jobs run on other threads.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Packages/Vorkel/IOSectorReadUnit.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkCrypt.h"
#include "Packages/Vorkel/VrkLayout.h"
#include "Packages/compression/Compression.h"

namespace {

// Builds one archive in the temporary folder and times four ways of getting the same file contents
// back from it. Content makes the plain bytes, Sectored packs half of the files into zlib sectors,
// and Fixture writes everything with its tables and opens the result. The archive runs find files
// by name through the library, while the plain loops go straight to the positions and sector
// offsets kept in StoredFile. Every run shares the fixture from Get and counts decoded bytes, so
// the rates compare directly.
constexpr u32 kMiB = 1024 * 1024;
constexpr u32 kSector = 4096;
constexpr u32 kFiles = 16;
constexpr u32 kFileSize = 16 * kMiB;  // 16 files of each kind: 256 MiB
constexpr u32 kReadSize = 4 * kMiB;
// Has to be a power of two, since the slot is taken with a mask, and larger than the 32 names, so
// that probing finds a free slot.
constexpr u32 kHashEntries = 64;

// Where a file's stored bytes lie in the archive. The offsets count from position, with the offset
// table itself included, so a sector starts at position + offsets[i].
struct StoredFile {
  std::string name;
  u64 position;
  u32 storedSize;
  std::vector<u32> offsets;  // sectored files only
};

// Text-like bytes that zlib shrinks to about a third.
std::vector<u8> Content(u32 seed) {
  static const char* const kWords[] = {"archive ", "sector ", "realm ", "dusk ", "haven ", "patch ",
                                       "install ", "the ", "of ", "and ", "stream ", "unit ", "\n"};
  std::vector<u8> bytes;
  bytes.reserve(kFileSize + 16);
  // The xorshift steps below would stay at zero forever if they began there; the added constant
  // gives seed 0 a start of 12345.
  u32 x = seed * 2654435761u + 12345;
  while (bytes.size() < kFileSize) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const char* word = kWords[x % 13];
    bytes.insert(bytes.end(), word, word + std::strlen(word));
    if ((x >> 8) % 7 == 0) bytes.push_back(static_cast<u8>('0' + (x >> 12) % 10));
  }
  // The last word may run past the end: at most 8 letters and a digit are added to kFileSize - 1
  // bytes, which the 16 spare bytes reserved above can hold.
  bytes.resize(kFileSize);
  return bytes;
}

// Lays a file out as an offset table followed by its sectors. For 16 MiB there are 4096 sectors
// and 4098 offsets, so the first sector starts at 4098 * 4 = 16392. The final two offsets are
// equal, which leaves the extra sector after the data empty.
std::vector<u8> Sectored(const std::vector<u8>& content, std::vector<u32>* offsets) {
  const u32 count = static_cast<u32>((content.size() + kSector - 1) / kSector);
  const VFileCompressionEntry zlib = {CompressionMethod::kZlib, 0};
  offsets->assign(count + 2, 0);
  // Room for the table comes first because the offsets are known only after compressing; they are
  // filled in at the end.
  std::vector<u8> stored((count + 2) * 4);
  (*offsets)[0] = static_cast<u32>(stored.size());
  std::vector<u8> sector(kSector);
  for (u32 i = 0; i < count; ++i) {
    const u32 length = std::min<u32>(kSector, static_cast<u32>(content.size()) - i * kSector);
    u32 out = length;
    u8 needs = 0;
    Compression::Compress(sector.data(), &out, &needs, content.data() + i * kSector, length, 1, &zlib);
    stored.insert(stored.end(), sector.begin(), sector.begin() + out);
    (*offsets)[i + 1] = static_cast<u32>(stored.size());
  }
  (*offsets)[count + 1] = (*offsets)[count];
  for (u32 i = 0; i < count + 2; ++i) Vrk::StoreU32(stored.data() + 4 * i, (*offsets)[i]);
  return stored;
}

// Owns the archive file and its open handle for the whole run. The constructor writes front to
// back, then returns to the start for the header.
struct Fixture {
  std::string path;
  VFileArchiveHandle archive = nullptr;
  std::vector<StoredFile> zlibFiles;
  std::vector<StoredFile> rawFiles;

  Fixture() {
    const char* root = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    path = std::string(root) + "/quorvane-bench-archive-read.vrk";
    FILE* out = std::fopen(path.c_str(), "wb");
    std::vector<u8> header(Vrk::kHeaderSizeV1);
    // A zeroed header holds the place, as the table positions depend on how far the sectors
    // shrink.
    std::fwrite(header.data(), 1, header.size(), out);
    u64 position = header.size();
    std::vector<VRKBlockEntry> blocks;
    std::vector<std::string> names;
    for (u32 i = 0; i < 2 * kFiles; ++i) {
      const bool zlib = i < kFiles;
      // The index runs on across both kinds, so the names are zlib\0 to zlib\15 and raw\16 to
      // raw\31.
      StoredFile file{(zlib ? "zlib\\" : "raw\\") + std::to_string(i), position, 0, {}};
      const std::vector<u8> content = Content(i);
      const std::vector<u8> stored = zlib ? Sectored(content, &file.offsets) : content;
      std::fwrite(stored.data(), 1, stored.size(), out);
      file.storedSize = static_cast<u32>(stored.size());
      const u32 flags = VFILE_BLOCK_EXISTS | (zlib ? VFILE_BLOCK_COMPRESSED | VFILE_BLOCK_SECTOR_CHECKSUMS : 0);
      // Positions fit 32 bits: the contents come to 512 MiB in total, well below 4 GiB.
      blocks.push_back({static_cast<u32>(position), file.storedSize, kFileSize, flags});
      names.push_back(file.name);
      position += stored.size();
      (zlib ? zlibFiles : rawFiles).push_back(file);
    }
    std::vector<VRKHashEntry> hash(kHashEntries, Vrk::FreeHashEntry());
    for (u32 i = 0; i < names.size(); ++i) {
      // Linear probing from the name's home slot, wrapping from 63 to 0, so names that share a
      // slot move on to the next free one.
      u32 slot = Vrk::HashName(names[i].c_str(), Vrk::kHashIndex) & (kHashEntries - 1);
      while (hash[slot].blockIndex != Vrk::kHashEntryFree) slot = (slot + 1) & (kHashEntries - 1);
      // The entry holds two further hashes in place of the name, and the index of its block, which
      // matches the order in which the files were written.
      hash[slot] = {Vrk::HashName(names[i].c_str(), Vrk::kHashNameA), Vrk::HashName(names[i].c_str(), Vrk::kHashNameB),
                    0, 0, 0, i};
    }
    std::vector<u8> tables(kHashEntries * 16 + blocks.size() * 16);
    for (u32 i = 0; i < kHashEntries; ++i) Vrk::EncodeHashEntry(hash[i], tables.data() + 16 * i);
    // Each table is encoded first and then encrypted on its own, with its own key: 1024 bytes of
    // hash entries, then 512 bytes of block entries.
    Vrk::EncryptBlock(tables.data(), kHashEntries * 16, Vrk::kHashTableKey);
    u8* blockBytes = tables.data() + kHashEntries * 16;
    for (u32 i = 0; i < blocks.size(); ++i) Vrk::EncodeBlockEntry(blocks[i], blockBytes + 16 * i);
    Vrk::EncryptBlock(blockBytes, static_cast<u32>(blocks.size() * 16), Vrk::kBlockTableKey);
    std::fwrite(tables.data(), 1, tables.size(), out);

    VRKHeader h{};
    h.headerSize = Vrk::kHeaderSizeV1;
    h.formatVersion = 1;
    // Must describe the same 4096-byte sectors that Sectored cuts with kSector.
    h.sectorShift = 3;
    // After the loop, position is the end of the last file, which is where the tables were
    // written.
    h.hashTablePos = static_cast<u32>(position);
    h.hashTableSize = kHashEntries;
    h.blockTablePos = static_cast<u32>(position + kHashEntries * 16);
    h.blockTableSize = static_cast<u32>(blocks.size());
    Vrk::EncodeHeader(h, header.data());
    std::fseek(out, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), out);
    std::fclose(out);
    // The file has to be closed before this, so that buffered bytes are on hand for the reader. A
    // failure ends the program, so no benchmark runs with a null archive.
    if (!VFileOpenArchive(path.c_str(), 0, 0, &archive)) std::abort();
  }
  ~Fixture() {
    VFileCloseArchive(archive);
    std::remove(path.c_str());
  }
};

// The fixture is built on the first call, outside the timed loops, and destroyed at program exit,
// which removes the file.
Fixture& Get() {
  static Fixture fixture;
  return fixture;
}

// Opens each file by name on every pass, so the lookup and the handle's setup are part of the
// time. Four reads of 4 MiB cover a file, and a short read counts as a failure.
void ReadThroughArchive(benchmark::State& state, const std::vector<StoredFile>& files) {
  Fixture& fixture = Get();
  std::vector<u8> buffer(kReadSize);
  for (auto _ : state) {
    for (const StoredFile& stored : files) {
      VFileFileHandle file = nullptr;
      if (VFileOpenFileEx(fixture.archive, stored.name.c_str(), 0, &file) != 1) {
        state.SkipWithError("open failed");
        return;
      }
      for (u32 done = 0; done < kFileSize; done += kReadSize) {
        u32 got = 0;
        if (!VFileReadFile(file, buffer.data(), kReadSize, &got) || got != kReadSize) {
          state.SkipWithError("read failed");
          return;
        }
      }
      benchmark::DoNotOptimize(buffer.data());
      IOUnit::Release(file);
    }
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * files.size() * kFileSize);
}

void ArchiveZlib(benchmark::State& state) {
  IOSectorReadUnit::SetProcessorCountForTesting(static_cast<u32>(state.range(0)));
  ReadThroughArchive(state, Get().zlibFiles);
  // Put back even after a failed read, since ReadThroughArchive returns normally; otherwise
  // ArchiveRaw would run with the last job count.
  IOSectorReadUnit::SetProcessorCountForTesting(0);
}

// The same sectors, read with pread in 4 MiB of decoded data at a time and inflated
// one by one with zlib on this thread.
void PlainZlibLoop(benchmark::State& state) {
  Fixture& fixture = Get();
  const int fd = open(fixture.path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<u8> stored(kReadSize + kMiB);
  std::vector<u8> buffer(kReadSize);
  constexpr u32 kSectorsPerRead = kReadSize / kSector;
  for (auto _ : state) {
    for (const StoredFile& file : fixture.zlibFiles) {
      // Each step covers 1024 sectors, four steps to a file. The last one ends at offsets[4096],
      // the end of the final data sector.
      for (u32 first = 0; first < kFileSize / kSector; first += kSectorsPerRead) {
        const u32 from = file.offsets[first];
        const u32 length = file.offsets[first + kSectorsPerRead] - from;
        if (pread(fd, stored.data(), length, static_cast<off_t>(file.position + from)) != static_cast<ssize_t>(length)) std::abort();
        for (u32 i = 0; i < kSectorsPerRead; ++i) {
          const u32 at = file.offsets[first + i] - from;
          const u32 size = file.offsets[first + i + 1] - file.offsets[first + i];
          // Set anew for every sector, as uncompress takes the room available here and overwrites
          // it with the length produced.
          uLongf out = kSector;
          // A sector of full size was kept as it was and has no method byte. A smaller one begins
          // with that byte, so a sector of 1400 bytes passes 1399 to zlib.
          if (size == kSector) {
            std::memcpy(buffer.data() + i * kSector, stored.data() + at, kSector);
          } else if (uncompress(buffer.data() + i * kSector, &out, stored.data() + at + 1, size - 1) != Z_OK) {
            std::abort();
          }
        }
        benchmark::DoNotOptimize(buffer.data());
      }
    }
  }
  close(fd);
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * kFiles * kFileSize);
}

void ArchiveRaw(benchmark::State& state) { ReadThroughArchive(state, Get().rawFiles); }

// Raw files have no offset table, so the content begins right at position and the bytes read need
// no further work.
void PlainPread(benchmark::State& state) {
  Fixture& fixture = Get();
  const int fd = open(fixture.path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<u8> buffer(kReadSize);
  for (auto _ : state) {
    for (const StoredFile& file : fixture.rawFiles) {
      for (u32 done = 0; done < kFileSize; done += kReadSize) {
        if (pread(fd, buffer.data(), kReadSize, static_cast<off_t>(file.position + done)) != static_cast<ssize_t>(kReadSize)) std::abort();
        benchmark::DoNotOptimize(buffer.data());
      }
    }
  }
  close(fd);
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * kFiles * kFileSize);
}

// Each plain loop is registered just before its archive counterpart, so the pairs stand together
// in the output.
BENCHMARK(PlainZlibLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(ArchiveZlib)->ArgName("jobs")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(PlainPread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(ArchiveRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
