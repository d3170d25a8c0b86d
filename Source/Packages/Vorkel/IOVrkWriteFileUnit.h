// The write-only file object that VFileCreateFile hands out. It keeps the file's record
// up to date from the units below it (checksums, stored size), and when it is released
// before the whole file was written, it takes the file's entry and record out of the
// archive again, so that the archive never names bytes that are not there.
#pragma once

#include "Packages/IOUnit/IOAlignUnit.h"
#include "Packages/Vorkel/IOSectorWriteUnit.h"
#include "Packages/Vorkel/IOVrkUnit.h"

class IOVrkWriteFileUnit : public IOVrkFileUnit {
 public:
  // storedAtOnce: the record's stored size was set at creation (a file stored raw);
  // otherwise the sector writer reports it after the last sector.
  IOVrkWriteFileUnit(u8 owned, IOUnit* inner, Archive* archive, const char* name, u32 blockIndex, u32 fileSize,
                     bool storedAtOnce);

  // Takes over the inner unit's and the archive's references.
  static IOVrkWriteFileUnit* Create(IOUnitContainer* container, Archive* archive, const char* name, u32 blockIndex,
                                    u32 fileSize, bool storedAtOnce, IOUnit* inner);

  bool Write(const void* buffer, u64 offset, u32 count) override;

  // The units of a compressed chain whose work the release must finish or stop.
  void SetPendingUnits(IOAlignUnit* cache, IOSectorWriteUnit* encoder);

  // Callbacks of the units below; owner is the file object.
  static void SetCompressedSize(void* owner, u32 storedSize);
  static bool StoreCRC(void* owner, u64 crc);
  static bool StoreMD5(void* owner, u64 digestAddress);

 protected:
  // Fails, after removing the file from its archive, when the file was not written whole.
  bool Close() override;

 private:
  bool WrittenWhole();
  void RemoveFromArchive();

  u32 fileSize_;
  bool storedAtOnce_;
  bool stored_ = false;
  u64 written_ = 0;  // how far the file has been written without a gap
  IOAlignUnit* cache_ = nullptr;
  IOSectorWriteUnit* encoder_ = nullptr;
};
