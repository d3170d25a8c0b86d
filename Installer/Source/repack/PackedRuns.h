// The run-length-packed form of a BSDIFF40 block: behind the 24-byte header and a u32
// expanded size E, control bytes each start a run of (b & 0x7F) + 1 bytes: copied from the
// packed data when bit 7 is set, zeros otherwise. Runs are cut at E.
//
// The packed form is never expanded into a copy. A reader walks the runs from the start
// to any expanded offset and then hands out the bytes of one region (the control,
// difference or extra block) as it goes, so a difference can be applied with one reader
// per block.
#pragma once

#include "repack/BsDiffSource.h"
#include "System/Types.h"

class PackedRunReader {
 public:
  // packed: the bytes after the expanded-size field; expandedSize: E, header included.
  PackedRunReader(const u8* packed, u64 packedSize, u64 expandedSize);

  // Places the reader at expanded offset begin (at least the header size) and lets it read
  // up to end (at most E). False when the runs before begin are unsound.
  bool Seek(u64 begin, u64 end);

  // Each fails, having written part of count at most, when the region holds fewer than
  // count bytes or a literal run reaches past the packed data.
  bool Take(u8* target, u32 count);
  bool TakeAdding(u8* target, u32 count, const BsDiffSource& source, i64 oldPosition);

  bool AtEnd() const { return position_ == end_; }

 private:
  bool StartRun();
  // Calls piece(literal bytes or null for zeros, offset in the request, length) for every
  // run piece of the next count bytes.
  template <typename Piece>
  bool Consume(u64 count, Piece piece);

  const u8* packed_;
  u64 packedSize_;
  u64 expandedSize_;
  u64 input_ = 0;     // the next control byte, or inside a literal run its next byte
  u64 position_ = 0;  // expanded offset
  u64 end_ = 0;
  u32 runLeft_ = 0;
  bool literal_ = false;
};

// Whether the runs of the packed data fill all E expanded bytes (the rest is cut), with no
// literal run reaching past the packed data.
bool PackedRunsSound(const u8* packed, u64 packedSize, u64 expandedSize);
