// Patch blocks: files of their own inside the patch archives that turn an installed file
// (the source) into its new version (the target). A block starts with a 24-byte header
// naming its type and the size and CRC of the source it expects; its payload is the whole
// target (copy), a BSDIFF40 difference without compression, the same difference with its
// runs of zero bytes folded, or Ogg Vorbis data that becomes a WAV file.
//
// Blocks come from downloaded archives, so every length in them is checked against the
// block before anything is read or sized from it.
#pragma once

#include "base/Result.h"
#include "System/Memory/Buffers.h"
#include "System/Types.h"

namespace PatchBlock {

constexpr u32 kHeaderSize = 24;
constexpr u8 kVersion = 4;

enum Type : u8 {
  kTypeCopy = 1,
  kTypeBsDiff = 2,
  kTypePackedBsDiff = 4,
  kTypeOgg = 16,
};

// Every size the format holds is 32 bits wide; a block or source this large cannot be one.
constexpr u64 kSizeLimit = u64{1} << 32;

struct Header {
  u16 headerSize;
  u8 version;
  u8 type;
  u32 sourceCRC;
  u32 sourceSize;
  u32 targetSize;
};

// False when the block is too short to hold a header; the fields are not checked.
bool ReadHeader(const void* patch, u64 patchSize, Header* header);

}  // namespace PatchBlock

namespace VLUpdate {

// Checks the block against its source and writes the target into output. sourceCRC is the
// CRC that the source's archive records, 0 when unknown (it is then computed). On failure
// the result is an ERROR that says what was wrong with the block and output holds nothing
// meaningful.
Result PTCApply(const char* name, const void* patch, u64 patchSize, InlineBuffer& output, const void* source,
                u64 sourceSize, u32 sourceCRC);

}  // namespace VLUpdate

// The converters' entry: VLUpdate::PTCApply with its arguments in the converters' order.
Result ApplyPatch(const char* name, const void* source, u64 sourceSize, u32 sourceCRC, const void* patch, u64 patchSize,
                  InlineBuffer& output);

// Whether applying the block needs its source: true unless the block has a whole header
// and is a copy or Ogg block.
bool PTCCheckHeader(const void* patch, u64 patchSize);
