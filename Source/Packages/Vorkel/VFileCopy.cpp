/*
 * Copies an open file into an archive or onto disk by one of two routes. VFileCopyFile picks the
 * route: stored bytes read raw through a window on the source archive's unit, or content read
 * through the source handle and written to a file created with the caller's flags. Either route
 * creates the new file first and then hands it to FinishCopy, which pumps the bytes in chunks,
 * releases the new file and deletes it again on failure. The source handle stays the caller's.
 */
#include "Packages/Vorkel/VFileCopy.h"

#include <algorithm>
#include <cstdio>

#include "Packages/IOUnit/IORangeUnit.h"
#include "Packages/Vorkel/Archive.h"
#include "Packages/Vorkel/IOVrkUnit.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Packages/Vorkel/VrkConstants.h"
#include "System/Memory/Buffers.h"

namespace {

// A copy of 300000 bytes goes as 131072, 131072 and 37856.
constexpr u32 kChunkSize = 131072;
// The first size refused: 4294967295 still fits the u32 size VFileCreateFile takes, 4294967296
// does not.
constexpr u64 kLargestCopy = u64{1} << 32;

// Returns false so that a caller can report and leave in one statement.
bool Fail(const char* line, u32 code, const char* function) {
  std::fputs(line, stderr);
  VFileError::Raise(code, function);
  return false;
}

// Reads the source range [0, size) and writes it at the same positions of the new file.
// kCopied, or the step that failed.
enum class CopyOutcome { kCopied, kReadFailed, kWriteFailed };

// Positions are explicit and start at 0, so the copy does not depend on how far the source was
// read before. Size 0 skips the loop and counts as copied.
CopyOutcome CopyBytes(IOUnit* from, IOUnit* to, u64 size) {
  HeapArray<u8> buffer(static_cast<u32>(std::min<u64>(kChunkSize, size)));
  for (u64 position = 0; position < size;) {
    const u32 count = static_cast<u32>(std::min<u64>(kChunkSize, size - position));
    if (!from->Read(buffer.Data(), position, count, nullptr)) return CopyOutcome::kReadFailed;
    if (!to->Write(buffer.Data(), position, count)) return CopyOutcome::kWriteFailed;
    position += count;
  }
  return CopyOutcome::kCopied;
}

// Copies the bytes and releases the new file; on any failure the new file goes again.
bool FinishCopy(IOUnit* from, VFileFileHandle created, u64 size, VFileArchiveHandle destination, const char* name,
                u32 deleteFlags, const char* function, const char* readLine, const char* writeLine,
                const char* closeLine) {
  // The new file belongs to this function from here on: both branches release it, and no caller
  // may touch it afterwards. A copy counts as done only when that release succeeds too.
  const CopyOutcome outcome = CopyBytes(from, created, size);
  bool copied = outcome == CopyOutcome::kCopied;
  if (copied) {
    copied = IOUnit::Release(created);
    if (!copied) Fail(closeLine, VFILE_ERROR_COPY_CLOSE_FAILED, function);
  } else {
    // Released before Fail runs, so the copy's own code is the one set last. The result is not
    // needed, since the copy has failed already.
    IOUnit::Release(created);
    if (outcome == CopyOutcome::kReadFailed) {
      Fail(readLine, VFILE_ERROR_COPY_READ_FAILED, function);
    } else {
      Fail(writeLine, VFILE_ERROR_COPY_WRITE_FAILED, function);
    }
  }
  if (!copied) {
    // The release of a file written short may already have taken it out; the last error
    // stays the copy's.
    const u32 error = VFileGetLastError();
    VFileDeleteFile(destination, name, deleteFlags);
    VFileError::SetLast(error);
  }
  return copied;
}

// The flags that make VFileDeleteFile look where VFileCreateFile put the file: createFlags 3
// (replace, on disk) gives 1 | 8 = 9, createFlags 1 gives 0.
u32 DeleteFlagsFor(u32 createFlags) {
  return (createFlags & VFILE_CREATE_ON_DISK) ? VFILE_FIND_DISK_PATH | VFILE_FIND_DISK_ONLY : 0;
}

}  // namespace

