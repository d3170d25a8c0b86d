// The inputs of a repack. An input is looked up on its channel: in the archives that the
// enclosing archive elements opened there, the newest first, or, when the channel has no
// archive open, on the disk below the source root, where the earlier passes of the
// install left it. Sizes and offsets of inputs are 32-bit: an input of 4 GiB or more is
// refused, never cut short.
#pragma once

#include <string>

#include "base/InstallerFile.h"
#include "base/Result.h"
#include "base/VRKFile.h"
#include "phases/InstallerState.h"
#include "System/Memory/Buffers.h"
#include "System/Types.h"

// The largest piece read or written at once, so that a long copy reports progress, sees a
// cancel and keeps its memory bounded.
constexpr u32 kRepackPieceSize = 0x80000;

class RepackInput {
 public:
  RepackInput() = default;
  RepackInput(const RepackInput&) = delete;
  RepackInput& operator=(const RepackInput&) = delete;

  // Opens name from stack, or from the disk when stack is empty; an input held before is
  // closed first. A stack whose entries all failed to open (optional archives) finds
  // nothing: that is an ERROR, as a name that no archive holds is.
  Result Open(const char* name, const ArchiveStack& stack);
  void Close();

  bool IsOpen() const { return archiveFile_.IsOpen() || diskFile_.IsOpen(); }
  bool IsInArchive() const { return archiveFile_.IsOpen(); }
  // The archive file behind an input found in an archive.
  const VRKFile& ArchiveFile() const { return archiveFile_; }
  // The name inside the archive, or the path on the disk, in internal form.
  const std::string& DisplayPath() const { return displayPath_; }
  // What the archive records for the input; 0 when it records nothing and for the disk.
  u32 GetCRC() const { return archiveFile_.IsOpen() ? archiveFile_.GetFileCRC() : 0; }

  // tag names the caller in the messages.
  Result GetSize(u32& size, const char* tag);
  // Exactly count bytes at offset. A failure is the media error of ReadError.
  Result Read(u32 offset, u32 count, void* data);
  // Exactly count bytes at offset, in pieces of at most kRepackPieceSize, so that a long
  // read sees a cancel (CANCEL) between its pieces.
  Result ReadInPieces(u32 offset, u32 count, u8* data);
  // The whole input into buffer, whose earlier contents are gone.
  Result ReadAll(InlineBuffer& buffer, const char* tag);
  // The media error of the last failed read, with the file API's last error.
  Result ReadError() const;

 private:
  VRKFile archiveFile_;
  InstallerFile diskFile_;
  std::string displayPath_;
};
