// The Finder information of a file: 32 bytes in the classic layout, the file type in
// bytes 0-3, the creator in bytes 4-7 and the Finder flags in bytes 8-9, each big-endian.
// Paths are taken as the file layer takes them ('/' or '\', the resource-fork form, a
// spelling that differs only in case). Every failure stores the system's error number in
// *status.
#pragma once

#include <string>

#include "System/Types.h"

namespace File {

constexpr u32 kFinderInfoSize = 32;
constexpr u32 kFinderTypeOffset = 0;
constexpr u32 kFinderCreatorOffset = 4;
constexpr u32 kFinderFlagsOffset = 8;

// The file that path names, as the system spells it: false when the path is too long or
// names nothing.
bool LocateFinderInfoFile(const char* path, std::string* located, i32* status);
// A file that has no Finder information, or lies on a file system that cannot keep it,
// reads as 32 zero bytes.
bool GetFinderInfo(const char* path, u8 info[kFinderInfoSize], i32* status);
// On a file system that cannot keep it the information is dropped and the call succeeds.
bool SetFinderInfo(const char* path, const u8 info[kFinderInfoSize], i32* status);

// The big-endian fields of the information.
inline u32 GetFinderInfoWord(const u8* info, u32 offset) {
  return (static_cast<u32>(info[offset]) << 24) | (static_cast<u32>(info[offset + 1]) << 16) |
         (static_cast<u32>(info[offset + 2]) << 8) | static_cast<u32>(info[offset + 3]);
}
inline void SetFinderInfoWord(u8* info, u32 offset, u32 value) {
  info[offset] = static_cast<u8>(value >> 24);
  info[offset + 1] = static_cast<u8>(value >> 16);
  info[offset + 2] = static_cast<u8>(value >> 8);
  info[offset + 3] = static_cast<u8>(value);
}
inline u16 GetFinderInfoHalf(const u8* info, u32 offset) {
  return static_cast<u16>((info[offset] << 8) | info[offset + 1]);
}
inline void SetFinderInfoHalf(u8* info, u32 offset, u16 value) {
  info[offset] = static_cast<u8>(value >> 8);
  info[offset + 1] = static_cast<u8>(value);
}

}  // namespace File
