/*
 * Turns the stored sectors of one file back into plain bytes. A Read loads and checks the tables,
 * splits its sectors into jobs, then fetches the jobs' stored bytes one after another on the
 * calling thread while workers decode those already fetched. Fetch and Decode share WalkRuns, and
 * DecodeSector deciphers, verifies and decompresses one sector. The jobs read offsets_ and
 * checksums_ without a lock, so a unit can serve one Read at a time, and Read waits for the posted
 * jobs before it returns.
 */
#include "Packages/Vorkel/IOSectorReadUnit.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/VFileError.h"
#include "Packages/Vorkel/VrkConstants.h"
#include "Packages/Vorkel/VrkCrypt.h"
#include "Packages/Vorkel/VrkLayout.h"
#include "Packages/compression/Compression.h"
#include "Packages/crypto/Hash.h"
#include "System/Memory/Buffers.h"
#include "System/Time/SystemInfo.h"

namespace {

constexpr const char* kJobFailedText = "ReadSectors/DecompressData failed";
// A stored checksum of 0 means "not verified", so a sector whose Adler-32 is 0 is
// recorded as this instead.
constexpr u32 kZeroChecksum = 0xFFFFFFFF;

std::atomic<u32> processorCountOverride{0};
std::atomic<SectorReadObserver> observer{nullptr};

u32 ProcessorCount() {
  const u32 injected = processorCountOverride.load(std::memory_order_relaxed);
  return injected != 0 ? injected : System::GetProcessorCount();
}

bool Overlaps(const void* a, u32 aLength, const void* b, u32 bLength) {
  const auto aStart = reinterpret_cast<std::uintptr_t>(a);
  const auto bStart = reinterpret_cast<std::uintptr_t>(b);
  return aStart < bStart + bLength && bStart < aStart + aLength;
}

}  // namespace

// One share of a read. window and output point into memory of the running Read and its caller, so
// a job must not outlive that call.
struct IOSectorReadUnit::Job {
  IOSectorReadUnit* unit;
  u32 first;
  u32 end;  // exclusive
  u8* window;  // the job's share of the staging window starts here
  u32 windowSpace;
  u8* output;  // where sector `first` decodes to
  u32 windowUsed;
  bool ok;
};

namespace {

// Walks a job's sectors as runs of like sectors (compressed: stored size below the
// expected size; stored: equal) and decides where each run's stored bytes go. The
// fetch and the decode both walk through here, so they always agree on the places.
// visit(first, end, compressed, stored bytes, output of the run) returns false to stop.
template <typename Unit, typename Visit>
bool WalkRuns(const Unit& unit, IOSectorReadUnit::Job* job, Visit&& visit) {
  // The walk moves copies of these two and changes nothing in the job but windowUsed, so a second
  // walk over the same job finds the same places.
  u8* window = job->window;
  u32 space = job->windowSpace;
  const u32 sectorSize = unit.sectorSize;
  for (u32 s = job->first; s < job->end;) {
    const bool compressed = unit.StoredSize(s) != unit.Expected(s);
    u32 e = s + 1;
    while (e < job->end && (unit.StoredSize(e) != unit.Expected(e)) == compressed) ++e;
    const u32 storedBytes = unit.offsets[e] - unit.offsets[s];
    u8* runOutput = job->output + static_cast<size_t>(s - job->first) * sectorSize;
    u8* stored = runOutput;
    if (compressed) {
      // The decoded length of the run; its last sector may be short. Take sectors of 4096, 4096
      // and 1000 bytes stored in 2000, 2500 and 500: the extent is 9192, and without room in the
      // window the 5000 stored bytes start at 4192. Sector 0 decodes up to 4096, below sector 1's
      // bytes at 6192, and sector 1 up to 8192, below sector 2's at 8692.
      const size_t extent = static_cast<size_t>(e - s - 1) * sectorSize + unit.Expected(e - 1);
      if (storedBytes <= space) {
        stored = window;
        window += storedBytes;
        space -= storedBytes;
      } else {
        // Decoding each sector never reaches the stored bytes of the next one, since no
        // sector's stored size exceeds its expected size.
        stored = runOutput + extent - storedBytes;
      }
    }
    job->windowUsed = job->windowSpace - space;
    if (!visit(s, e, compressed, stored, runOutput)) return false;
    s = e;
  }
  return true;
}

}  // namespace

