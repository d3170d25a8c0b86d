/*
 * Walks the packed runs forward and hands out their expanded bytes, either as they are or added to
 * source bytes. Seek has to come first, since the readable region is empty until then. Take and
 * TakeAdding both go through Consume, which asks StartRun for the next run when one is used up; a
 * run left half used carries over to the next call.
 */
#include "repack/PackedRuns.h"

#include <algorithm>

#include "repack/PatchBlock.h"
#include "System/Memory/Memory.h"

namespace {

constexpr u8 kLiteralBit = 0x80;
constexpr u8 kRunLengthMask = 0x7F;
// Checked before each addition, so a merged run exceeds it by at most 127 and still fits the
// 32-bit runLeft_.
constexpr u64 kLongestRun = u64{1} << 30;

}  // namespace

PackedRunReader::PackedRunReader(const u8* packed, u64 packedSize, u64 expandedSize)
    : packed_(packed), packedSize_(packedSize), expandedSize_(expandedSize) {}

bool PackedRunReader::StartRun() {
  if (input_ >= packedSize_ || position_ >= expandedSize_) return false;
  const u8 control = packed_[input_++];
  const u64 room = expandedSize_ - position_;
  // For example, 0x05 stands for 6 zeros and 0x85 for the 6 literal bytes that follow it.
  u64 length = (control & kRunLengthMask) + 1u;
  literal_ = (control & kLiteralBit) != 0;
  if (literal_) {
    // Cut before the test below, so a last literal run that reaches past the expanded size needs
    // only the packed bytes it uses.
    length = std::min(length, room);
    runLeft_ = static_cast<u32>(length);
    return length <= packedSize_ - input_;
  }
  // Zero runs that follow each other are one run: long unchanged stretches of a difference
  // then cost one copy from the source instead of one per control byte.
  while (length < room && length < kLongestRun && input_ < packedSize_ && (packed_[input_] & kLiteralBit) == 0)
    length += (packed_[input_++] & kRunLengthMask) + 1u;
  runLeft_ = static_cast<u32>(std::min(length, room));
  return true;
}

template <typename Piece>
bool PackedRunReader::Consume(u64 count, Piece piece) {
  // Cannot underflow, because position_ never passes end_.
  if (count > end_ - position_) return false;
  for (u64 done = 0; done < count;) {
    if (runLeft_ == 0 && !StartRun()) return false;
    const u32 length = static_cast<u32>(std::min<u64>(runLeft_, count - done));
    piece(literal_ ? packed_ + input_ : nullptr, done, length);
    if (literal_) input_ += length;
    runLeft_ -= length;
    position_ += length;
    done += length;
  }
  return true;
}

bool PackedRunReader::Seek(u64 begin, u64 end) {
  if (begin < PatchBlock::kHeaderSize || begin > end || end > expandedSize_) return false;
  // Starts over from the first control byte, since a run's place is known only by walking those
  // before it. The runs begin behind the header, hence the starting position.
  input_ = 0;
  position_ = PatchBlock::kHeaderSize;
  runLeft_ = 0;
  // Consume stops at end_, so the skipped stretch is made the region for the moment.
  end_ = begin;
  if (!Consume(begin - position_, [](const u8*, u64, u32) {})) return false;
  end_ = end;
  return true;
}

bool PackedRunReader::Take(u8* target, u32 count) {
  return Consume(count, [target](const u8* literal, u64 offset, u32 length) {
    if (literal != nullptr)
      Memory::Copy(target + offset, literal, length);
    else
      Memory::Set(target + offset, length, 0);
  });
}

bool PackedRunReader::TakeAdding(u8* target, u32 count, const BsDiffSource& source, i64 oldPosition) {
  return Consume(count, [&](const u8* literal, u64 offset, u32 length) {
    AddSourceBytes(target + offset, literal, length, source, oldPosition + static_cast<i64>(offset));
  });
}

bool PackedRunsSound(const u8* packed, u64 packedSize, u64 expandedSize) {
  PackedRunReader reader(packed, packedSize, expandedSize);
  // Seeking to the very end passes over every run without writing a byte.
  return reader.Seek(expandedSize, expandedSize);
}
