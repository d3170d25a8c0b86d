/*
 * Checks a patch block's header and builds the block's target in the output buffer. PTCApply
 * finishes copy and Ogg blocks without looking at the source; for the other types it first matches
 * the source's size and CRC against the header and then leaves the work to PTCApply_Flagged.
 * PTCCheckHeader tells the converters beforehand whether a source is wanted, so its list of types
 * has to agree with the early returns in PTCApply.
 */
#include "repack/PatchBlock.h"

#include "base/InstallerOgg.h"
#include "base/TextTemplates.h"
#include "Packages/IOUnit/IOChecksumUnit.h"
#include "Packages/crypto/Hash.h"
#include "Packages/Vorkel/VrkLayout.h"
#include "repack/BsDiffApply.h"
#include "System/Memory/Memory.h"

namespace {

constexpr const char* kErrorLead = "{ErrorApplyingPatch%s} ";
constexpr const char* kInvalidHeader =
    "(Invalid header: size %d, version %d.) {ContactTechSupport} (VLUpdate::PTCApply)";
constexpr const char* kTruncated =
    "(Patch data truncated: %I64u bytes, %I64u needed.) {ContactTechSupport} (VLUpdate::PTCApply)";
constexpr const char* kTooLarge = "(Patch data too large: %I64u bytes.) {ContactTechSupport} (VLUpdate::PTCApply)";
constexpr const char* kInvalidSourceSize =
    "(Invalid source file size: expected %u, actual %I64u.) {ContactTechSupport} (VLUpdate::PTCApply)";
constexpr const char* kCRCMismatch =
    "(CRC mismatch: expected 0x%08x, actual 0x%08x.) {ContactTechSupport} (VLUpdate::PTCApply)";
constexpr const char* kUnknownFlags = "(Unknown flags: %d.) {ContactTechSupport} (VLUpdate::PTCApply)";
constexpr const char* kFlunked = "(PTCApply_BSDiff flunked.) {ContactTechSupport} (VLUpdate::PTCApply)";

// Byte offsets into the header: a 16-bit size, one byte each for version and type, then three
// 32-bit words that end at byte 16.
constexpr u32 kHeaderSizeField = 0;
constexpr u32 kVersionField = 2;
constexpr u32 kTypeField = 3;
constexpr u32 kSourceCRCField = 4;
constexpr u32 kSourceSizeField = 8;
constexpr u32 kTargetSizeField = 12;

template <typename... Arguments>
Result PatchError(const char* name, const char* detail, Arguments... arguments) {
  // The lead and the detail are formatted separately, so a percent sign in the name is never taken
  // for part of the detail's format.
  return Result(Result::ERROR, FormatLocalized(kErrorLead, name) + FormatLocalized(detail, arguments...));
}

// Gives the %I64u arguments one fixed type, whatever type u64 is defined as.
unsigned long long Wide(u64 value) { return value; }

}  // namespace

namespace PatchBlock {

bool ReadHeader(const void* patch, u64 patchSize, Header* header) {
  // Only the length is tested here. Judging the field values is left to PTCApply, and on false the
  // header is not filled in.
  if (patchSize < kHeaderSize) return false;
  const u8* bytes = static_cast<const u8*>(patch);
  header->headerSize = Vrk::LoadU16(bytes + kHeaderSizeField);
  header->version = bytes[kVersionField];
  header->type = bytes[kTypeField];
  header->sourceCRC = Vrk::LoadU32(bytes + kSourceCRCField);
  header->sourceSize = Vrk::LoadU32(bytes + kSourceSizeField);
  header->targetSize = Vrk::LoadU32(bytes + kTargetSizeField);
  return true;
}

}  // namespace PatchBlock

