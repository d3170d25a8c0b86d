// Builds small archives of raw (unencoded) files for the listing and copy tests: the
// files' bytes after the header, then the hash and block tables.
#pragma once

#include <string>
#include <vector>

#include "Packages/Vorkel/VrkConstants.h"
#include "Packages/Vorkel/VrkTestImage.h"

namespace VrkTest {

struct RawFile {
  std::string name;
  std::string content;
  u32 flags = VFILE_BLOCK_EXISTS;
};

// listed: the names written into "(listfile)" (which is added as the last file).
// hashSize 0 takes the smallest power of two of at least twice the files; another
// count, which need not be a power of two, is taken as it is.
inline std::vector<u8> RawArchive(std::vector<RawFile> files, const std::vector<std::string>& listed,
                                  u32 hashSize = 0) {
  std::string listfile;
  for (const std::string& name : listed) listfile += name + "\r\n";
  files.push_back({Vrk::kListfileName, listfile});

  if (hashSize == 0) {
    hashSize = 4;
    while (hashSize < 2 * files.size()) hashSize *= 2;
  }
  std::vector<u8> image(Vrk::kHeaderSizeV1);
  std::vector<VRKBlockEntry> blocks;
  for (const RawFile& file : files) {
    const u32 size = static_cast<u32>(file.content.size());
    blocks.push_back({static_cast<u32>(image.size()), size, size, file.flags});
    image.insert(image.end(), file.content.begin(), file.content.end());
  }

  VRKHeader h = V1Header();
  h.hashTablePos = static_cast<u32>(image.size());
  h.hashTableSize = hashSize;
  h.blockTablePos = h.hashTablePos + hashSize * Vrk::kHashEntrySize;
  h.blockTableSize = static_cast<u32>(files.size());
  h.archiveSize = h.blockTablePos + h.blockTableSize * Vrk::kBlockEntrySize;

  std::vector<VRKHashEntry> hash(hashSize, Vrk::FreeHashEntry());
  for (u32 i = 0; i < files.size(); ++i) {
    const char* name = files[i].name.c_str();
    u32 slot = Vrk::HashName(name, Vrk::kHashIndex) & (hashSize - 1);
    while (hash[slot].blockIndex != Vrk::kHashEntryFree) slot = (slot + 1) % hashSize;
    hash[slot] = {Vrk::HashName(name, Vrk::kHashNameA), Vrk::HashName(name, Vrk::kHashNameB), 0, 0, 0, i};
  }
  std::vector<u8> hashBytes(hashSize * Vrk::kHashEntrySize);
  for (u32 i = 0; i < hashSize; ++i) Vrk::EncodeHashEntry(hash[i], hashBytes.data() + i * Vrk::kHashEntrySize);
  Vrk::EncryptBlock(hashBytes.data(), static_cast<u32>(hashBytes.size()), Vrk::kHashTableKey);
  std::vector<u8> blockBytes(blocks.size() * Vrk::kBlockEntrySize);
  for (u32 i = 0; i < blocks.size(); ++i) Vrk::EncodeBlockEntry(blocks[i], blockBytes.data() + i * Vrk::kBlockEntrySize);
  Vrk::EncryptBlock(blockBytes.data(), static_cast<u32>(blockBytes.size()), Vrk::kBlockTableKey);

  PutHeader(image, 0, h);
  Put(image, h.hashTablePos, hashBytes.data(), hashBytes.size());
  Put(image, h.blockTablePos, blockBytes.data(), blockBytes.size());
  return image;
}

}  // namespace VrkTest
