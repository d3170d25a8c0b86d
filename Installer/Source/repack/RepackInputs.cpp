/*
 * Finds one input of a repack, measures it and reads it, either out of an archive or from a file
 * on the disk. Open closes both file members and then opens at most one of them, and the later
 * calls pick their source by asking which one is open, the archive file first. ReadAll builds on
 * GetSize and ReadInPieces, and ReadInPieces on Read, so a failed read from either source ends in
 * the message of ReadError. Without a successful Open, GetSize and Read answer an ERROR.
 */
#include "repack/RepackInputs.h"

#include <algorithm>

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "phases/InstallerEngine.h"
#include "plan/ConflictManager.h"
#include "System/File/File.h"

namespace {

// The archive named in the error for a channel whose archives all failed to open.
constexpr const char* kNoArchive = "<none>";
// Stands in for the path and the volume in ReadError when neither file is open.
constexpr const char* kUnknown = "<unknown>";

}  // namespace

Result RepackInput::Open(const char* name, const ArchiveStack& stack) {
  Close();
  const std::string relative = gInstallerState.base + (name != nullptr ? name : "");
  if (stack.empty()) {
    const std::string path = gInstallerState.sourceRoot + relative;
    // The conflict manager says where the file lies for the current pass; its answer is both
    // opened and shown in messages.
    displayPath_ = gConflictManager.GetWorkingPathBeforePass(gInstallerState.pass, path.c_str());
    return diskFile_.Open(displayPath_.c_str());
  }
  displayPath_ = relative;
  // Stays the answer only when the stack holds nothing but null handles; once an archive is tried,
  // the result of the last one tried replaces it.
  Result result(Result::ERROR,
                FormatLocalized("{Error%dOpening%sInArchive%s} {ContactTechSupport} (Converter::OpenInput)",
                                static_cast<int>(VFILE_ERROR_FILE_NOT_FOUND), ToPosixPath(relative).c_str(),
                                kNoArchive));
  // Newest first; an optional archive that did not open holds no handle and is passed over.
  for (auto entry = stack.rbegin(); entry != stack.rend(); ++entry) {
    if (entry->archive == nullptr) continue;
    result = archiveFile_.OpenFromArchive(relative.c_str(), entry->archive);
    if (!result.IsError()) break;
  }
  return result;
}

void RepackInput::Close() {
  archiveFile_.Close();
  diskFile_.Close();
  displayPath_.clear();
}

Result RepackInput::GetSize(u32& size, const char* tag) {
  u64 fullSize = 0;
  bool sized = false;
  if (archiveFile_.IsOpen()) {
    sized = archiveFile_.GetUnit()->GetSize(&fullSize);
  } else if (diskFile_.IsOpen()) {
    u32 diskSize = 0;
    const Result measured = diskFile_.GetFileSize(diskSize);
    // A file that 32 bits cannot measure answers a WARNING.
    sized = !measured.IsError();
    // A WARNING becomes 4294967296, one more than the largest u32, so that the check below refuses
    // the file instead of relying on diskSize.
    fullSize = measured.severity == Result::WARNING ? u64{1} << 32 : diskSize;
  }
  const std::string shown = ToPosixPath(displayPath_);
  if (!sized) {
    return Result(Result::ERROR, FormatLocalized("{Error%dGettingSizeOf%s} {ContactTechSupport} (%s)", 0,
                                                 shown.c_str(), tag));
  }
  if (fullSize > 0xFFFFFFFFu) {
    return Result(Result::ERROR,
                  FormatLocalized("{File%sIsOver4GB} {ContactTechSupport} (%s)", shown.c_str(), tag));
  }
  size = static_cast<u32>(fullSize);
  return Result();
}

Result RepackInput::Read(u32 offset, u32 count, void* data) {
  const Result read = archiveFile_.IsOpen() ? archiveFile_.Read(offset, count, data)
                      : diskFile_.IsOpen()  ? diskFile_.Read(offset, count, data)
                                            : Result(Result::ERROR);
  return read.IsError() ? ReadError() : read;
}

Result RepackInput::ReadInPieces(u32 offset, u32 count, u8* data) {
  // For 0x120000 bytes the pieces are 0x80000, 0x80000 and 0x20000. The first is read without
  // asking for a cancel, and a count of zero reads nothing and succeeds.
  for (u32 done = 0; done < count; done += kRepackPieceSize) {
    if (done > 0 && gInstallerEngine.IsCanceled()) return Result(Result::CANCEL, FormatLocalized("{InstallCanceled}"));
    if (Result read = Read(offset + done, std::min(kRepackPieceSize, count - done), data + done); read.IsError()) {
      return read;
    }
  }
  return Result();
}

Result RepackInput::ReadAll(InlineBuffer& buffer, const char* tag) {
  u32 size = 0;
  if (Result sized = GetSize(size, tag); sized.IsError()) return sized;
  buffer.Resize(0);
  buffer.Resize(size);
  return ReadInPieces(0, size, buffer.Data());
}

Result RepackInput::ReadError() const {
  // Fetched before the names are looked up and formatted, since a file call made in between could
  // replace it.
  const int error = static_cast<int>(File::GetLastError());
  if (archiveFile_.IsOpen()) {
    const std::string archive = ToPosixPath(archiveFile_.GetArchiveName());
    return Result(Result::ERROR,
                  FormatLocalized("{MediaError%dReading%sin%sonDisk%s} {ContactTechSupport} (Converter::Load)", error,
                                  ToPosixPath(archiveFile_.GetName()).c_str(), archive.c_str(),
                                  GetPathVolumePrefix(archive).c_str()));
  }
  const std::string path = diskFile_.IsOpen() ? diskFile_.GetName() : kUnknown;
  const std::string volume = diskFile_.IsOpen() ? GetPathVolumePrefix(path) : kUnknown;
  return Result(Result::ERROR, FormatLocalized("{MediaError%dReading%sonDisk%s} {ContactTechSupport} (Converter::Load)",
                                               error, path.c_str(), volume.c_str()));
}
