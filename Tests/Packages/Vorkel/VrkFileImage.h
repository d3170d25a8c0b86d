// Builds whole archive images with stored files for the reader's tests: raw, single-unit
// and sectored files, compressed, checksummed or enciphered, with "(listfile)" and
// "(attributes)", laid out as the format says. Every detail a hostile archive could
// change is reachable through the returned positions and the per-file options.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Packages/Vorkel/VrkCrypt.h"
#include "Packages/Vorkel/VrkLayout.h"
#include "Packages/compression/Compression.h"
#include "Packages/crypto/Hash.h"
#include "Packages/Vorkel/VrkTestImage.h"

namespace VrkTest {

struct FileSpec {
  FileSpec() = default;
  FileSpec(std::string n, std::vector<u8> c, u32 f = 0, bool sums = false, std::vector<u32> raw = {})
      : name(std::move(n)), content(std::move(c)), flags(f), checksums(sums), rawSectors(std::move(raw)) {}

  std::string name;
  std::vector<u8> content;
  // Block flags without VFILE_BLOCK_EXISTS, which is always added.
  u32 flags = 0;
  // Sectored files: write a checksum table (stored raw).
  bool checksums = false;
  // Sectors (by index) kept raw whatever the coder would give.
  std::vector<u32> rawSectors;
  // The CRC-32 in "(attributes)": computed from the content unless set.
  bool crcGiven = false;
  u32 crc = 0;
  // A hash entry for the name whose block index is this instead of the file's block.
  bool blockIndexGiven = false;
  u32 blockIndex = 0;
};

struct BuiltFile {
  u64 dataPosition;  // relative to the archive start
  u32 storedSize;
  u32 sectorCount;
  std::vector<u32> offsets;  // sectored: the offset table as written (plain)
};

struct BuiltImage {
  std::vector<u8> bytes;
  std::vector<BuiltFile> files;  // in spec order
};

inline std::vector<u8> TextBytes(const std::string& text) { return std::vector<u8>(text.begin(), text.end()); }

// Bytes that zlib shrinks to roughly three quarters, so that sectors stay compressed
// but a long run does not fit a small window.
inline std::vector<u8> HalfRandom(u32 size, u32 seed) {
  std::vector<u8> bytes(size);
  u32 x = seed * 2654435761u + 1;
  for (u32 i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<u8>((x & 0x3F) + ((i / 64) % 4) * 16);
  }
  return bytes;
}

inline std::vector<u8> StoreFile(const FileSpec& spec, u32 sectorSize, u64 dataPosition, BuiltFile* built) {
  const u32 size = static_cast<u32>(spec.content.size());
  const u32 flags = spec.flags | VFILE_BLOCK_EXISTS;
  const bool raw = (flags & Vrk::kBlockNeedsSectorReader) == 0;
  built->dataPosition = dataPosition;
  built->sectorCount = 0;
  if (raw || size == 0) {
    built->storedSize = raw ? size : 0;
    return raw ? spec.content : std::vector<u8>{};
  }
  const bool cipher = (flags & Vrk::kBlockCipherMask) != 0;
  const u32 key = cipher ? Vrk::FileKey(spec.name.c_str(), flags, dataPosition, size) : 0;
  const VFileCompressionEntry zlib = {CompressionMethod::kZlib, 0};
  const bool compress = (flags & VFILE_BLOCK_COMPRESSED) != 0;

  auto code = [&](const u8* data, u32 length, u32 index, bool keepRaw) {
    std::vector<u8> out(length);
    u32 outLength = length;
    u8 needs = 0;
    if (compress && !keepRaw) {
      Compression::Compress(out.data(), &outLength, &needs, data, length, 1, &zlib);
    } else {
      std::memcpy(out.data(), data, length);
    }
    out.resize(outLength);
    (void)index;
    return out;
  };

  if (flags & VFILE_BLOCK_SINGLE_UNIT) {
    std::vector<u8> unit = code(spec.content.data(), size, 0, false);
    if (cipher) Vrk::EncryptBlock(unit.data(), static_cast<u32>(unit.size()), key);
    built->storedSize = static_cast<u32>(unit.size());
    built->sectorCount = 1;
    return unit;
  }

  const u32 count = (size + sectorSize - 1) / sectorSize;
  std::vector<std::vector<u8>> sectors;
  std::vector<u32> sums;
  for (u32 i = 0; i < count; ++i) {
    const u32 length = i + 1 == count ? size - i * sectorSize : sectorSize;
    bool keepRaw = false;
    for (u32 r : spec.rawSectors) keepRaw |= r == i;
    sectors.push_back(code(spec.content.data() + i * sectorSize, length, i, keepRaw));
    u32 sum = ChecksumAdler32(sectors.back().data(), static_cast<u32>(sectors.back().size()), 0);
    sums.push_back(sum == 0 ? 0xFFFFFFFF : sum);
  }
  std::vector<u32> offsets(count + 2);
  offsets[0] = (count + 2) * 4;
  for (u32 i = 0; i < count; ++i) offsets[i + 1] = offsets[i] + static_cast<u32>(sectors[i].size());
  offsets[count + 1] = offsets[count] + (spec.checksums ? count * 4 : 0);
  built->offsets = offsets;

  std::vector<u8> stored(offsets[count + 1]);
  for (u32 i = 0; i < count + 2; ++i) Vrk::StoreU32(stored.data() + 4 * i, offsets[i]);
  if (cipher) Vrk::EncryptBlock(stored.data(), (count + 2) * 4, key - 1);
  for (u32 i = 0; i < count; ++i) {
    if (cipher) Vrk::EncryptBlock(sectors[i].data(), static_cast<u32>(sectors[i].size()), key + i);
    std::memcpy(stored.data() + offsets[i], sectors[i].data(), sectors[i].size());
  }
  if (spec.checksums) {
    for (u32 i = 0; i < count; ++i) Vrk::StoreU32(stored.data() + offsets[count] + 4 * i, sums[i]);
  }
  built->storedSize = static_cast<u32>(stored.size());
  built->sectorCount = count;
  return stored;
}

struct ImageOptions {
  u32 sectorShift = 3;
  u32 hashSize = 64;
  bool listfile = true;
  bool attributes = true;
};

// The archive at position 0: header, file data, then the hash and block tables.
inline BuiltImage BuildImage(const std::vector<FileSpec>& input, const ImageOptions& options = {}) {
  std::vector<FileSpec> specs = input;
  if (options.listfile) {
    std::string text;
    for (const FileSpec& spec : input) {
      if ((spec.flags & VFILE_BLOCK_DELETE_MARKER) == 0) text += spec.name + "\r\n";
    }
    specs.push_back({"(listfile)", TextBytes(text)});
  }
  const u32 blocks = static_cast<u32>(specs.size()) + (options.attributes ? 1 : 0);
  const u32 sectorSize = 512u << options.sectorShift;

  BuiltImage image;
  std::vector<u8>& bytes = image.bytes;
  bytes.resize(Vrk::kHeaderSizeV1);
  std::vector<VRKBlockEntry> blockEntries;
  for (const FileSpec& spec : specs) {
    BuiltFile built;
    std::vector<u8> stored = StoreFile(spec, sectorSize, bytes.size(), &built);
    blockEntries.push_back({static_cast<u32>(built.dataPosition), built.storedSize,
                            static_cast<u32>(spec.content.size()), spec.flags | VFILE_BLOCK_EXISTS});
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    image.files.push_back(built);
  }
  if (options.attributes) {
    std::vector<u8> attributes(8 + blocks * 4);
    Vrk::StoreU32(attributes.data(), Vrk::kAttributesVersion);
    Vrk::StoreU32(attributes.data() + 4, Vrk::kAttributesCrc);
    for (u32 i = 0; i < specs.size(); ++i) {
      const FileSpec& spec = specs[i];
      const u32 crc = spec.crcGiven ? spec.crc
                                    : ChecksumCRC32(spec.content.data(), static_cast<u32>(spec.content.size()), 0);
      Vrk::StoreU32(attributes.data() + 8 + 4 * i, crc);
    }
    blockEntries.push_back({static_cast<u32>(bytes.size()), static_cast<u32>(attributes.size()),
                            static_cast<u32>(attributes.size()), VFILE_BLOCK_EXISTS});
    bytes.insert(bytes.end(), attributes.begin(), attributes.end());
    specs.push_back({"(attributes)", attributes});
  }

  VRKHeader h = V1Header();
  h.sectorShift = static_cast<u16>(options.sectorShift);
  h.hashTablePos = static_cast<u32>(bytes.size());
  h.hashTableSize = options.hashSize;
  h.blockTablePos = h.hashTablePos + options.hashSize * 16;
  h.blockTableSize = blocks;
  std::vector<VRKHashEntry> hash(options.hashSize, Vrk::FreeHashEntry());
  for (u32 i = 0; i < specs.size(); ++i) {
    const char* name = specs[i].name.c_str();
    u32 slot = Vrk::HashName(name, Vrk::kHashIndex) & (options.hashSize - 1);
    while (hash[slot].blockIndex != Vrk::kHashEntryFree) slot = (slot + 1) & (options.hashSize - 1);
    const u32 block = specs[i].blockIndexGiven ? specs[i].blockIndex : i;
    hash[slot] = {Vrk::HashName(name, Vrk::kHashNameA), Vrk::HashName(name, Vrk::kHashNameB), 0, 0, 0, block};
  }
  std::vector<u8> hashBytes(options.hashSize * 16);
  for (u32 i = 0; i < options.hashSize; ++i) Vrk::EncodeHashEntry(hash[i], hashBytes.data() + i * 16);
  Vrk::EncryptBlock(hashBytes.data(), static_cast<u32>(hashBytes.size()), Vrk::kHashTableKey);
  std::vector<u8> blockBytes(blocks * 16);
  for (u32 i = 0; i < blocks; ++i) Vrk::EncodeBlockEntry(blockEntries[i], blockBytes.data() + i * 16);
  Vrk::EncryptBlock(blockBytes.data(), static_cast<u32>(blockBytes.size()), Vrk::kBlockTableKey);
  Put(bytes, h.hashTablePos, hashBytes.data(), hashBytes.size());
  Put(bytes, h.blockTablePos, blockBytes.data(), blockBytes.size());
  PutHeader(bytes, 0, h);
  return image;
}

// Rewrites a sectored, unenciphered file's offset table entry in place.
inline void PatchOffset(BuiltImage* image, u32 file, u32 entry, u32 value) {
  Vrk::StoreU32(image->bytes.data() + image->files[file].dataPosition + 4 * entry, value);
}

}  // namespace VrkTest
