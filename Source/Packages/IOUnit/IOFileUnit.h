// The bottom of a chain over a file of the file API.
#pragma once

#include "Packages/IOUnit/IOUnit.h"
#include "System/File/File.h"

class IOFileUnit : public IOFileUnitInterface {
 public:
  IOFileUnit(u8 owned, IOUnit* inner, File::File* file) : IOFileUnitInterface(owned, inner), file_(file) {}

  // Opens the path with the file API's mode bits; null when the open fails (the last
  // file error says why).
  static IOFileUnit* Create(IOUnitContainer* container, const char* path, u32 mode);

  // With bytesRead, succeeds when at least one byte was read.
  bool Read(void* buffer, u64 offset, u32 count, u32* bytesRead) override;
  bool Write(const void* buffer, u64 offset, u32 count) override;
  bool Flush() override;
  // Fails when the file's information cannot be read.
  bool GetSize(u64* size) override;
  // Cuts or extends the file.
  bool SetSize(u64 size) override;
  File::File* GetFileHandle() override { return file_; }

 protected:
  bool Close() override;

 private:
  File::File* file_;
};