// The fields WalkRuns needs, in one place for the fetch and the decode.
struct SectorGeometry {
  const std::vector<u32>& offsets;
  u32 sectorSize;
  u32 lastSectorSize;
  u32 count;
  u32 StoredSize(u32 s) const { return offsets[s + 1] - offsets[s]; }
  u32 Expected(u32 s) const { return s + 1 == count ? lastSectorSize : sectorSize; }
};

IOSectorReadUnit::IOSectorReadUnit(u8 owned, IOUnit* inner, u32 fileSize, u32 storedSize, u32 sectorSize,
                                   bool singleUnit, u32 blockFlags, u32 fileKey, void* streamState, u32 blockIndex)
    : IOSectorReadUnitInterface(owned, inner),
      sectorSize_(singleUnit ? fileSize : sectorSize),
      blockFlags_(blockFlags),
      fileKey_(fileKey),
      fileSize_(fileSize),
      blockIndex_(blockIndex),
      streamState_(streamState),
      offsetsLoaded_(singleUnit),
      storedSize_(storedSize) {
  if (singleUnit) {
    sectorCount_ = 1;
    lastSectorSize_ = fileSize;
    offsets_ = {0, storedSize};
  } else {
    // Rounded up in 64 bits, so a file size near the 32-bit limit does not wrap. 10000 bytes in
    // sectors of 4096 give 3 sectors, the last of 1808; 8192 bytes give 2, and the remainder of 0
    // stands for a full last sector.
    sectorCount_ = static_cast<u32>((u64{fileSize} + sectorSize - 1) / sectorSize);
    const u32 remainder = fileSize % sectorSize;
    lastSectorSize_ = remainder != 0 ? remainder : sectorSize;
  }
}

IOUnit* IOSectorReadUnit::Create(IOUnitContainer* container, u32 fileSize, u32 storedSize, u32 blockFlags,
                                 u32 fileKey, void* streamState, u32 blockIndex, IOUnit* inner) {
  if (inner == nullptr || fileSize == 0) return inner;
  return IOUnitMemory::Construct<IOSectorReadUnit>(container, inner, fileSize, storedSize, fileSize, true, blockFlags,
                                                   fileKey, streamState, blockIndex);
}

IOUnit* IOSectorReadUnit::Create(IOUnitContainer* container, u32 fileSize, u32 storedSize, u32 sectorSize,
                                 u32 blockFlags, u32 fileKey, void* streamState, u32 blockIndex, IOUnit* inner) {
  if (inner == nullptr || fileSize == 0) return inner;
  // The constructor divides by the sector size. Inner belongs to this call, so it is released when
  // no unit takes it over.
  if (sectorSize == 0) {
    IOUnit::Release(inner);
    return nullptr;
  }
  return IOUnitMemory::Construct<IOSectorReadUnit>(container, inner, fileSize, storedSize, sectorSize, false,
                                                   blockFlags, fileKey, streamState, blockIndex);
}

void IOSectorReadUnit::SetProcessorCountForTesting(u32 count) {
  processorCountOverride.store(count, std::memory_order_relaxed);
}

void IOSectorReadUnit::SetObserverForTesting(SectorReadObserver callback) {
  observer.store(callback, std::memory_order_release);
}

bool IOSectorReadUnit::Write(const void*, u64, u32) { return false; }

bool IOSectorReadUnit::GetSize(u64* size) {
  *size = fileSize_;
  return true;
}

