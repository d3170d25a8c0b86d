// The file objects behind file handles: the top unit of a file's chain, which knows the
// file's archive, name and record. A file handle is closed with IOUnit::Release.
#pragma once

#include "Packages/IOUnit/IOUnit.h"
#include "Packages/Vorkel/Archive.h"
#include "System/Memory/Buffers.h"

constexpr u32 kIOVrkUnitType = IOUnitTypeCode("vrk ");

class IOVrkUnitInterface : public TypedIOUnit<kIOVrkUnitType> {
 public:
  // The unit behind a handle when it is one of the library's file objects, else null.
  static IOVrkUnitInterface* FromHandle(VFileFileHandle file);

  virtual Archive* GetArchive() = 0;
  virtual const char* GetName() = 0;
  virtual const char* GetPath() = 0;
  // 0xFFFFFFFF when it cannot be told.
  virtual u32 GetFileCompressedSize() = 0;
  virtual IOUnit* GetOwnerIOUnit() = 0;
  virtual u64 GetFileOffset() = 0;
  virtual u64 GetFileTime() = 0;
  virtual u32 GetFileCRC() = 0;
  virtual void GetFileMD5(u8 digest[16]) = 0;
  virtual u8 GetFileRecordFlag() = 0;
  virtual u32 GetFileFlags() = 0;
  virtual bool MarkDeleteMarker() = 0;
  virtual bool IsEncrypted() = 0;

 protected:
  IOVrkUnitInterface(u8 owned, IOUnit* inner) : TypedIOUnit(owned, inner) {}
};

// The read position of VFileReadFile is the base unit's append position, which
// IOUnit::Append advances when the file is written.
class IOVrkUnitBase : public IOVrkUnitInterface {
 public:
  Archive* GetArchive() override { return archive_; }
  const char* GetName() override { return name_.Data(); }

  u32 Position() const { return AppendPosition(); }
  void SetPosition(u32 position) { SetAppendPosition(position); }

 protected:
  // Takes over one archive reference (archive may be null for a disk file).
  IOVrkUnitBase(u8 owned, IOUnit* inner, Archive* archive, const char* name);
  // Gives the archive reference back; false when that ran a close hook that failed.
  bool Close() override;

  Archive* archive_;
  StackBuffer<char, VFILE_MAX_PATH> name_;
};

// A file stored in a packed archive; its record is read under the archive's mutex.
class IOVrkFileUnit : public IOVrkUnitBase {
 public:
  enum class Access { kReadOnly, kWriteOnly };

  IOVrkFileUnit(u8 owned, IOUnit* inner, Archive* archive, const char* name, u32 blockIndex, Access access)
      : IOVrkUnitBase(owned, inner, archive, name), blockIndex_(blockIndex), access_(access) {}

  // Takes over the inner unit's and the archive's references.
  static IOVrkFileUnit* Create(IOUnitContainer* container, Archive* archive, const char* name, u32 blockIndex,
                               Access access, IOUnit* inner);

  bool Read(void* buffer, u64 offset, u32 count, u32* bytesRead) override;
  bool Write(const void* buffer, u64 offset, u32 count) override;
  bool GetSize(u64* size) override;
  bool SetSize(u64 size) override;

  const char* GetPath() override { return GetName(); }
  u32 GetFileCompressedSize() override;
  IOUnit* GetOwnerIOUnit() override { return archive_->unit; }
  u64 GetFileOffset() override;
  u64 GetFileTime() override;
  u32 GetFileCRC() override;
  void GetFileMD5(u8 digest[16]) override;
  u8 GetFileRecordFlag() override;
  u32 GetFileFlags() override;
  bool MarkDeleteMarker() override;
  bool IsEncrypted() override;

  u32 BlockIndex() const { return blockIndex_; }

  // Makes this file's record describe the source's encoded content: its file size,
  // CRC-32, MD5, time, block flags and flag byte; the data position and stored size stay.
  bool CopyRecordMetadata(IOVrkUnitInterface* source);

  // The callback of the chain's CRC-32 unit, with the file object as its argument: the
  // whole content must give the record's CRC-32. A mismatch fails the read that
  // completed the file and every read after it, so that no retry can pass it.
  static bool CheckContentCrc(void* file, u64 crc);
  void ExpectContentCrc(u32 crc) { expectedCrc_ = crc; }

 private:
  // A copy of the record; false when the tables no longer hold the block.
  bool Record(ArchiveFileRecord* out);

  u32 blockIndex_;
  Access access_;
  u32 expectedCrc_ = 0;
  bool contentDamaged_ = false;
};

// A disk file, found on disk or in a folder archive; inner is its file unit.
class IOVrkLooseFileUnit : public IOVrkUnitBase {
 public:
  IOVrkLooseFileUnit(u8 owned, IOUnit* inner, Archive* archive, const char* name, const char* diskPath);

  static IOVrkLooseFileUnit* Create(IOUnitContainer* container, Archive* archive, const char* name,
                                    const char* diskPath, IOUnit* inner);

  const char* GetPath() override { return diskPath_.Data(); }
  u32 GetFileCompressedSize() override;
  IOUnit* GetOwnerIOUnit() override { return inner_; }
  u64 GetFileOffset() override { return 0; }
  u64 GetFileTime() override { return 0; }
  u32 GetFileCRC() override { return 0; }
  void GetFileMD5(u8 digest[16]) override;
  u8 GetFileRecordFlag() override { return 0; }
  u32 GetFileFlags() override { return 0; }
  bool MarkDeleteMarker() override { return false; }
  bool IsEncrypted() override { return false; }

 private:
  StackBuffer<char, VFILE_MAX_PATH> diskPath_;
};
