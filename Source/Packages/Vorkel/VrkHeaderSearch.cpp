#include "Packages/Vorkel/VrkHeaderSearch.h"

#include <algorithm>

namespace Vrk {
namespace {

// Above this, a table's byte count no longer fits the 32-bit reads that load it.
constexpr u32 kMaxTableEntries = 0xFFFFFFFFu / kHashEntrySize;

bool SizeFitsVersion(const VRKHeader& h) {
  if (h.formatVersion == 0) return h.headerSize == kHeaderSizeV0;
  if (h.formatVersion == 1) return h.headerSize == kHeaderSizeV1;
  return h.headerSize >= kHeaderSizeV1;
}

// The table [position, position + length) relative to archiveStart must lie in the unit.
bool TableInUnit(u64 position, u64 length, u64 archiveStart, u64 unitSize) {
  const u64 room = unitSize - archiveStart;  // callers guarantee archiveStart <= unitSize
  return position <= room && length <= room - position;
}

}  // namespace

bool AcceptHeader(const VRKHeader& h, u64 archiveStart, u64 unitSize, u64* archiveEnd) {
  if (!SizeFitsVersion(h) || h.sectorShift > kMaxSectorShift) return false;
  if (h.hashTableSize > kMaxTableEntries || h.blockTableSize > kMaxTableEntries) return false;
  if (archiveStart > unitSize) return false;

  const u64 hashPosition = h.HashTablePosition();
  const u64 blockPosition = h.BlockTablePosition();
  const u64 hashLength = u64{h.hashTableSize} * kHashEntrySize;
  const u64 blockLength = u64{h.blockTableSize} * kBlockEntrySize;
  if (!TableInUnit(hashPosition, hashLength, archiveStart, unitSize)) return false;
  if (!TableInUnit(blockPosition, blockLength, archiveStart, unitSize)) return false;
  u64 tablesEnd = std::max(hashPosition + hashLength, blockPosition + blockLength);
  if (h.extBlockTablePos != 0) {
    const u64 extLength = u64{h.blockTableSize} * kExtendedEntrySize;
    if (!TableInUnit(h.extBlockTablePos, extLength, archiveStart, unitSize)) return false;
    tablesEnd = std::max(tablesEnd, h.extBlockTablePos + extLength);
  }
  // Every table lies inside the unit, so the end needs no further cap.
  const u64 end = archiveStart + tablesEnd;
  // The positions are compared as stored, relative to the start.
  if (hashPosition >= end || blockPosition >= end) return false;
  *archiveEnd = end;
  return true;
}

SearchResult LocateHeader(IOUnit* unit, u64 start, bool headerAtStartOnly, LocatedArchive* out) {
  *out = LocatedArchive{};
  u64 unitSize = 0;
  if (unit == nullptr || !unit->GetSize(&unitSize)) return SearchResult::kSizeFailed;

  u8 window[kSearchWindow];
  u64 windowStart = 0;
  u32 windowLength = 0;
  u64 candidate = start;
  u32 userDataHeaders = 0;
  for (;;) {
    if (windowLength == 0 || candidate < windowStart || candidate - windowStart > windowLength - kHeaderSizeV1) {
      // Checked before the read: a unit refuses a read at its end rather than deliver nothing.
      if (candidate + kHeaderSizeV1 >= unitSize) return SearchResult::kNotArchive;
      u32 got = 0;
      if (!unit->Read(window, candidate, kSearchWindow, &got)) return SearchResult::kReadFailed;
      windowStart = candidate;
      windowLength = got;
      if (got < kHeaderSizeV1) return SearchResult::kNotArchive;
    }
    const u8* bytes = window + (candidate - windowStart);

    if (IsUserDataMagic(bytes)) {
      const VRKUserDataHeader userData = DecodeUserDataHeader(bytes);
      // A header that does not lead strictly forward would have the search go round
      // in circles; a long chain of them is damage too.
      if (++userDataHeaders > kMaxUserDataHeaders || userData.headerOffset == 0 ||
          candidate + userData.headerOffset < candidate) {
        return SearchResult::kNotArchive;
      }
      out->userDataPosition = candidate + kUserDataHeaderSize;
      out->userDataSize = userData.userDataSize;
      candidate += userData.headerOffset;
      continue;
    }

    if (IsHeaderMagic(bytes)) {
      const VRKHeader header = DecodeHeader(bytes);
      u64 archiveEnd = 0;
      if (AcceptHeader(header, candidate, unitSize, &archiveEnd)) {
        out->header = header;
        out->archiveStart = candidate;
        out->archiveEnd = archiveEnd;
        return SearchResult::kFound;
      }
    }

    if (headerAtStartOnly) return SearchResult::kNotArchive;
    candidate += kHeaderGrid;
  }
}

}  // namespace Vrk
