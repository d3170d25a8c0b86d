// Finding the archive header in a unit, and judging whether a header can be trusted.
#pragma once

#include "Packages/IOUnit/IOUnit.h"
#include "Packages/Vorkel/VrkLayout.h"

namespace Vrk {

struct LocatedArchive {
  VRKHeader header;  // version-0 fields completed with zeros
  u64 archiveStart;  // absolute, in the unit
  u64 archiveEnd;    // absolute, in the unit
  u64 userDataPosition;
  u32 userDataSize;
};

enum class SearchResult {
  kFound,
  kNotArchive,
  kSizeFailed,  // the unit's size could not be read
  kReadFailed,  // a window read failed
};

// A chain of user data headers longer than this is taken for damage, not for an archive.
constexpr u32 kMaxUserDataHeaders = 4;

// Searches from start, on the 512-byte grid unless headerAtStartOnly.
SearchResult LocateHeader(IOUnit* unit, u64 start, bool headerAtStartOnly, LocatedArchive* out);

// Whether a header read at archiveStart describes tables that lie inside a unit of
// unitSize bytes; gives the archive end (absolute) when it does.
bool AcceptHeader(const VRKHeader& header, u64 archiveStart, u64 unitSize, u64* archiveEnd);

}  // namespace Vrk
