// InstallerFile: the engine's handle of one plain file on disk. Every loose file that the
// engine, the patch support or the shell reads or writes goes through it, so that each
// failure comes back as a Result whose message names the file and ends in the method's tag.
//
// Paths may be given in internal form; the handle keeps, and its messages show, the slash
// form. Sizes and offsets are 32-bit: a file of 4 GiB or more is reported, not handled.
#pragma once

#include <string>

#include "base/Result.h"
#include "System/Memory/Buffers.h"
#include "System/Types.h"

class IOUnit;

// The Finder's file type and creator codes, first character in the most significant byte.
struct TypeAndCreator {
  u32 type;
  u32 creator;
};

class InstallerFile {
 public:
  InstallerFile() = default;
  // Closes the file; the result is dropped.
  virtual ~InstallerFile();
  InstallerFile(const InstallerFile&) = delete;
  InstallerFile& operator=(const InstallerFile&) = delete;

  // Opens an existing file read-write, or read-only when writing is refused. The object
  // must be closed.
  Result Open(const char* path);
  // Opens the resource fork of the file at path.
  Result OpenRF(const char* path);
  // Creates the file, or empties an existing one, for reading and writing. extraModeBits
  // are file open mode bits added to the usual ones; callers pass 0.
  Result Create(const char* path, u32 extraModeBits = 0);
  // The object is closed afterwards whatever the result.
  virtual Result Close();

  Result Resize(u32 newSize);
  // A file of 4 GiB or more gives 0xFFFFFFFF and a WARNING.
  Result GetFileSize(u32& size);
  // Exactly count bytes or a failure.
  Result Read(u32 offset, u32 count, void* buffer);
  Result Overwrite(u32 offset, u32 count, const void* buffer);

  // Failures are warnings: a file without them is still usable.
  Result SetTypeAndCreator(const TypeAndCreator& codes);
  // Replaces every flag; failures are errors.
  Result SetFinderFlags(u16 flags);

  // The path, or "<unknown>" when closed.
  const char* GetName() const;
  bool IsOpen() const { return !path_.empty(); }

 private:
  std::string path_;  // slash form; empty when closed
  IOUnit* unit_ = nullptr;
};

// Reads the whole file into buffer. When the file cannot be opened or sized the buffer
// is left as it was; when reading fails it is emptied.
Result ReadWholeFile(const char* path, ByteBuffer& buffer);
