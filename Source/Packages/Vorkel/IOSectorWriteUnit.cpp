/*
 * Compresses a file's sectors and writes them behind room kept for their offset table. Writes have
 * to arrive in sector order, each ending on a sector boundary or at the end of the file. A Write
 * compresses its jobs in parallel into one buffer, then turns their sizes into offsets and writes
 * them out in job order; the write that completes the file adds the checksum block, if needed, and
 * the offset table. A single unit goes out as one piece without tables. A callback, if set, is
 * then given the total stored size.
 */
#include "Packages/Vorkel/IOSectorWriteUnit.h"

#include <algorithm>

#include "Packages/Vorkel/ArchiveManager.h"
#include "Packages/Vorkel/VrkLayout.h"
#include "Packages/crypto/Hash.h"
#include "System/Memory/Buffers.h"
#include "System/Time/SystemInfo.h"

namespace {

// Below this many sectors a hand-over to workers costs more than it saves.
constexpr u32 kParallelMinimumSectors = 8;
constexpr u32 kMaxJobs = 8;
constexpr u32 kSectorsPerJobMinimum = 4;
// The checksum table is mostly small numbers with no zero runs to speak of, yet the
// sparse coder is the one that never loses much; it is kept raw when it does not help.
constexpr VFileCompressionEntry kChecksumTableCompression = {CompressionMethod::kSparse, 0};

u32 JobCount(u32 sectors) {
  if (sectors < kParallelMinimumSectors) return 1;
  // 8 sectors make at most 2 jobs, 40 sectors on 6 processors min(6, 10, 8) = 6. The outer max
  // keeps one job even if the system reports 0 processors.
  return std::max<u32>(1, std::min({System::GetProcessorCount(), sectors / kSectorsPerJobMinimum, kMaxJobs}));
}

u32 StoredChecksum(const u8* data, u32 length) {
  const u32 value = ChecksumAdler32(data, length, 0);
  // 0 means "not verified", so a real 0 is stored as all ones.
  return value == 0 ? 0xFFFFFFFF : value;
}

}  // namespace

IOSectorWriteUnit::IOSectorWriteUnit(u8 owned, IOUnit* inner, const VFileCompressionEntry* entries, u32 entryCount,
                                     u32 fileSize, u32 sectorSize, bool singleUnit, StoredSizeCallback callback)
    : IOSectorWriteUnitInterface(owned, inner),
      fileSize_(fileSize),
      sectorSize_(sectorSize),
      compression_(entries, entries + entryCount),
      callback_(callback),
      singleUnit_(singleUnit) {
  if (!singleUnit_) {
    const u32 count = SectorCount();
    checksums_.assign(count, 0);
    offsets_.assign(count + 2, 0);
    // Sector 0 starts behind count + 2 values of 4 bytes, so at 20 for 3 sectors: the 4 sector
    // bounds and the end of the checksum block.
    offsets_[0] = (count + 2) * 4;
  }
}

IOUnit* IOSectorWriteUnit::Create(IOUnitContainer* container, const std::vector<VFileCompressionEntry>& compression,
                                  u32 fileSize, StoredSizeCallback callback, IOSectorWriteUnit** out, IOUnit* inner) {
  // Cleared first, so that the caller sees null in out when inner comes back without a new unit.
  if (out != nullptr) *out = nullptr;
  if (inner == nullptr || fileSize == 0 || compression.empty()) return inner;
  IOSectorWriteUnit* unit = IOUnitMemory::Construct<IOSectorWriteUnit>(
      container, inner, compression.data(), static_cast<u32>(compression.size()), fileSize, fileSize, true, callback);
  if (out != nullptr) *out = unit;
  return unit;
}

IOUnit* IOSectorWriteUnit::Create(IOUnitContainer* container, const std::vector<VFileCompressionEntry>& compression,
                                  u32 fileSize, u32 sectorSize, StoredSizeCallback callback, IOSectorWriteUnit** out,
                                  IOUnit* inner) {
  if (out != nullptr) *out = nullptr;
  if (inner == nullptr || fileSize == 0) return inner;
  if (sectorSize == 0) {
    IOUnit::Release(inner);
    return nullptr;
  }
  IOSectorWriteUnit* unit = IOUnitMemory::Construct<IOSectorWriteUnit>(
      container, inner, compression.data(), static_cast<u32>(compression.size()), fileSize, sectorSize, false,
      callback);
  if (out != nullptr) *out = unit;
  return unit;
}