namespace VLUpdate {

Result PTCApply(const char* name, const void* patchData, u64 patchSize, InlineBuffer& output, const void* sourceData,
                u64 sourceSize, u32 sourceCRC) {
  using namespace PatchBlock;
  const u8* patch = static_cast<const u8*>(patchData);
  Header header;
  if (!ReadHeader(patch, patchSize, &header)) return PatchError(name, kTruncated, Wide(patchSize), Wide(kHeaderSize));
  if (patchSize >= kSizeLimit) return PatchError(name, kTooLarge, Wide(patchSize));
  if (header.headerSize != kHeaderSize || header.version != kVersion) {
    // The size is shown as a signed 16-bit number, so 0xFFFF appears as -1.
    return PatchError(name, kInvalidHeader, static_cast<int>(static_cast<i16>(header.headerSize)),
                      static_cast<int>(header.version));
  }
  // Sized to the target only once the block is known to define it.
  output.Resize(0);

  if (header.type == kTypeCopy) {
    // Widened before adding, so a target size near 4 GiB cannot wrap to a small sum and pass the
    // test. Bytes beyond the needed ones are ignored.
    const u64 needed = u64{kHeaderSize} + header.targetSize;
    if (patchSize < needed) return PatchError(name, kTruncated, Wide(patchSize), Wide(needed));
    output.Resize(header.targetSize);
    if (header.targetSize > 0) Memory::Copy(output.Data(), patch + kHeaderSize, header.targetSize);
    return Result();
  }

  // The decoder sizes the output from what it decodes, never from the header.
  if (header.type == kTypeOgg)
    return InstallerDecompressOgg(patch + kHeaderSize, static_cast<u32>(patchSize - kHeaderSize), output);

  // Must precede the checksum, which reads as many bytes as the header states and would run past a
  // shorter source.
  if (sourceSize != header.sourceSize) return PatchError(name, kInvalidSourceSize, header.sourceSize, Wide(sourceSize));
  // Sources run to tens of MiB and their CRC would cost more than the whole apply.
  const u32 actualCRC = sourceCRC != 0 ? sourceCRC
                                       : ChecksumCRC32Parallel(sourceData, header.sourceSize, 0,
                                                               IOChecksumUnit::GetWorkerPool());
  // A nonzero CRC from the caller is compared without reading the source. Zero means not known and
  // is computed, so a source whose CRC really is zero still compares correctly.
  if (actualCRC != header.sourceCRC) return PatchError(name, kCRCMismatch, header.sourceCRC, actualCRC);

  // A header alone defines an empty target; with a target size it falls through and fails
  // below like any other block that cannot hold its target.
  if (patchSize == kHeaderSize && header.targetSize == 0) return Result();
  // Tested after the source, so a block of unknown type with the wrong source is reported for its
  // source.
  if (header.type != kTypeBsDiff && header.type != kTypePackedBsDiff)
    return PatchError(name, kUnknownFlags, static_cast<int>(header.type));
  const BsDiffSource source{static_cast<const u8*>(sourceData), sourceSize};
  if (!PTCApply_Flagged(patch, patchSize, output, source)) {
    // Whatever a failed apply left in the buffer is dropped, so the caller gets no partial target.
    output.Resize(0);
    return PatchError(name, kFlunked);
  }
  return Result();
}

}  // namespace VLUpdate

// The converters' way into PTCApply, with the source ahead of the patch; the name serves only the
// error texts of PTCApply and is that of the patch.
Result ApplyPatch(const char* name, const void* source, u64 sourceSize, u32 sourceCRC, const void* patch, u64 patchSize,
                  InlineBuffer& output) {
  return VLUpdate::PTCApply(name, patch, patchSize, output, source, sourceSize, sourceCRC);
}

bool PTCCheckHeader(const void* patch, u64 patchSize) {
  PatchBlock::Header header;
  // True asks for a source. A block too short for a header answers true, as do unknown types, and
  // so is never taken for one that carries its own target.
  if (!PatchBlock::ReadHeader(patch, patchSize, &header)) return true;
  return header.type != PatchBlock::kTypeCopy && header.type != PatchBlock::kTypeOgg;
}
