// The source as a BSDIFF40 difference sees it: each difference byte is added to the source
// byte at the matching old position, and where that position falls outside the source the
// difference byte stands alone. The old position may be anywhere, negative included, so
// only the part of a run that overlaps the source is ever read.
#pragma once

#include <algorithm>
#include <cstring>

#include "System/Memory/Memory.h"
#include "System/Types.h"

// Sixteen bytes added lane by lane, modulo 256: one SSE2 instruction, where a byte loop
// is left unvectorised at the optimisation level of the build.
using ByteLanes = u8 __attribute__((vector_size(16)));

struct BsDiffSource {
  const u8* data;
  u64 size;  // below 4 GiB
};

// Sixteen bytes at a time, for long stretches of unchanged source: memcpy's string-move
// form of a large copy runs at half this speed on some machines.
inline void CopyByLanes(u8* target, const u8* source, u32 count) {
  u32 i = 0;
  for (; count - i >= sizeof(ByteLanes); i += sizeof(ByteLanes)) {
    ByteLanes lanes;
    std::memcpy(&lanes, source + i, sizeof lanes);
    std::memcpy(target + i, &lanes, sizeof lanes);
  }
  if (i < count) Memory::Copy(target + i, source + i, count - i);
}

// Writes count target bytes: the difference bytes (zeros when difference is null) plus the
// source bytes from oldPosition on, wherever those exist.
inline void AddSourceBytes(u8* target, const u8* difference, u32 count, const BsDiffSource& source, i64 oldPosition) {
  const i64 n = count;
  const i64 begin = std::clamp<i64>(-oldPosition, 0, n);
  const i64 end = std::clamp<i64>(static_cast<i64>(source.size) - oldPosition, begin, n);
  const u32 before = static_cast<u32>(begin);
  const u32 inside = static_cast<u32>(end - begin);
  const u32 after = static_cast<u32>(n - end);
  // Formed only when the run meets the source, so that no pointer leaves it.
  const u8* old = inside > 0 ? source.data + (oldPosition + begin) : nullptr;
  if (difference == nullptr) {
    if (before > 0) Memory::Set(target, before, 0);
    if (inside > 0) CopyByLanes(target + before, old, inside);
    if (after > 0) Memory::Set(target + end, after, 0);
    return;
  }
  if (before > 0) Memory::Copy(target, difference, before);
  u8* added = target + before;
  const u8* delta = difference + before;
  u32 i = 0;
  for (; inside - i >= sizeof(ByteLanes); i += sizeof(ByteLanes)) {
    ByteLanes sum;
    ByteLanes oldLanes;
    std::memcpy(&sum, delta + i, sizeof sum);
    std::memcpy(&oldLanes, old + i, sizeof oldLanes);
    sum += oldLanes;
    std::memcpy(added + i, &sum, sizeof sum);
  }
  for (; i < inside; ++i) added[i] = static_cast<u8>(delta[i] + old[i]);
  if (after > 0) Memory::Copy(target + end, difference + end, after);
}
