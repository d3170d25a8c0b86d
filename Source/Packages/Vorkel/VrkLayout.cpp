/*
 * Turns the archive's headers and table entries into structs and back, one field at a time at
 * fixed byte offsets. The caller must check a header's magic before decoding it, because the
 * header decoders skip those four bytes, while the header encoders write them. Each encoder uses
 * the same offsets as its decoder, so the two must change together.
 */
#include "Packages/Vorkel/VrkLayout.h"

#include <cstring>

namespace Vrk {

bool IsHeaderMagic(const u8* p) { return std::memcmp(p, kHeaderMagic, 4) == 0; }
bool IsUserDataMagic(const u8* p) { return std::memcmp(p, kUserDataMagic, 4) == 0; }

VRKUserDataHeader DecodeUserDataHeader(const u8* bytes) { return {LoadU32(bytes + 4), LoadU32(bytes + 8)}; }

void EncodeUserDataHeader(const VRKUserDataHeader& header, u8 out[kUserDataHeaderSize]) {
  std::memcpy(out, kUserDataMagic, 4);
  StoreU32(out + 4, header.userDataSize);
  StoreU32(out + 8, header.headerOffset);
}

VRKHeader DecodeHeader(const u8* bytes) {
  VRKHeader h{};
  h.headerSize = LoadU32(bytes + 4);
  h.archiveSize = LoadU32(bytes + 8);
  h.formatVersion = LoadU16(bytes + 12);
  h.sectorShift = LoadU16(bytes + 14);
  h.hashTablePos = LoadU32(bytes + 16);
  h.blockTablePos = LoadU32(bytes + 20);
  h.hashTableSize = LoadU32(bytes + 24);
  h.blockTableSize = LoadU32(bytes + 28);
  // For version 0 the bytes from 32 on are not header fields, so the zeros that h began with stay.
  if (h.formatVersion != 0) {
    h.extBlockTablePos = LoadU64(bytes + 32);
    h.hashTablePosHi = LoadU16(bytes + 40);
    h.blockTablePosHi = LoadU16(bytes + 42);
  }
  return h;
}

void EncodeHeader(const VRKHeader& h, u8 out[kHeaderSizeV1]) {
  std::memcpy(out, kHeaderMagic, 4);
  StoreU32(out + 4, h.headerSize);
  StoreU32(out + 8, h.archiveSize);
  StoreU16(out + 12, h.formatVersion);
  StoreU16(out + 14, h.sectorShift);
  StoreU32(out + 16, h.hashTablePos);
  StoreU32(out + 20, h.blockTablePos);
  StoreU32(out + 24, h.hashTableSize);
  StoreU32(out + 28, h.blockTableSize);
  // These last 12 bytes are written for version 0 too, so out needs its full 44 bytes whatever the
  // version.
  StoreU64(out + 32, h.extBlockTablePos);
  StoreU16(out + 40, h.hashTablePosHi);
  StoreU16(out + 42, h.blockTablePosHi);
}

VRKHashEntry DecodeHashEntry(const u8* b) {
  // The values follow the order of the struct's fields; swapping two fields of one type there
  // would swap their values here unnoticed.
  return {LoadU32(b), LoadU32(b + 4), LoadU16(b + 8), b[10], b[11], LoadU32(b + 12)};
}

void EncodeHashEntry(const VRKHashEntry& e, u8* out) {
  StoreU32(out, e.nameA);
  StoreU32(out + 4, e.nameB);
  StoreU16(out + 8, e.locale);
  out[10] = e.platform;
  out[11] = e.reserved;
  StoreU32(out + 12, e.blockIndex);
}

VRKBlockEntry DecodeBlockEntry(const u8* b) { return {LoadU32(b), LoadU32(b + 4), LoadU32(b + 8), LoadU32(b + 12)}; }

void EncodeBlockEntry(const VRKBlockEntry& e, u8* out) {
  StoreU32(out, e.dataPos);
  StoreU32(out + 4, e.storedSize);
  StoreU32(out + 8, e.fileSize);
  StoreU32(out + 12, e.flags);
}

}  // namespace Vrk
