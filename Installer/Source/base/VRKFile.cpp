/*
 * Opens one packed file through the archive library and answers for its name, checksum, size and
 * bytes. OpenFromArchive pairs the library's handle with the archive that was asked for, and Close
 * clears the two together. ReadFile runs open, size and read in turn on a local object, whose
 * destructor gives the handle back on every way out.
 */
#include "base/VRKFile.h"

#include "Packages/Vorkel/IOVrkUnit.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "System/Error/Error.h"
#include "System/Log/Assert.h"

Result VRKFile::OpenFromArchive(const char* name, VFileArchiveHandle archive) {
  // The file held before goes first, so a failed open leaves this object closed, not still on the
  // old file.
  Close();
  VFileFileHandle unit = nullptr;
  if (VFileOpenFileEx(archive, name, 0, &unit) == 0) {
    // Fetched before the message is built, so that no call made for the text can replace the error
    // number.
    const int error = static_cast<int>(VFileGetLastError());
    return Result(
        Result::ERROR,
        FormatLocalized("{Error%dOpening%sInArchive%s} {ContactTechSupport} (VRKFile::OpenFromArchive)", error,
                        ToPosixPath(name).c_str(), ToPosixPath(GetArchiveDisplayName(archive)).c_str()));
  }
  archive_ = archive;
  unit_ = unit;
  return Result();
}

Result VRKFile::Close() {
  IOUnit::Release(unit_);
  // Cleared so that a second Close, such as the destructor's, does not release the same handle
  // again.
  unit_ = nullptr;
  archive_ = nullptr;
  return Result();
}

const char* VRKFile::GetName() const {
  IOVrkUnitInterface* file = IOVrkUnitInterface::FromHandle(unit_);
  return file != nullptr ? file->GetName() : "";
}

std::string VRKFile::GetArchiveName() const { return GetArchiveDisplayName(archive_); }

u32 VRKFile::GetFileCRC() const {
  IOVrkUnitInterface* file = IOVrkUnitInterface::FromHandle(unit_);
  return file != nullptr ? file->GetFileCRC() : 0;
}

Result VRKFile::GetFileSize(u32* size) const {
  QUORVANE_ASSERT(IsOpen());
  u64 fullSize = 0;
  if (!unit_->GetSize(&fullSize)) {
    return Result(Result::ERROR,
                  FormatLocalized("{Error%dGettingSizeOf%s} (VRKFile::GetFileSize)",
                                  static_cast<int>(VFileGetLastError()), ToPosixPath(GetName()).c_str()));
  }
  // 4294967295 bytes still fit the u32; one byte more would be cut to 0 by the cast below.
  if (fullSize > 0xFFFFFFFFu) {
    return Result(Result::ERROR, FormatLocalized("{File%sIsOver4GB} (VRKFile::GetCompressedFileSize)",
                                                 ToPosixPath(GetName()).c_str()));
  }
  *size = static_cast<u32>(fullSize);
  return Result();
}

Result VRKFile::Read(u32 offset, u32 count, void* destination) const {
  QUORVANE_ASSERT(IsOpen());
  // An empty read succeeds wherever it starts, as it does for loose files; the units of
  // packed files refuse one that starts past the end.
  if (count == 0) return Result();
  if (!unit_->Read(destination, offset, count, nullptr)) {
    const int error = static_cast<int>(File::GetLastError());
    const std::string archiveName = ToPosixPath(GetArchiveName());
    return Result(
        Result::ERROR,
        FormatLocalized("{MediaError%dReading%sin%sonDisk%s} {ContactTechSupport} (VRKFile::Read)", error,
                        ToPosixPath(GetName()).c_str(), archiveName.c_str(), GetPathVolumePrefix(archiveName).c_str()));
  }
  return Result();
}

Result VRKFile::ReadFile(const char* name, VFileArchiveHandle archive, ByteBuffer& buffer) {
  VRKFile file;
  Result result = file.OpenFromArchive(name, archive);
  if (result.IsError()) return result;
  u32 size = 0;
  result.Keep(file.GetFileSize(&size));
  if (result.IsError()) return result;
  buffer.Resize(size);
  result.Keep(file.Read(0, size, buffer.Data()));
  // A failed read may have filled part of the buffer. The returns above come before the resize and
  // leave the caller's bytes alone.
  if (result.IsError()) buffer.Resize(0);
  return result;
}