u32 IOSectorWriteUnit::SectorCount() const {
  return static_cast<u32>((static_cast<u64>(fileSize_) + sectorSize_ - 1) / sectorSize_);
}

// The callback gets this pointer with the final size, so it has to be set before the write that
// completes the file.
void IOSectorWriteUnit::SetOwner(void* owner) { owner_ = owner; }

bool IOSectorWriteUnit::Read(void*, u64, u32, u32* bytesRead) {
  if (bytesRead != nullptr) *bytesRead = 0;
  return false;
}

bool IOSectorWriteUnit::SetSize(u64) { return false; }

// The last sector may be short, hence the limit: 3 sectors of 4096 would be 12288 in a file of
// 10000.
bool IOSectorWriteUnit::GetSize(u64* size) {
  *size = std::min<u64>(static_cast<u64>(sectorsWritten_) * sectorSize_, fileSize_);
  return true;
}

u32 IOSectorWriteUnit::CompressSectors(void* opaque) {
  Job* job = static_cast<Job*>(opaque);
  const IOSectorWriteUnit* unit = job->unit;
  const u8* source = job->source;
  u8* destination = job->destination;
  u32 remaining = job->bytes;
  for (u32 sector = 0; remaining > 0; ++sector) {
    const u32 size = std::min(remaining, job->sectorSize);
    u32 stored = 0;
    u8 needsChecksum = 0;
    // The destination is only as large as the source, so a result must not be longer than its
    // sector; the results are packed without gaps.
    if (!Compression::Compress(destination, &stored, &needsChecksum, source, size,
                               static_cast<u32>(unit->compression_.size()), unit->compression_.data())) {
      job->ok = false;
      return 0;
    }
    if (job->checksums != nullptr && needsChecksum) {
      // Taken over the compressed bytes, which is what the reader verifies before it decompresses.
      job->checksums[sector] = StoredChecksum(destination, stored);
      job->checksummed = true;
    }
    job->storedSizes[sector] = stored;
    source += size;
    destination += stored;
    remaining -= size;
  }
  job->ok = true;
  return 0;
}

bool IOSectorWriteUnit::WriteSingleUnit(const u8* source, u32 count) {
  // A single unit is compressed as a whole, so the entire file has to come in one call.
  if (count != fileSize_) return false;
  ByteBuffer output(count);
  u32 stored = 0;
  Job job{this, source, output.Data(), count, count, &stored, nullptr, false, false};
  CompressSectors(&job);
  if (!job.ok || !inner_->Write(output.Data(), 0, stored)) return false;
  sectorsWritten_ = 1;
  if (callback_ != nullptr) callback_(owner_, stored);
  return true;
}

