// The archive's on-disk structures. They are decoded field by field from little-endian
// bytes, so nothing depends on the host's byte order or on structure packing.
#pragma once

#include "Packages/Vorkel/VrkConstants.h"
#include "System/Types.h"

namespace Vrk {

inline u16 LoadU16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
inline u32 LoadU32(const u8* p) {
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
         (static_cast<u32>(p[3]) << 24);
}
inline u64 LoadU64(const u8* p) { return static_cast<u64>(LoadU32(p)) | (static_cast<u64>(LoadU32(p + 4)) << 32); }
inline void StoreU16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
inline void StoreU32(u8* p, u32 v) {
  for (u32 i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
inline void StoreU64(u8* p, u64 v) {
  StoreU32(p, static_cast<u32>(v));
  StoreU32(p + 4, static_cast<u32>(v >> 32));
}

}  // namespace Vrk

struct VRKUserDataHeader {
  u32 userDataSize;
  u32 headerOffset;  // from this header's position to the archive header
};

// The version-1 layout; a version-0 header leaves the last three fields 0.
struct VRKHeader {
  u32 headerSize;
  u32 archiveSize;
  u16 formatVersion;
  u16 sectorShift;
  u32 hashTablePos;
  u32 blockTablePos;
  u32 hashTableSize;   // entries, N
  u32 blockTableSize;  // entries, M
  u64 extBlockTablePos;
  u16 hashTablePosHi;
  u16 blockTablePosHi;

  u64 HashTablePosition() const { return hashTablePos | (static_cast<u64>(hashTablePosHi) << 32); }
  u64 BlockTablePosition() const { return blockTablePos | (static_cast<u64>(blockTablePosHi) << 32); }
};

struct VRKHashEntry {
  u32 nameA;
  u32 nameB;
  u16 locale;
  u8 platform;
  u8 reserved;
  u32 blockIndex;
};

struct VRKBlockEntry {
  u32 dataPos;
  u32 storedSize;
  u32 fileSize;
  u32 flags;
};

namespace Vrk {

bool IsHeaderMagic(const u8* p);
bool IsUserDataMagic(const u8* p);

// bytes holds at least kUserDataHeaderSize bytes, magic included.
VRKUserDataHeader DecodeUserDataHeader(const u8* bytes);
void EncodeUserDataHeader(const VRKUserDataHeader& header, u8 out[kUserDataHeaderSize]);

// bytes holds at least kHeaderSizeV1 bytes; a version-0 header's extended fields come out 0.
VRKHeader DecodeHeader(const u8* bytes);
// Writes kHeaderSizeV1 bytes, magic included.
void EncodeHeader(const VRKHeader& header, u8 out[kHeaderSizeV1]);

VRKHashEntry DecodeHashEntry(const u8* bytes);
void EncodeHashEntry(const VRKHashEntry& entry, u8* out);
VRKBlockEntry DecodeBlockEntry(const u8* bytes);
void EncodeBlockEntry(const VRKBlockEntry& entry, u8* out);

// A hash entry as a freshly built table holds it: every byte 0xFF.
inline VRKHashEntry FreeHashEntry() { return {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, kHashEntryFree}; }

}  // namespace Vrk
