#include <zlib.h>

#include <algorithm>

#include "Packages/crypto/Hash.h"
#include "System/Thread/WorkerPool.h"

// zlib treats a null buffer as a request for its initial value (1 for Adler-32, 0 for
// CRC-32) whatever the seed, which would silently restart a running checksum; an empty
// input must leave the seed as it is.

u32 ChecksumAdler32(const void* data, u32 length, u32 seed) {
  if (length == 0) return seed;
  return static_cast<u32>(adler32(seed, static_cast<const Bytef*>(data), length));
}

u32 ChecksumCRC32(const void* data, u32 length, u32 seed) {
  if (length == 0) return seed;
  return static_cast<u32>(crc32(seed, static_cast<const Bytef*>(data), length));
}

namespace {

// A piece below this size costs more to hand over than it saves.
constexpr u32 kParallelPieceMinimum = 8 * 1024 * 1024;
constexpr u32 kMaxPieces = 4;

// crc holds the piece's seed until its job replaces it with the piece's CRC.
struct CRCPiece {
  const u8* data;
  u32 length;
  u32 crc;
};

u32 RunCRCPiece(void* opaque) {
  auto* piece = static_cast<CRCPiece*>(opaque);
  piece->crc = ChecksumCRC32(piece->data, piece->length, piece->crc);
  return 0;
}

}  // namespace

u32 ChecksumCRC32Parallel(const void* data, u32 length, u32 seed, WorkerPool* pool) {
  const u32 pieceCount = std::min(kMaxPieces, length / kParallelPieceMinimum);
  if (pool == nullptr || pieceCount < 2) return ChecksumCRC32(data, length, seed);

  CRCPiece pieces[kMaxPieces];
  const u8* next = static_cast<const u8*>(data);
  for (u32 p = 0; p < pieceCount; ++p) {
    const u32 share = p + 1 < pieceCount ? length / pieceCount : length - length / pieceCount * p;
    pieces[p] = {next, share, p == 0 ? seed : 0};
    next += share;
  }
  WorkerThread* workers[kMaxPieces - 1] = {};
  const u32 taken = pool->Take(pieceCount - 1, workers);
  bool posted[kMaxPieces] = {};
  for (u32 p = 1; p < pieceCount; ++p) {
    if (p <= taken) posted[p] = workers[p - 1]->Post(RunCRCPiece, &pieces[p]);
  }
  // The pieces of workers that could not be had are the calling thread's.
  for (u32 p = 0; p < pieceCount; ++p) {
    if (!posted[p]) RunCRCPiece(&pieces[p]);
  }
  uLong crc = pieces[0].crc;
  for (u32 p = 1; p < pieceCount; ++p) {
    if (posted[p]) workers[p - 1]->jobDone.Wait();
    crc = crc32_combine(crc, pieces[p].crc, static_cast<z_off_t>(pieces[p].length));
  }
  if (taken > 0) pool->Return(taken, workers);
  return static_cast<u32>(crc);
}
