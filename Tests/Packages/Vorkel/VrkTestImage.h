// Builds archive images byte by byte for the tests: a header with its tables, enciphered
// as the format says, anywhere in a byte vector.
#pragma once

#include <cstring>
#include <vector>

#include "Packages/Vorkel/VrkCrypt.h"
#include "Packages/Vorkel/VrkLayout.h"

namespace VrkTest {

inline void Put(std::vector<u8>& image, u64 position, const void* bytes, size_t size) {
  if (image.size() < position + size) image.resize(position + size);
  std::memcpy(image.data() + position, bytes, size);
}

inline VRKHeader V1Header() {
  VRKHeader h{};
  h.headerSize = Vrk::kHeaderSizeV1;
  h.formatVersion = 1;
  h.sectorShift = 3;
  return h;
}

inline void PutHeader(std::vector<u8>& image, u64 position, const VRKHeader& h) {
  u8 bytes[Vrk::kHeaderSizeV1];
  Vrk::EncodeHeader(h, bytes);
  Put(image, position, bytes, sizeof bytes);
}

inline void PutUserDataHeader(std::vector<u8>& image, u64 position, u32 size, u32 offset) {
  u8 bytes[Vrk::kUserDataHeaderSize];
  Vrk::EncodeUserDataHeader({size, offset}, bytes);
  Put(image, position, bytes, sizeof bytes);
}

struct Entry {
  const char* name;
  VRKBlockEntry block;
};

// An archive at start with a hash table of hashSize entries after the header and the
// block table after it; entries go to their home slots (probing forward on collisions).
inline VRKHeader PutArchive(std::vector<u8>& image, u64 start, u32 hashSize, const std::vector<Entry>& entries) {
  VRKHeader h = V1Header();
  h.hashTablePos = Vrk::kHeaderSizeV1;
  h.hashTableSize = hashSize;
  h.blockTablePos = h.hashTablePos + hashSize * 16;
  h.blockTableSize = static_cast<u32>(entries.size());

  std::vector<VRKHashEntry> hash(hashSize, Vrk::FreeHashEntry());
  for (u32 i = 0; i < entries.size(); ++i) {
    u32 slot = Vrk::HashName(entries[i].name, Vrk::kHashIndex) & (hashSize - 1);
    while (hash[slot].blockIndex != Vrk::kHashEntryFree) slot = (slot + 1) & (hashSize - 1);
    hash[slot] = {Vrk::HashName(entries[i].name, Vrk::kHashNameA), Vrk::HashName(entries[i].name, Vrk::kHashNameB), 0, 0,
                  0, i};
  }
  std::vector<u8> hashBytes(hashSize * 16);
  for (u32 i = 0; i < hashSize; ++i) Vrk::EncodeHashEntry(hash[i], hashBytes.data() + i * 16);
  Vrk::EncryptBlock(hashBytes.data(), static_cast<u32>(hashBytes.size()), Vrk::kHashTableKey);
  std::vector<u8> blockBytes(entries.size() * 16);
  for (u32 i = 0; i < entries.size(); ++i) Vrk::EncodeBlockEntry(entries[i].block, blockBytes.data() + i * 16);
  Vrk::EncryptBlock(blockBytes.data(), static_cast<u32>(blockBytes.size()), Vrk::kBlockTableKey);

  PutHeader(image, start, h);
  Put(image, start + h.hashTablePos, hashBytes.data(), hashBytes.size());
  if (!blockBytes.empty()) Put(image, start + h.blockTablePos, blockBytes.data(), blockBytes.size());
  return h;
}

// A small valid archive with one entry, for tests that only need something that opens.
inline VRKHeader PutSmallArchive(std::vector<u8>& image, u64 start) {
  return PutArchive(image, start, 4, {{"a.txt", {44, 3, 3, VFILE_BLOCK_EXISTS}}});
}

}  // namespace VrkTest
