/*
 * Wraps one open file at a time, reporting each failure as a Result with a localized message. Open
 * and Create set the unit and its slash-form path together, and Close clears both, so the other
 * methods first check that a file is open. Reading, writing and sizing go through the unit, while
 * the Finder information is changed through the stored path. ReadWholeFile runs the whole sequence
 * for a caller who only wants the bytes, and relies on the destructor to close the file on every
 * way out.
 */
#include "base/InstallerFile.h"

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "Packages/IOUnit/IOFileUnit.h"
#include "System/File/File.h"
#include "System/File/FinderInfo.h"

namespace {

// No open mode takes a file lock: the installer shares its files with nobody.
constexpr u32 kOpenReadWriteMode = File::kOpenExisting | File::kOpenNoLock | File::kOpenWrite | File::kOpenRead;
// Open's second try, for a file that can be read but not opened for writing.
constexpr u32 kOpenReadOnlyMode = File::kOpenExisting | File::kOpenNoLock | File::kOpenRead;
// An existing file of the same name is emptied. Create adds the caller's extra bits to these and
// cannot take any of them away.
constexpr u32 kCreateMode = File::kOpenCreateTruncate | File::kOpenNoLock | File::kOpenWrite | File::kOpenRead;

// What GetFileSize answers for a file that 32 bits cannot measure.
constexpr u32 kSizeOver4GiB = 0xFFFFFFFF;

// The texts of the two Finder operations, which differ in their tags and in how much a
// failure matters.
struct FinderMessages {
  // Takes no arguments, unlike the three texts below, which take the error number and then the
  // path. A change to one of those texts must keep that order.
  const char* notOpen;
  const char* makeRefFailed;
  const char* readFailed;
  const char* writeFailed;
  // Applies to the three steps in ChangeFinderInfo only; a file that is not open is an ERROR for
  // both operations.
  int severity;
};

constexpr FinderMessages kTypeAndCreatorMessages = {
    "{CouldntOpenFile} {ContactTechSupport} (InstallerFile::SetTypeAndCreator)",
    "{Error%dReading%s} {ContactTechSupport} (InstallerFile::SetTypeAndCreator/FSPathMakeRef)",
    "{Error%dReading%s} {ContactTechSupport} (InstallerFile::SetTypeAndCreator)",
    "{Error%dWriting%s} {ContactTechSupport} (InstallerFile::SetTypeAndCreator)",
    Result::WARNING,
};

constexpr FinderMessages kFinderFlagsMessages = {
    "{CouldntOpenFile} {ContactTechSupport} (InstallerFile::SetFinderFlags)",
    "{Error%dReading%s} {ContactTechSupport} (InstallerFile::SetFinderFlags/FSPathMakeRef)",
    "{Error%dReading%s} {ContactTechSupport} (InstallerFile::SetFinderFlags)",
    "{Error%dWriting%s} {ContactTechSupport} (InstallerFile::SetFinderFlags)",
    Result::ERROR,
};

std::string SlashForm(const char* path) { return ToPosixPath(path != nullptr ? path : ""); }

int LastFileError() { return static_cast<int>(File::GetLastError()); }

Result Failure(const std::string& message) { return Result(Result::ERROR, message); }

// Reads the file's Finder information, lets change edit it and writes it back; each step
// that fails answers its own message with the system's error number.
template <typename Change>
Result ChangeFinderInfo(const std::string& path, const FinderMessages& messages, Change change) {
  // Both later steps work on the located file, while the messages name the path the caller knows.
  std::string located;
  i32 status = 0;
  if (!File::LocateFinderInfoFile(path.c_str(), &located, &status)) {
    return Result(messages.severity, FormatLocalized(messages.makeRefFailed, status, path.c_str()));
  }
  u8 info[File::kFinderInfoSize];
  if (!File::GetFinderInfo(located.c_str(), info, &status)) {
    return Result(messages.severity, FormatLocalized(messages.readFailed, status, path.c_str()));
  }
  // The whole block is written back, so change must touch only its own bytes; the rest returns as
  // it was read.
  change(info);
  if (!File::SetFinderInfo(located.c_str(), info, &status)) {
    return Result(messages.severity, FormatLocalized(messages.writeFailed, status, path.c_str()));
  }
  return Result();
}

}  // namespace

