#include "repack/BsDiffApply.h"

#include <cstring>

#include "Packages/Vorkel/VrkLayout.h"
#include "repack/PackedRuns.h"
#include "repack/PatchBlock.h"
#include "System/Memory/Memory.h"

namespace {

constexpr char kMagic[] = "BSDIFF40";
constexpr u32 kMagicSize = 8;
// The magic, then the control length, the difference length and the new size, each
// in an 8-byte slot whose upper half is not read.
constexpr u32 kFieldsSize = 32;
constexpr u32 kControlLengthField = 8;
constexpr u32 kDifferenceLengthField = 16;
constexpr u32 kNewSizeField = 24;
constexpr u64 kControlStart = PatchBlock::kHeaderSize + kFieldsSize;
constexpr u32 kControlValueSize = 4;
constexpr u32 kControlEntrySize = 3 * kControlValueSize;

// The expanded size follows the header; the runs start behind it.
constexpr u64 kExpandedSizeField = PatchBlock::kHeaderSize;
constexpr u64 kPackedDataStart = kExpandedSizeField + 4;
constexpr u64 kPackedMinimumSize = 32;

constexpr u32 kSignBit = 0x80000000u;

i64 SignMagnitude(u32 value) {
  const i64 magnitude = value & ~kSignBit;
  return (value & kSignBit) != 0 ? -magnitude : magnitude;
}

// fields: the kFieldsSize bytes from the magic on; blockSize: of the plain form.
bool DecodeLayout(const u8* fields, bool packed, u64 blockSize, u32 targetSize, BsDiffLayout* layout) {
  if (std::memcmp(fields, kMagic, kMagicSize) != 0) return false;
  const i64 control = SignMagnitude(Vrk::LoadU32(fields + kControlLengthField));
  const i64 difference = SignMagnitude(Vrk::LoadU32(fields + kDifferenceLengthField));
  const i64 newSize = SignMagnitude(Vrk::LoadU32(fields + kNewSizeField));
  if (control < 0 || difference < 0 || newSize != targetSize) return false;
  const u64 blocksStart = kControlStart + static_cast<u64>(control) + static_cast<u64>(difference);
  if (blocksStart > blockSize) return false;
  const u64 extra = blockSize - blocksStart;
  // A sound block reads its control entries whole and every difference and extra byte
  // exactly once, so the new size is the difference and extra bytes together. Checked
  // here, the target size is never trusted for the output beyond what the block holds.
  if (control % kControlEntrySize != 0 || static_cast<u64>(difference) + extra != targetSize) return false;
  *layout = {packed, blockSize, static_cast<u32>(control), static_cast<u32>(difference), extra, targetSize};
  return true;
}

// One of the three blocks of a plain difference.
class PlainRegion {
 public:
  PlainRegion(const u8* begin, u64 size) : next_(begin), left_(size) {}

  bool Take(u8* target, u32 count) {
    if (count > left_) return false;
    if (count > 0) Memory::Copy(target, next_, count);
    Advance(count);
    return true;
  }

  bool TakeAdding(u8* target, u32 count, const BsDiffSource& source, i64 oldPosition) {
    if (count > left_) return false;
    AddSourceBytes(target, next_, count, source, oldPosition);
    Advance(count);
    return true;
  }

  bool AtEnd() const { return left_ == 0; }

 private:
  void Advance(u32 count) {
    next_ += count;
    left_ -= count;
  }

  const u8* next_;
  u64 left_;
};

template <typename Region>
bool ReadControlValue(Region& control, i64* value) {
  u8 bytes[kControlValueSize];
  if (!control.Take(bytes, kControlValueSize)) return false;
  *value = SignMagnitude(Vrk::LoadU32(bytes));
  return true;
}

// Every length is checked before it is used: nothing is read outside a block or the
// source, nothing written outside the target.
template <typename Region>
bool ApplyDifference(Region& control, Region& difference, Region& extra, u8* target, u32 targetSize,
                     const BsDiffSource& source) {
  const i64 newSize = targetSize;
  i64 newPosition = 0;
  i64 oldPosition = 0;  // may run below 0 or past the source: such bytes are not added
  while (newPosition < newSize) {
    i64 x = 0;
    i64 y = 0;
    i64 z = 0;
    if (!ReadControlValue(control, &x) || !ReadControlValue(control, &y) || !ReadControlValue(control, &z))
      return false;
    if (x < 0 || y < 0 || x > newSize - newPosition) return false;
    if (!difference.TakeAdding(target + newPosition, static_cast<u32>(x), source, oldPosition)) return false;
    if (y > newSize - newPosition - x) return false;
    if (!extra.Take(target + newPosition + x, static_cast<u32>(y))) return false;
    newPosition += x + y;
    oldPosition += x + z;
  }
  return control.AtEnd() && difference.AtEnd() && extra.AtEnd();
}

PackedRunReader PackedReader(const u8* patch, u64 patchSize, u64 expandedSize) {
  return PackedRunReader(patch + kPackedDataStart, patchSize - kPackedDataStart, expandedSize);
}

}  // namespace

bool ReadBsDiffLayout(const u8* patch, u64 patchSize, BsDiffLayout* layout) {
  PatchBlock::Header header;
  if (!PatchBlock::ReadHeader(patch, patchSize, &header)) return false;
  if (header.type == PatchBlock::kTypeBsDiff) {
    return patchSize >= kControlStart &&
           DecodeLayout(patch + PatchBlock::kHeaderSize, false, patchSize, header.targetSize, layout);
  }
  if (header.type != PatchBlock::kTypePackedBsDiff || patchSize < kPackedMinimumSize) return false;
  const u64 expandedSize = Vrk::LoadU32(patch + kExpandedSizeField);
  if (expandedSize < kControlStart) return false;
  if (!PackedRunsSound(patch + kPackedDataStart, patchSize - kPackedDataStart, expandedSize)) return false;
  PackedRunReader reader = PackedReader(patch, patchSize, expandedSize);
  u8 fields[kFieldsSize];
  return reader.Seek(PatchBlock::kHeaderSize, kControlStart) && reader.Take(fields, kFieldsSize) &&
         DecodeLayout(fields, true, expandedSize, header.targetSize, layout);
}

bool PTCApply_Flagged(const u8* patch, u64 patchSize, InlineBuffer& output, const BsDiffSource& source) {
  BsDiffLayout layout;
  if (!ReadBsDiffLayout(patch, patchSize, &layout)) return false;
  output.Resize(layout.newSize);
  const u64 differenceStart = kControlStart + layout.controlLength;
  const u64 extraStart = differenceStart + layout.differenceLength;
  if (!layout.packed) {
    PlainRegion control(patch + kControlStart, layout.controlLength);
    PlainRegion difference(patch + differenceStart, layout.differenceLength);
    PlainRegion extra(patch + extraStart, layout.extraLength);
    return ApplyDifference(control, difference, extra, output.Data(), layout.newSize, source);
  }
  // The three blocks are read side by side, each straight from the runs.
  PackedRunReader control = PackedReader(patch, patchSize, layout.blockSize);
  PackedRunReader difference = PackedReader(patch, patchSize, layout.blockSize);
  PackedRunReader extra = PackedReader(patch, patchSize, layout.blockSize);
  return control.Seek(kControlStart, differenceStart) && difference.Seek(differenceStart, extraStart) &&
         extra.Seek(extraStart, layout.blockSize) &&
         ApplyDifference(control, difference, extra, output.Data(), layout.newSize, source);
}
