// The engine's handle on one file opened for reading inside an archive, or in whichever
// open archive holds it first. Failures come back as Results that carry the installer's
// message templates.
#pragma once

#include <string>

#include "Packages/Vorkel/VFile.h"
#include "base/Result.h"
#include "System/Memory/Buffers.h"
#include "System/Types.h"

class VRKFile {
 public:
  VRKFile() = default;
  ~VRKFile() { Close(); }
  VRKFile(const VRKFile&) = delete;
  VRKFile& operator=(const VRKFile&) = delete;

  // archive null: every open archive, in the library's priority order. A file this
  // object held before is released first.
  Result OpenFromArchive(const char* name, VFileArchiveHandle archive);
  Result Open(const char* name) { return OpenFromArchive(name, nullptr); }
  Result Close();
  bool IsOpen() const { return unit_ != nullptr; }

  // Borrowed: this object keeps its reference.
  VFileFileHandle GetUnit() const { return unit_; }

  // The rest need an open file.
  // The name inside the archive.
  const char* GetName() const;
  // The archive as it was asked for: "<any>" when the file was looked up in every open
  // archive.
  std::string GetArchiveName() const;
  // The CRC-32 that the archive records for the file; 0 for a loose file on disk or in a
  // folder archive, and for a file stored without one.
  u32 GetFileCRC() const;
  // Fails for a file of 4 GiB or more, which this interface cannot describe; size is
  // then left alone.
  Result GetFileSize(u32* size) const;
  // Exactly count bytes at offset, or a failure.
  Result Read(u32 offset, u32 count, void* destination) const;

  // A whole file into buffer; on failure the buffer is emptied, or left untouched when
  // the file could not be opened or sized.
  static Result ReadFile(const char* name, VFileArchiveHandle archive, ByteBuffer& buffer);
  static Result ReadFile(const char* name, ByteBuffer& buffer) { return ReadFile(name, nullptr, buffer); }

 private:
  VFileArchiveHandle archive_ = nullptr;
  VFileFileHandle unit_ = nullptr;
};