// Makes the new record describe the source's content, not the raw bytes written: 1000 bytes stored
// as 400 are created with size 400, and fileSize becomes 1000 here. The source is asked for
// everything before the table lock is taken, so none of its calls run under it.
bool IOVrkFileUnit::CopyRecordMetadata(IOVrkUnitInterface* source) {
  u64 fileSize = 0;
  if (source == nullptr || !source->GetSize(&fileSize)) return false;
  const u32 crc = source->GetFileCRC();
  u8 md5[16];
  source->GetFileMD5(md5);
  const u64 time = source->GetFileTime();
  const u32 flags = source->GetFileFlags();
  const u8 recordFlag = source->GetFileRecordFlag();

  TableChangeLock lock(archive_);
  // Checked under the lock, as the reference taken next must not outlive a change of the table.
  if (blockIndex_ >= archive_->records.size()) return false;
  ArchiveFileRecord& record = archive_->records[blockIndex_];
  record.fileSize = static_cast<u32>(fileSize);
  record.crc = crc;
  std::copy(md5, md5 + 16, record.md5);
  record.fileTime = time;
  record.flags = flags;
  record.recordFlag = recordFlag;
  return true;
}

// Relies on VFileCopyFile having ruled out encrypted sources and differing sector sizes; neither
// is tested again here.
bool InternalCopyFileFast(VFileFileHandle source, VFileArchiveHandle destination, const char* name, u32 createFlags) {
  static constexpr const char* kFunction = "InternalCopyFileFast";
  IOVrkUnitInterface* from = IOVrkUnitInterface::FromHandle(source);
  IOUnit* owner = from != nullptr ? from->GetOwnerIOUnit() : nullptr;
  if (owner == nullptr) {
    return Fail("InternalCopyFileFast: sourceFile->GetOwnerIOUnit() returned NULL\n", VFILE_ERROR_NOT_ARCHIVE, kFunction);
  }
  const u32 storedSize = from->GetFileCompressedSize();
  if (storedSize == 0xFFFFFFFF) {
    return Fail("InternalCopyFileFast: sourceFile->GetFileCompressedSize() failed\n", VFILE_ERROR_INVALID_HANDLE,
                kFunction);
  }
  const u64 start = from->GetFileOffset();
  // Summed in 64 bits, so a file across the 4 GiB mark does not wrap: 4294967000 + 1000 gives
  // 4294968000.
  const u64 end = start + storedSize;
  // This reference is meant for the window; the paths below release the window, never owner
  // itself.
  IOUnit::AddRef(owner);
  IOUnit* window = IORangeUnit::Create(nullptr, start, end, owner);
  if (window == nullptr) {
    char line[128];
    std::snprintf(line, sizeof line, "InternalCopyFileFast: IORangeUnit::Create(%lld, %lld) failed\n",
                  static_cast<long long>(start), static_cast<long long>(end));
    return Fail(line, VFILE_ERROR_BAD_COPY_RANGE, kFunction);
  }

  // The stored bytes carry their own checksums; units on the copy would checksum them again.
  u32 savedFlags = 0;
  if (!VFileGetChecksumFlags(destination, &savedFlags)) {
    IOUnit::Release(window);
    return Fail("InternalCopyFileFast: VFileGetChecksumFlags() failed\n", VFILE_ERROR_NOT_ARCHIVE, kFunction);
  }
  // Once this succeeds there is no early return, so that every path reaches the restore at the
  // end.
  if (!VFileSetChecksumFlags(destination, 0)) {
    IOUnit::Release(window);
    return Fail("InternalCopyFileFast: VFileSetChecksumFlags() failed\n", VFILE_ERROR_NOT_ARCHIVE, kFunction);
  }

  bool copied = false;
  VFileFileHandle created = nullptr;
  // The bytes are encoded already, and these flags would ask for encoding them again. The source's
  // own flags reach the record through CopyRecordMetadata.
  const u32 rawFlags = createFlags & ~(VFILE_BLOCK_COMPRESSED | VFILE_BLOCK_SINGLE_UNIT);
  if (!VFileCreateFile(destination, name, storedSize, rawFlags, &created)) {
    Fail("InternalCopyFileFast: VFileCreateFile() failed\n", VFILE_ERROR_CANNOT_CREATE_COPY_FILE, kFunction);
  } else {
    auto* target = dynamic_cast<IOVrkFileUnit*>(IOVrkUnitInterface::FromHandle(created));
    // Has to come before FinishCopy, which releases created and with it target.
    if (target != nullptr) target->CopyRecordMetadata(from);
    copied = FinishCopy(window, created, storedSize, destination, name, DeleteFlagsFor(createFlags), kFunction,
                        "InternalCopyFileFast: Read() failed\n", "InternalCopyFileFast: Write() failed\n",
                        "InternalCopyFileFast: Release() failed\n");
  }
  // Restored only after FinishCopy has released the new file, so the flags stay 0 as long as it is
  // open.
  VFileSetChecksumFlags(destination, savedFlags);
  IOUnit::Release(window);
  return copied;
}

