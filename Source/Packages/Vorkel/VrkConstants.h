// The fixed values of the archive format. Every reader and writer of this system uses
// exactly these; archives made with other values cannot be read, and that is intended.
#pragma once

#include "System/Types.h"

namespace Vrk {

// Crypt table generator: xorshift32 from this state, one step per entry, row by row.
constexpr u32 kCryptTableSeed = 0x9E3779B9;
constexpr u32 kCryptTableRows = 5;
constexpr u32 kCryptTableColumns = 256;

// Rows of the crypt table by purpose.
constexpr u32 kHashIndex = 0;
constexpr u32 kHashNameA = 1;
constexpr u32 kHashNameB = 2;
constexpr u32 kHashFileKey = 3;
constexpr u32 kCipherRow = 4;

// Name hash.
constexpr u32 kHashSeed1 = 0x51A3F7C9;
constexpr u32 kHashSeed2 = 0xB7E15163;
constexpr u32 kHashShift = 7;
constexpr u32 kHashAddend = 0x2D;

// Table cipher; its state starts at the hash's second seed.
constexpr u32 kCipherSeed = kHashSeed2;
constexpr u32 kCipherKeyShiftRight = 13;
constexpr u32 kCipherKeyShiftLeft = 19;
constexpr u32 kCipherKeyAddend = 0x5B2D9E47;
constexpr u32 kCipherStateShift = 7;
constexpr u32 kCipherStateAddend = 0x2D;

// Table keys.
constexpr u32 kHashTableKey = 0x6E1F0A93;
constexpr u32 kBlockTableKey = 0xD42C7B15;

// Strong signature: the expected block after the digest.
constexpr u8 kSignatureFillByte = 0xA7;
constexpr u8 kSignatureFinalByte = 0x2E;
constexpr char kSignatureMagic[4] = {'N', 'G', 'I', 'S'};

// Magic numbers, as the first four bytes of the structure.
constexpr u8 kHeaderMagic[4] = {'V', 'R', 'K', 0x1A};
constexpr u8 kUserDataMagic[4] = {'V', 'R', 'K', 0x1B};

constexpr u32 kUserDataHeaderSize = 12;
constexpr u32 kHeaderSizeV0 = 32;
constexpr u32 kHeaderSizeV1 = 44;
constexpr u32 kHashEntrySize = 16;
constexpr u32 kBlockEntrySize = 16;
constexpr u32 kExtendedEntrySize = 2;

// Sector size = kBaseSectorSize << shift; this system writes shift 3 (4096 bytes).
constexpr u32 kBaseSectorSize = 512;
constexpr u16 kDefaultSectorShift = 3;
// A larger shift would make sectors of more than 32 MiB, which no reader can buffer.
constexpr u16 kMaxSectorShift = 16;

// Hash entry block indexes with a meaning of their own.
constexpr u32 kHashEntryFree = 0xFFFFFFFF;
constexpr u32 kHashEntryDeleted = 0xFFFFFFFE;

// The reader looks for a header every kHeaderGrid bytes, in windows of kSearchWindow.
constexpr u32 kHeaderGrid = 512;
constexpr u32 kSearchWindow = 4096;

// Special files.
constexpr const char* kListfileName = "(listfile)";
constexpr const char* kAttributesName = "(attributes)";
constexpr const char* kSignatureName = "(signature)";

// "(attributes)" layout.
constexpr u32 kAttributesVersion = 100;
constexpr u32 kAttributesCrc = 1;
constexpr u32 kAttributesTime = 2;
constexpr u32 kAttributesMd5 = 4;
constexpr u32 kAttributesHeaderSize = 8;
constexpr u32 kAttributesMaxPerBlock = 512;

}  // namespace Vrk

// Block flags.
constexpr u32 VFILE_BLOCK_IMPLODED = 0x00000100;
constexpr u32 VFILE_BLOCK_COMPRESSED = 0x00000200;
constexpr u32 VFILE_BLOCK_ENCRYPTED = 0x00010000;
constexpr u32 VFILE_BLOCK_KEY_ADJUSTED = 0x00020000;
constexpr u32 VFILE_BLOCK_SINGLE_UNIT = 0x01000000;
constexpr u32 VFILE_BLOCK_DELETE_MARKER = 0x02000000;
constexpr u32 VFILE_BLOCK_SECTOR_CHECKSUMS = 0x04000000;
constexpr u32 VFILE_BLOCK_EXISTS = 0x80000000;

namespace Vrk {
// Any of these bits means the file goes through the sector reader.
constexpr u32 kBlockNeedsSectorReader = 0xFFF00;
// Of these, a compressed file carries exactly one of VFILE_BLOCK_IMPLODED or COMPRESSED.
constexpr u32 kBlockCompressionMask = 0xFF00;
// Any of these bits counts as enciphered.
constexpr u32 kBlockCipherMask = 0xF0000;
}  // namespace Vrk
