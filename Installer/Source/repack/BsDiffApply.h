// BSDIFF40 differences in patch blocks, plain (type 2) or run-length packed (type 4).
//
// Behind the 24-byte header: the magic "BSDIFF40", then the control length C, the
// difference length D and the new size N, each a sign-magnitude u32 in an 8-byte slot, then
// the control block (entries of three sign-magnitude u32: x bytes from the difference
// block added to the source, y bytes from the extra block, an old-position step z), the
// difference block and the extra block, which runs to the end of the block. A packed block
// holds all of this, from the magic on, as runs (PackedRuns.h).
#pragma once

#include "repack/BsDiffSource.h"
#include "System/Memory/Buffers.h"
#include "System/Types.h"

struct BsDiffLayout {
  bool packed;
  u64 blockSize;  // of the plain form: E for a packed block
  u32 controlLength;
  u32 differenceLength;
  u64 extraLength;
  u32 newSize;
};

// Reads the BSDIFF40 fields of a type-2 or type-4 block and checks them against the block
// and its header's target size: false when they do not describe a block of this size, or
// a packed block's runs are unsound.
bool ReadBsDiffLayout(const u8* patch, u64 patchSize, BsDiffLayout* layout);

// Applies a type-2 or type-4 block whose header has been checked against the source. The
// output is sized to the target only once the layout has passed; false means the block is
// unsound, and the output then holds nothing meaningful.
bool PTCApply_Flagged(const u8* patch, u64 patchSize, InlineBuffer& output, const BsDiffSource& source);