bool InternalCopyFileSlow(VFileFileHandle source, VFileArchiveHandle destination, const char* name, u32 createFlags,
                          bool copyTime) {
  static constexpr const char* kFunction = "InternalCopyFileSlow";
  u64 size = 0;
  if (source == nullptr || !source->GetSize(&size)) return false;
  // Refused before anything is created, so there is nothing to undo, and the cast below is exact.
  if (size >= kLargestCopy) {
    return Fail("InternalCopyFileSlow: source file is too large\n", VFILE_ERROR_FILE_INVALID, kFunction);
  }
  VFileFileHandle created = nullptr;
  if (!VFileCreateFile(destination, name, static_cast<u32>(size), createFlags, &created)) {
    return Fail("InternalCopyFileSlow: VFileCreateFile() failed\n", VFILE_ERROR_CANNOT_CREATE_COPY_FILE, kFunction);
  }
  if (copyTime) {
    IOVrkUnitInterface* from = IOVrkUnitInterface::FromHandle(source);
    // A time that cannot be set is only logged; the content is still copied.
    if (from == nullptr || !VFileSetFileTime(created, from->GetFileTime())) {
      std::fputs("InternalCopyFileSlow: VFileSetFileTime() failed\n", stderr);
    }
  }
  return FinishCopy(source, created, size, destination, name, DeleteFlagsFor(createFlags), kFunction,
                    "InternalCopyFileSlow: Read() failed\n", "InternalCopyFileSlow: Write() failed\n",
                    "InternalCopyFileSlow: Release() failed\n");
}

bool VFileCopyFile(VFileFileHandle source, VFileArchiveHandle destination, const char* name, u32 createFlags) {
  IOVrkUnitInterface* from = IOVrkUnitInterface::FromHandle(source);
  Archive* sourceArchive = from != nullptr ? from->GetArchive() : nullptr;
  bool sourcePacked = false;
  bool destinationPacked = false;
  VFileHasArchiveIOUnit(sourceArchive != nullptr ? sourceArchive->Handle() : nullptr, &sourcePacked);
  VFileHasArchiveIOUnit(destination, &destinationPacked);

  // The order of the tests matters: from may be null, and it is used only once sourcePacked is
  // true.
  bool fast = !(createFlags & VFILE_CREATE_ON_DISK) && sourcePacked && destinationPacked && !from->IsEncrypted();
  if (fast) {
    // A sectored file's offset table counts sectors of its archive's size, which the
    // destination would read with its own.
    ArchiveLock target(destination, false);
    // With 4096-byte sectors 10000 bytes make 3 sectors, with 512-byte ones 20. The lock ends with
    // this block, before the copy starts.
    fast = target && target->sectorSize == sourceArchive->sectorSize;
  }
  return fast ? InternalCopyFileFast(source, destination, name, createFlags)
              : InternalCopyFileSlow(source, destination, name, createFlags, true);
}