bool IOSectorWriteUnit::Write(const void* buffer, u64 offset, u32 count) {
  if (count == 0) return true;
  if (abandoned_) return false;
  if (offset > fileSize_ || count > fileSize_ - offset) return false;
  // After 2 sectors of 4096 only offset 8192 is accepted, because each start offset is the end of
  // the sector before.
  if (offset % sectorSize_ != 0 || offset / sectorSize_ != sectorsWritten_) return false;
  // A short sector anywhere but at the end would be read back as a full one.
  if (count % sectorSize_ != 0 && offset + count != fileSize_) return false;
  const u8* source = static_cast<const u8*>(buffer);
  if (singleUnit_) return WriteSingleUnit(source, count);

  const u32 first = sectorsWritten_;
  const u32 sectors = static_cast<u32>((static_cast<u64>(count) + sectorSize_ - 1) / sectorSize_);
  const u32 jobCount = JobCount(sectors);
  ByteBuffer output(count);

  Job jobs[kMaxJobs];
  u32 jobFirst[kMaxJobs + 1];
  u32 sector = first;
  u32 consumed = 0;
  for (u32 j = 0; j < jobCount; ++j) {
    const u32 share = sectors / jobCount + (j < sectors % jobCount ? 1 : 0);
    // The limit trims the last job: 30000 bytes are 8 sectors of 4096, which 2 jobs share as 16384
    // and 13616 bytes.
    const u32 bytes = static_cast<u32>(std::min<u64>(static_cast<u64>(share) * sectorSize_, count - consumed));
    jobFirst[j] = sector;
    // The jobs fill separate ranges of offsets_ and checksums_, so they need no lock. A size goes
    // into the slot that later holds the sector's end offset.
    jobs[j] = Job{this, source + consumed, output.Data() + consumed, sectorSize_, bytes,
                  &offsets_[sector + 1], &checksums_[sector], false, false};
    sector += share;
    consumed += bytes;
  }
  jobFirst[jobCount] = sector;

  WorkerPool& pool = ArchiveManager::Get().Pool();
  WorkerThread* workers[kMaxJobs] = {};
  const u32 taken = jobCount > 1 ? pool.Take(jobCount - 1, workers) : 0;
  bool posted[kMaxJobs] = {};
  for (u32 j = 1; j < jobCount; ++j) {
    if (j <= taken) posted[j] = workers[j - 1]->Post(CompressSectors, &jobs[j]);
  }
  CompressSectors(&jobs[0]);
  // The jobs of workers that could not be had are the calling thread's too.
  for (u32 j = 1; j < jobCount; ++j) {
    if (!posted[j]) CompressSectors(&jobs[j]);
  }

  bool ok = true;
  for (u32 j = 0; j < jobCount; ++j) {
    // Waited for even after a failure, since the worker still uses this call's jobs and output.
    if (posted[j]) workers[j - 1]->jobDone.Wait();
    if (!ok || !jobs[j].ok) {
      ok = false;
      continue;
    }
    if (jobs[j].checksummed) hasChecksums_ = true;
    // Sizes into offsets; the stored bytes must stay addressable by 32-bit offsets.
    u64 end = offsets_[jobFirst[j]];
    for (u32 s = jobFirst[j]; s < jobFirst[j + 1]; ++s) {
      // The slot holds a size before and an end offset after: from a start of 20, sizes 100 and 50
      // become 120 and 170. Job order matters, as each job starts from the last offset of the one
      // before.
      end += offsets_[s + 1];
      if (end > 0xFFFFFFFFull) break;
      offsets_[s + 1] = static_cast<u32>(end);
    }
    if (end > 0xFFFFFFFFull) {
      ok = false;
      continue;
    }
    const u32 start = offsets_[jobFirst[j]];
    const u32 length = offsets_[jobFirst[j + 1]] - start;
    if (!inner_->Write(jobs[j].destination, start, length)) ok = false;
  }
  if (taken > 0) pool.Return(taken, workers);
  if (!ok) {
    // The sizes of this write's sectors are no offsets yet; a retry starts from them again.
    std::fill(offsets_.begin() + first + 1, offsets_.begin() + jobFirst[jobCount] + 1, 0);
    std::fill(checksums_.begin() + first, checksums_.begin() + jobFirst[jobCount], 0);
    return false;
  }

  sectorsWritten_ += sectors;
  if (sectorsWritten_ < SectorCount()) return true;
  if (!WriteTables()) {
    // Taken back so that the same last write can be repeated.
    sectorsWritten_ -= sectors;
    return false;
  }
  return true;
}

// The checksum block goes right behind the last sector. The offset table is written to the front
// after it, because its final value is the end of that block.
bool IOSectorWriteUnit::WriteTables() {
  const u32 count = SectorCount();
  u32 end = offsets_[count];
  if (hasChecksums_) {
    ByteBuffer table(count * 4);
    for (u32 i = 0; i < count; ++i) Vrk::StoreU32(table.Data() + i * 4, checksums_[i]);
    ByteBuffer stored(count * 4);
    u32 storedSize = 0;
    u8 needsChecksum = 0;
    if (!Compression::Compress(stored.Data(), &storedSize, &needsChecksum, table.Data(), count * 4, 1,
                               &kChecksumTableCompression)) {
      return false;
    }
    if (static_cast<u64>(end) + storedSize > 0xFFFFFFFFull) return false;
    if (!inner_->Write(stored.Data(), end, storedSize)) return false;
    end += storedSize;
  }
  // Without checksums this equals the end of the sectors, which the reader takes as no checksum
  // block.
  offsets_[count + 1] = end;
  ByteBuffer table((count + 2) * 4);
  for (u32 i = 0; i < count + 2; ++i) Vrk::StoreU32(table.Data() + i * 4, offsets_[i]);
  if (!inner_->Write(table.Data(), 0, table.Size())) return false;
  if (callback_ != nullptr) callback_(owner_, end);
  return true;
}