// The qualified name calls this class's own Close, with no virtual dispatch from a destructor. The
// Result is dropped, so a caller who cares about a failed close must call Close first.
InstallerFile::~InstallerFile() { InstallerFile::Close(); }

Result InstallerFile::Open(const char* path) {
  const std::string posixPath = SlashForm(path);
  if (IsOpen()) {
    return Failure(FormatLocalized("{File%sAlreadyOpenedAs%s} {ContactTechSupport} (InstallerFile::Open)",
                                   posixPath.c_str(), path_.c_str()));
  }
  IOUnit* unit = IOFileUnit::Create(nullptr, posixPath.c_str(), kOpenReadWriteMode);
  // Success therefore does not promise a writable file, and the caller is not told which mode was
  // taken; a read-only file shows itself only when a later Overwrite or Resize fails.
  if (unit == nullptr) unit = IOFileUnit::Create(nullptr, posixPath.c_str(), kOpenReadOnlyMode);
  if (unit == nullptr) {
    return Failure(
        FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport} (InstallerFile::Open)", posixPath.c_str()));
  }
  // Set only once a unit exists, so a failed Open leaves the object closed and ready for another
  // try.
  unit_ = unit;
  path_ = posixPath;
  return Result();
}

// Opens the resource fork through the path macOS gives it: "a" becomes "a/..namedfork/rsrc". That
// longer path is what gets stored, so GetName and later messages show it too.
Result InstallerFile::OpenRF(const char* path) {
  if (path == nullptr) path = "";
  if (IsOpen()) {
    return Failure(
        FormatLocalized("{File%sAlreadyOpenedAs%s} {ContactTechSupport} (InstallerFile::OpenRF)", path, path_.c_str()));
  }
  return Open(FormatFull("%s/..namedfork/rsrc", path).c_str());
}

Result InstallerFile::Create(const char* path, u32 extraModeBits) {
  const std::string posixPath = SlashForm(path);
  // Taking a second file would lose the first one's unit.
  if (IsOpen()) {
    return Failure(FormatLocalized("{File%sAlreadyOpenedAs%s} {ContactTechSupport} (InstallerFile::Create)",
                                   posixPath.c_str(), path_.c_str()));
  }
  IOUnit* unit = IOFileUnit::Create(nullptr, posixPath.c_str(), extraModeBits | kCreateMode);
  if (unit == nullptr) {
    return Failure(
        FormatLocalized("{CouldntCreateFile%s} {ContactTechSupport} (InstallerFile::Create)", posixPath.c_str()));
  }
  unit_ = unit;
  path_ = posixPath;
  return Result();
}

// Closing a file that is not open succeeds and does nothing. After a failed release the object
// still counts as closed, so it can be reused and the release is not tried twice. The path is
// cleared last because the message needs it.
Result InstallerFile::Close() {
  Result result;
  if (unit_ != nullptr) {
    if (!IOUnit::Release(unit_)) {
      result = Failure(FormatLocalized("{Error%dClosing%s} {ContactTechSupport} (InstallerFile::Close)",
                                       LastFileError(), path_.c_str()));
    }
    unit_ = nullptr;
  }
  path_.clear();
  return result;
}

Result InstallerFile::Resize(u32 newSize) {
  if (!IsOpen()) return Failure(FormatLocalized("{CouldntOpenFile} {ContactTechSupport} (InstallerFile::Resize)"));
  if (!unit_->SetSize(newSize)) {
    return Failure(FormatLocalized("{Error%dCreating%sWith%dBytes} {ContactTechSupport} (InstallerFile::Resize)",
                                   LastFileError(), path_.c_str(), static_cast<int>(newSize)));
  }
  return Result();
}