bool IOSectorReadUnit::SetSize(u64) { return false; }

// The whole table is checked before any sector is read, so that no later step can be
// sent outside the stored bytes or asked to decode a sector into more room than it has.
bool IOSectorReadUnit::LoadOffsets() {
  // offsetsLoaded_ is set for single units alone; a sectored file reads its table again for each
  // Read.
  if (offsetsLoaded_) {
    // A single unit: its one "sector" must not be stored larger than it decodes.
    return offsets_[1] != 0 && offsets_[1] <= fileSize_;
  }
  const u32 count = sectorCount_;
  // The table has at least one offset per sector plus the end of the last one; one more value
  // marks the end of the checksum block. 3 sectors need 16 bytes and ask for 20, or less when the
  // stored bytes end sooner.
  const u64 minimumBytes = (u64{count} + 1) * 4;
  if (minimumBytes > storedSize_) return false;
  const u32 wanted = static_cast<u32>(std::min<u64>((u64{count} + 2) * 4, storedSize_));
  StackBuffer<u8, 256> bytes(wanted);
  u32 got = 0;
  if (!inner_->Read(bytes.Data(), 0, wanted, &got) || got < minimumBytes) return false;
  const u32 words = got / 4;
  if ((blockFlags_ & Vrk::kBlockCipherMask) != 0) {
    // The table is ciphered under the key just before sector 0's, since DecodeSector uses fileKey_
    // + sector.
    Vrk::DecryptBlock(bytes.Data(), words * 4, fileKey_ - 1);
  }
  offsets_.resize(count + 2);
  for (u32 i = 0; i <= count; ++i) offsets_[i] = Vrk::LoadU32(bytes.Data() + 4 * i);

  // A table of count + 1 values is followed directly by the first sector.
  const bool fullTable = offsets_[0] >= (u64{count} + 2) * 4 && words >= count + 2;
  // For 3 sectors the fifth value counts only when the first sector starts at 20 or later and the
  // value was read. Otherwise the slot repeats the end of the sectors, which means there is no
  // checksum block.
  offsets_[count + 1] = fullTable ? Vrk::LoadU32(bytes.Data() + 4 * (count + 1)) : offsets_[count];
  if (offsets_[0] < minimumBytes || offsets_[count] > storedSize_) return false;
  for (u32 i = 0; i < count; ++i) {
    // Each sector needs at least one stored byte and at most its decoded size; WalkRuns relies on
    // the upper limit when it puts stored bytes in the tail of the output.
    if (offsets_[i + 1] <= offsets_[i] || offsets_[i + 1] - offsets_[i] > ExpectedSize(i)) return false;
  }
  hasSectorChecksums_ = offsets_[count + 1] != offsets_[count];
  if (hasSectorChecksums_ &&
      (offsets_[count + 1] < offsets_[count] || offsets_[count + 1] > storedSize_ ||
       offsets_[count + 1] - offsets_[count] > u64{count} * 4)) {
    return false;
  }
  return true;
}

// Leaves checksums_ empty when the file has none, which DecodeSector takes as nothing to verify. A
// block that does not decode to exactly 4 bytes per sector fails the read.
bool IOSectorReadUnit::LoadChecksums() {
  checksums_.clear();
  if (!hasSectorChecksums_) return true;
  const u32 count = sectorCount_;
  const u32 storedBytes = offsets_[count + 1] - offsets_[count];
  StackBuffer<u8, 256> stored(storedBytes);
  if (!inner_->Read(stored.Data(), offsets_[count], storedBytes, nullptr)) return false;
  StackBuffer<u8, 256> decoded(count * 4);
  u32 decodedBytes = count * 4;
  if (!Compression::Decompress(decoded.Data(), &decodedBytes, stored.Data(), storedBytes) ||
      decodedBytes != count * 4) {
    return false;
  }
  checksums_.resize(count);
  for (u32 i = 0; i < count; ++i) checksums_[i] = Vrk::LoadU32(decoded.Data() + 4 * i);
  return true;
}

