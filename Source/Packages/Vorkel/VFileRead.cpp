// Reading open files: VFileReadFile at the file's own position, and VFileLoadFile of a
// whole file into a new buffer.
#include <cstdlib>

#include "Packages/Vorkel/IOVrkUnit.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkReadRetry.h"
#include "Packages/transport/Stream.h"
#include "System/Memory/Memory.h"
#include "System/String/String.h"

namespace {

thread_local u8 readRetry = 0;

// The second attempt runs with the flag set, for layers below that could act on it.
bool ReadOnce(IOVrkUnitBase* unit, void* buffer, u32 count, u32* got, bool retry) {
  readRetry = retry ? 1 : 0;
  const bool read = unit->Read(buffer, unit->Position(), count, got);
  readRetry = 0;
  return read;
}

void ReportReadFailure(IOVrkUnitBase* unit) {
  char text[3 * VFILE_MAX_PATH];
  Archive* archive = unit->GetArchive();
  if (archive != nullptr) {
    char archiveName[VFILE_MAX_PATH];
    String::Copy(archiveName, archive->name, sizeof archiveName);
    Stream::GetPartFileName(archiveName, sizeof archiveName);
    String::Format(text, sizeof text, "VFileReadFile - %s - %s", unit->GetPath(), archiveName);
  } else {
    String::Format(text, sizeof text, "VFileReadFile - %s", unit->GetPath());
  }
  VFileError::Push(0, text);
}

}  // namespace

namespace Vrk {
bool ReadRetryActive() { return readRetry != 0; }
}  // namespace Vrk

bool VFileReadFile(VFileFileHandle file, void* buffer, u32 count, u32* read) {
  if (read != nullptr) *read = 0;
  // Every file object of the library is an IOVrkUnitBase.
  auto* unit = static_cast<IOVrkUnitBase*>(IOVrkUnitInterface::FromHandle(file));
  if (unit == nullptr || (buffer == nullptr && count != 0)) {
    VFileError::SetLast(VFILE_ERROR_INVALID_HANDLE);
    return false;
  }
  u32 got = 0;
  // At the end there is nothing to read; some units below refuse a read there.
  u64 size = 0;
  const bool atEnd = count == 0 || (unit->GetSize(&size) && unit->Position() >= size);
  if (!atEnd && !ReadOnce(unit, buffer, count, &got, false) && !ReadOnce(unit, buffer, count, &got, true)) {
    // Bytes of a failed read are not handed out as read.
    ReportReadFailure(unit);
    return false;
  }
  unit->SetPosition(unit->Position() + got);
  if (read != nullptr) *read = got;
  if (got < count) VFileError::SetLast(VFILE_ERROR_END_OF_FILE);
  return true;
}

bool VFileLoadFile(VFileArchiveHandle archive, const char* name, void** buffer, u32* size, u32 extraBytes,
                   u32 flags) {
  if (buffer != nullptr) *buffer = nullptr;
  if (size != nullptr) *size = 0;
  if (buffer == nullptr) return false;
  VFileFileHandle file = nullptr;
  if (VFileOpenFileEx(archive, name, flags, &file) == 0) return false;

  u64 fileSize = 0;
  bool loaded = file->GetSize(&fileSize) && fileSize + extraBytes <= 0xFFFFFFFFull;
  u8* data = nullptr;
  if (loaded) {
    const u32 length = static_cast<u32>(fileSize);
    data = static_cast<u8*>(MEMORY_ALLOC(length + extraBytes, "VFileLoadFile"));
    u32 got = 0;
    loaded = VFileReadFile(file, data, length, &got) && got == length;
    if (loaded) {
      Memory::Set(data + length, extraBytes, 0);
      *buffer = data;
      if (size != nullptr) *size = length;
    } else {
      std::free(data);
    }
  }
  IOUnit::Release(file);
  return loaded;
}