// On an ERROR size is left as it was; on the WARNING it holds the ceiling value.
Result InstallerFile::GetFileSize(u32& size) {
  if (!IsOpen()) return Failure(FormatLocalized("{CouldntOpenFile} {ContactTechSupport} (InstallerFile::GetFileSize)"));
  u64 fullSize = 0;
  if (!unit_->GetSize(&fullSize)) {
    return Failure(FormatLocalized("{Error%dGettingSizeOf%s} {ContactTechSupport} (InstallerFile::GetFileSize)",
                                   LastFileError(), path_.c_str()));
  }
  // 4294967295 bytes shift to 0 and are returned as they are; 4294967296 shift to 1 and give the
  // warning. Both leave the same number in size, so only the severity tells them apart.
  if (fullSize >> 32 != 0) {
    size = kSizeOver4GiB;
    return Result(
        Result::WARNING,
        FormatLocalized("{File%sIsOver4GB} {ContactTechSupport} (InstallerFile::GetFileSize)", path_.c_str()));
  }
  size = static_cast<u32>(fullSize);
  return Result();
}

// The caller's buffer must hold count bytes. The message also names the volume, since the file may
// lie on a disc.
Result InstallerFile::Read(u32 offset, u32 count, void* buffer) {
  if (!IsOpen()) return Failure(FormatLocalized("{CouldntOpenFile} {ContactTechSupport} (InstallerFile::Read)"));
  if (!unit_->Read(buffer, offset, count, nullptr)) {
    return Failure(FormatLocalized("{MediaError%dReading%sonDisk%s} {ContactTechSupport} (InstallerFile::Read)",
                                   LastFileError(), path_.c_str(), GetPathVolumePrefix(path_).c_str()));
  }
  return Result();
}

Result InstallerFile::Overwrite(u32 offset, u32 count, const void* buffer) {
  if (!IsOpen()) return Failure(FormatLocalized("{CouldntOpenFile} {ContactTechSupport} (InstallerFile::Overwrite)"));
  if (!unit_->Write(buffer, offset, count)) {
    return Failure(FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (InstallerFile::Overwrite)", path_.c_str()));
  }
  return Result();
}

Result InstallerFile::SetTypeAndCreator(const TypeAndCreator& codes) {
  if (!IsOpen()) return Failure(FormatLocalized(kTypeAndCreatorMessages.notOpen));
  // Capturing codes by reference is enough, as the change runs before ChangeFinderInfo returns.
  return ChangeFinderInfo(path_, kTypeAndCreatorMessages, [&codes](u8* info) {
    File::SetFinderInfoWord(info, File::kFinderTypeOffset, codes.type);
    File::SetFinderInfoWord(info, File::kFinderCreatorOffset, codes.creator);
  });
}

// Replaces all 16 flag bits rather than adding to them; a caller who wants to keep some must pass
// them in.
Result InstallerFile::SetFinderFlags(u16 flags) {
  if (!IsOpen()) return Failure(FormatLocalized(kFinderFlagsMessages.notOpen));
  return ChangeFinderInfo(path_, kFinderFlagsMessages,
                          [flags](u8* info) { File::SetFinderInfoHalf(info, File::kFinderFlagsOffset, flags); });
}

// The pointer belongs to path_, so it must not be kept past Close or the next Open.
const char* InstallerFile::GetName() const { return path_.empty() ? "<unknown>" : path_.c_str(); }

// Failures before the resize leave the buffer's old content in place, so callers must check the
// result before using it.
Result ReadWholeFile(const char* path, ByteBuffer& buffer) {
  InstallerFile file;
  Result result = file.Open(path);
  if (result.IsError()) return result;
  u32 size = 0;
  // Kept apart from result so that the check below sees the size query's own severity.
  const Result sized = file.GetFileSize(size);
  result.Keep(sized);
  if (result.IsError()) return result;
  // The warning's size is only a ceiling: no buffer of this interface can hold the file.
  if (sized.severity == Result::WARNING) {
    result.Keep(Failure(FormatLocalized("{File%sIsOver4GB} {ContactTechSupport} (ReadWholeFile)", file.GetName())));
    return result;
  }
  buffer.Resize(size);
  result.Keep(file.Read(0, size, buffer.Data()));
  // Empties the buffer so that a failed read does not leave partly filled bytes behind.
  if (result.IsError()) buffer.Resize(0);
  return result;
}