bool IOSectorReadUnit::DecodeSector(u32 sector, u8* stored, u32 storedSize, u8* out) const {
  // The order matters: the checksum covers the deciphered but still compressed bytes. The key
  // comes from the file key and the sector number, not from another sector, so sectors can be
  // decoded in any order and on different threads.
  if ((blockFlags_ & Vrk::kBlockCipherMask) != 0) Vrk::DecryptBlock(stored, storedSize, fileKey_ + sector);
  if (!checksums_.empty() && checksums_[sector] != 0) {
    u32 actual = ChecksumAdler32(stored, storedSize, 0);
    if (actual == 0) actual = kZeroChecksum;
    if (actual != checksums_[sector]) return false;
  }
  const u32 expected = ExpectedSize(sector);
  // WalkRuns puts raw runs straight into the output, so deciphering in place has finished the
  // sector.
  if (storedSize == expected) return true;  // stored raw, already in place

  u32 produced = expected;
  const u32 method = blockFlags_ & Vrk::kBlockCompressionMask;
  if (method == VFILE_BLOCK_COMPRESSED) {
    if (!Compression::Decompress(out, &produced, stored, storedSize)) return false;
  } else if (method == VFILE_BLOCK_IMPLODED) {
    // The implode decoder reads its input as it writes, so it must not write over it.
    if (Overlaps(out, expected, stored, storedSize)) {
      StackBuffer<u8, 1> copy(storedSize);
      Memory::Copy(copy.Data(), stored, storedSize);
      if (!Compression::Explode(out, &produced, copy.Data(), storedSize)) return false;
    } else if (!Compression::Explode(out, &produced, stored, storedSize)) {
      return false;
    }
  } else {
    return false;
  }
  return produced == expected;
}

bool IOSectorReadUnit::Fetch(Job* job) {
  const SectorGeometry geometry{offsets_, sectorSize_, lastSectorSize_, sectorCount_};
  return WalkRuns(geometry, job, [&](u32 s, u32 e, bool, u8* stored, u8*) {
    return inner_->Read(stored, offsets_[s], offsets_[e] - offsets_[s], nullptr);
  });
}

u32 IOSectorReadUnit::Decode(void* opaque) {
  Job* job = static_cast<Job*>(opaque);
  const IOSectorReadUnit& unit = *job->unit;
  // Raw runs already lie in the output; they are walked sector by sector only to decipher or
  // verify them.
  const bool touchStored = (unit.blockFlags_ & Vrk::kBlockCipherMask) != 0 || !unit.checksums_.empty();
  const SectorGeometry geometry{unit.offsets_, unit.sectorSize_, unit.lastSectorSize_, unit.sectorCount_};
  job->ok = WalkRuns(geometry, job, [&](u32 s, u32 e, bool compressed, u8* stored, u8* output) {
    if (!compressed && !touchStored) return true;
    for (u32 i = s; i < e; ++i) {
      u8* sectorStored = stored + (unit.offsets_[i] - unit.offsets_[s]);
      u8* sectorOutput = output + static_cast<size_t>(i - s) * unit.sectorSize_;
      if (!unit.DecodeSector(i, sectorStored, unit.offsets_[i + 1] - unit.offsets_[i], sectorOutput)) return false;
    }
    return true;
  });
  return 0;
}

bool IOSectorReadUnit::Read(void* buffer, u64 offset, u32 count, u32* bytesRead) {
  if (bytesRead != nullptr) *bytesRead = 0;
  if (count == 0) return true;
  if (!LoadOffsets() || !LoadChecksums()) return false;

  // A read at the exact end succeeds with 0 bytes if the caller asked for the count. Without the
  // count the caller could not tell a short read, so it fails here and below.
  if (offset >= fileSize_) return bytesRead != nullptr && offset == fileSize_;
  if (offset + count > fileSize_) {
    if (bytesRead == nullptr) return false;
    count = static_cast<u32>(fileSize_ - offset);
  }
  if (bytesRead != nullptr) *bytesRead = count;
  // Whole sectors only: anything else would decode a sector past the caller's buffer.
  const u64 end = offset + count;
  // With 4096-byte sectors in a file of 10000, offset 4096 may take 4096 bytes or the 5904 up to
  // the end, but not 5000. A single unit has the file size as its sector size, so only a read of
  // the whole file passes.
  if (offset % sectorSize_ != 0 || (end % sectorSize_ != 0 && end != fileSize_)) return false;

  const u32 first = static_cast<u32>(offset / sectorSize_);
  const u32 n = static_cast<u32>((end + sectorSize_ - 1) / sectorSize_) - first;

  u32 jobCount = 1;
  // 20 sectors on 16 processors give min(16, 5, 8) = 5 jobs of 4 sectors.
  if (n >= kParallelMinimumSectors) jobCount = std::min({ProcessorCount(), n / 4, kMaxJobs});
  WorkerPool& pool = ArchiveManager::Get().Pool();
  WorkerThread* workers[kMaxJobs];
  const u32 workerCount = jobCount > 1 ? pool.Take(jobCount - 1, workers) : 0;

  SectorReadTrace trace{};
  trace.sectors = n;
  trace.jobs = jobCount;
  trace.workers = workerCount;

  alignas(16) u8 window[kStagingWindowSize];
  u8* windowCursor = window;
  u32 windowSpace = kStagingWindowSize;
  Job jobs[kMaxJobs];
  bool posted[kMaxJobs] = {};
  u32 sector = first;
  auto* out = static_cast<u8*>(buffer);
  for (u32 j = 0; j < jobCount; ++j) {
    const u32 share = n / jobCount + (j < n % jobCount ? 1 : 0);
    Job& job = jobs[j];
    job = Job{this, sector, sector + share, windowCursor, windowSpace,
              out + static_cast<size_t>(sector - first) * sectorSize_, 0, false};
    trace.jobFirst[j] = job.first;
    trace.jobEnd[j] = job.end;
    sector += share;

    job.ok = Fetch(&job);
    // Read before the job is posted, because Decode walks the runs again and writes windowUsed
    // from the worker. The next job gets the space behind.
    windowCursor += job.windowUsed;
    windowSpace -= job.windowUsed;
    // A failed fetch leaves nothing to decode; the other jobs still run and the read fails at the
    // end.
    if (!job.ok) continue;
    if (j < workerCount) posted[j] = workers[j]->Post(Decode, &job);
    if (!posted[j]) Decode(&job);
  }
  // The workers use the jobs, the window and the tables until they are done, so they must not be
  // returned, nor this frame left, any earlier.
  for (u32 j = 0; j < workerCount; ++j) {
    if (posted[j]) workers[j]->jobDone.Wait();
  }
  if (workerCount > 0) pool.Return(workerCount, workers);

  bool ok = true;
  for (u32 j = 0; j < jobCount; ++j) {
    if (jobs[j].ok) continue;
    VFileError::Push(0, kJobFailedText);
    ++trace.failedJobs;
    ok = false;
  }
  if (SectorReadObserver notify = observer.load(std::memory_order_acquire)) {
    const SectorGeometry geometry{offsets_, sectorSize_, lastSectorSize_, sectorCount_};
    for (u32 j = 0; j < jobCount; ++j) {
      Job replay = jobs[j];
      WalkRuns(geometry, &replay, [&](u32, u32, bool compressed, u8* stored, u8*) {
        const bool inWindow = stored >= window && stored < window + kStagingWindowSize;
        if (compressed) ++(inWindow ? trace.windowRuns : trace.tailRuns);
        return true;
      });
    }
    notify(trace);
  }
  return ok;
}
