// The outputs of an archive target: one file of the archive at a time.
#include "repack/VRKTarget.h"

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "Packages/Vorkel/VFileCopy.h"
#include "Packages/Vorkel/VFileWrite.h"
#include "Packages/Vorkel/VrkConstants.h"
#include "repack/RepackTargetOptions.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

// Data of these kinds is compressed already; zlib would only cost time.
constexpr const char* kStoredExtensions[] = {"vrk", "avi", "zip", "mp3", "smk", "bik"};

bool IsStoredAsIs(const char* name) {
  const char* extension = Path::GetExtension(name);
  for (const char* stored : kStoredExtensions) {
    if (String::EqualI(extension, stored)) return true;
  }
  return false;
}

}  // namespace

Result VRKTarget::Create(std::unique_ptr<RepackTarget>& out, const std::string& targetRoot, const char* container,
                         const ConflictResolution& resolution, const UninstallInfo* uninstall, const char* options) {
  if (container == nullptr || container[0] == '\0') {
    return Result(Result::ERROR, FormatLocalized("The archive of a vrk target is left unspecified. "
                                                 "{ContactTechSupport} (VRKTarget::Create)"));
  }
  std::string archivePath;
  // out is assigned only after both checks, so a refused container leaves the caller's pointer as
  // it was.
  if (Result refused = JoinToRoot(targetRoot, container, archivePath, "VRKTarget::Create"); refused.IsError()) {
    return refused;
  }
  out = std::make_unique<VRKTarget>(archivePath, resolution, uninstall, options);
  return Result();
}

VRKTarget::VRKTarget(const std::string& archivePath, const ConflictResolution& resolution,
                     const UninstallInfo* uninstall, const char* options)
    : RepackTarget(resolution, uninstall), archivePath_(ToInternalPath(archivePath)) {
  namespace Options = RepackTargetOptions;
  // Keys other than these three are passed over, and a later pair overrides an earlier one with
  // the same key. The results of the two parsers are dropped on purpose of the defaults: a
  // malformed ratio, for example, leaves compressionRatio_ at 0.5.
  for (const auto& [key, value] : Options::Parse(options)) {
    if (key == Options::kTypeAndCreator) {
      Options::ParseTypeAndCreator(value, typeAndCreator_);
    } else if (key == Options::kCompressionRatio) {
      Options::ParseFloat(value, compressionRatio_);
    } else if (key == Options::kDisableCompression) {
      compressionDisabled_ = Options::ParseFlag(value);
    }
  }
}

std::string VRKTarget::OutputSubject(const std::string& name) const { return ToPosixPath(archivePath_ + " : " + name); }

// Prepares an output without creating its entry: output_ stays null until Append or Close calls
// CreateOutputFile, which works from the name and flags stored here.
Result VRKTarget::Open(const char* name, const char* /*source*/, u64 size, const char* options) {
  const std::string outputName = name != nullptr ? name : "";
  // kUnknownSize is a marker and not a length, so it is exempt from the limit. The check stands
  // before GetVRKArchive so that an output refused for its size does not cause the archive to be
  // opened.
  if (size != kUnknownSize && size > kMaxOutputSize) {
    return SizeTooLarge(OutputSubject(outputName), "VRKTarget::Open");
  }
  VFileArchiveHandle archive = nullptr;
  Result result = GetVRKArchive(archive);
  if (result.IsError()) return result;

  // The output's state is set only once the archive is open. After a failure above, outputName_ is
  // still empty if no output was open, and Close then has nothing to finish.
  outputName_ = outputName;
  bytesExpected_ = size;
  // A name ending in ".bik" gets the replace flag alone. compressionDisabled_ need not be tested
  // here, because OpenArchive gives such an archive no compression methods.
  createFlags_ = VFILE_CREATE_REPLACE | (IsStoredAsIs(outputName_.c_str()) ? 0 : VFILE_BLOCK_COMPRESSED);
  deleteMarkerMade_ = false;
  writeFailed_ = false;
  for (const auto& [key, value] : RepackTargetOptions::Parse(options)) {
    // A marker that cannot be made leaves the output as it would be without the option.
    if (key == RepackTargetOptions::kDeleteMarker && VFileCreateDeleteMarker(archive_, outputName_.c_str())) {
      deleteMarkerMade_ = true;
    }
  }
  return result;
}

Result VRKTarget::CreateOutputFile(u64 size) {
  // The library takes a 32-bit size. A size told to Open has passed the kMaxOutputSize check, and
  // one taken from the first Write was a u32 already.
  if (!VFileCreateFile(archive_, outputName_.c_str(), static_cast<u32>(size), createFlags_, &output_)) {
    // Close and Abort take a non-null output_ for a unit they must release, so a failed creation
    // has to leave it null.
    output_ = nullptr;
    return Result(Result::ERROR,
                  FormatLocalized("{Error%dOpening%s} {ContactTechSupport} (VRKTarget::Write/VFileCreateFile)",
                                  static_cast<int>(VFileGetLastError()), OutputSubject(outputName_).c_str()));
  }
  return Result();
}

Result VRKTarget::Write(const void* data, u32 size) {
  const Result result = Append(data, size);
  // Remembered until the next Open, so that Close removes the partial entry and reports an error
  // even if the caller went on after the failed Write.
  if (result.IsError()) writeFailed_ = true;
  return result;
}

Result VRKTarget::Append(const void* data, u32 size) {
  if (output_ == nullptr) {
    if (outputName_.empty()) {
      return Result(Result::ERROR,
                    FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport} (VRKTarget::Write/path)", "<unknown>"));
    }
    // With an unknown size the first Write settles the whole output: after a first Write of 100
    // bytes, a second one of a single byte is an overrun.
    if (bytesExpected_ == kUnknownSize) bytesExpected_ = size;
    if (Result created = CreateOutputFile(bytesExpected_); created.IsError()) return created;
  }
  // bytesExpected_ counts down what is still to come. With 100 told to Open, writes of 60 and 30
  // leave 10, and a further 20 is refused before any of it is stored. Testing first also keeps the
  // unsigned subtraction below from wrapping.
  if (size > bytesExpected_) {
    return Result(Result::ERROR, FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (VRKTarget::Write/overrun)",
                                                 OutputSubject(outputName_).c_str()));
  }
  bytesExpected_ -= size;
  if (!IOUnit::Append(output_, data, size)) {
    return Result(Result::ERROR,
                  FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (VRKTarget::Write/VFileWriteFile)",
                                  OutputSubject(outputName_).c_str()));
  }
  // Counts the bytes handed in, over all outputs of the target, and not the growth of the archive
  // file. FlushIfNeeded compares it with the total at the last flush; Abort does not lower it.
  bytesWritten_ += size;
  return Result();
}

Result VRKTarget::Close() {
  // An empty name means that no output is open, so a Close after an Abort or a second Close does
  // nothing.
  if (outputName_.empty()) return Result();
  if (writeFailed_) {
    // The message is built before Abort, which clears the name it needs.
    const Result incomplete(Result::ERROR, FormatLocalized("{ErrorWriting%s} {ContactTechSupport} "
                                                           "(VRKTarget::Close/incomplete)",
                                                           OutputSubject(outputName_).c_str()));
    Abort();
    return incomplete;
  }
  Result result;
  if (output_ == nullptr) {
    // Nothing arrived. An empty output is still a file of the archive; a marker made for
    // it stands in its place.
    if (bytesExpected_ != 0 && bytesExpected_ != kUnknownSize) {
      // Bytes were announced and none came: Open with 500 and no Write ends here, while a size of
      // 0 or an unknown one goes on to the empty file. No entry was created, so none has to be
      // deleted.
      result =
          Result(Result::ERROR, FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (VRKTarget::Close/incomplete)",
                                                OutputSubject(outputName_).c_str()));
    } else if (!deleteMarkerMade_) {
      result = CreateOutputFile(0);
    }
  }
  if (output_ != nullptr && !IOUnit::Release(output_)) {
    // The unit is gone either way; an entry it could not finish must not stay named.
    const int error = static_cast<int>(VFileGetLastError());
    VFileDeleteFile(archive_, outputName_.c_str(), 0);
    result = Result(Result::ERROR, FormatLocalized("{Error%dClosing%s} {ContactTechSupport} (VRKTarget::Close)", error,
                                                   OutputSubject(outputName_).c_str()));
  }
  // Cleared even when the release failed, so that neither Abort nor the destructor releases the
  // unit a second time.
  output_ = nullptr;
  outputName_.clear();
  // The flush is tried only now, when the entry's unit has been released and no output is open.
  result.Keep(FlushIfNeeded());
  return result;
}

Result VRKTarget::Abort() {
  // Only an entry this output created is removed: a name it never wrote keeps what it had.
  if (output_ != nullptr) {
    // The result is ignored because the entry is deleted next, whole or not.
    IOUnit::Release(output_);
    output_ = nullptr;
    VFileDeleteFile(archive_, outputName_.c_str(), 0);
  }
  outputName_.clear();
  return Result();
}

// Copies a file from archive to archive in one library call, bypassing Open, Write and Close, so
// the state of the current output is neither used nor changed.
Result VRKTarget::DoVRKCopy(const VRKFile& source, const char* name) {
  VFileArchiveHandle archive = nullptr;
  Result result = GetVRKArchive(archive);
  if (result.IsError()) return result;
  u32 size = 0;
  // The size is needed only for the flush count, but it is read before the copy so that a failure
  // here leaves the archive's entries untouched.
  result.Keep(source.GetFileSize(&size));
  if (result.IsError()) return result;

  const std::string subject = OutputSubject(name != nullptr ? name : "");
  if (!VFileCopyFile(source.GetUnit(), archive_, name, VFILE_BLOCK_COMPRESSED)) {
    // Saved at once, before other calls can replace it. It decides whom the message blames: the
    // source archive and its disk for a failed read, this archive for a failed write or any other
    // code.
    const u32 error = VFileGetLastError();
    if (error == VFILE_ERROR_COPY_READ_FAILED) {
      const std::string sourceArchive = ToPosixPath(source.GetArchiveName());
      return Result(Result::ERROR,
                    FormatLocalized("{MediaError%dReading%sin%sonDisk%s} {ContactTechSupport} (VRKTarget::DoVRKCopy)",
                                    static_cast<int>(error), ToPosixPath(source.GetName()).c_str(),
                                    sourceArchive.c_str(), GetPathVolumePrefix(sourceArchive).c_str()));
    }
    if (error == VFILE_ERROR_COPY_WRITE_FAILED) {
      return Result(Result::ERROR,
                    FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (VRKTarget::DoVRKCopy)", subject.c_str()));
    }
    return Result(Result::ERROR, FormatLocalized("{Error%dWriting%s} {ContactTechSupport} (VRKTarget::DoVRKCopy)",
                                                 static_cast<int>(error), subject.c_str()));
  }
  // Copies count towards the flush like written bytes. The interval is 67,108,863, so a single
  // copy of 64 MiB exceeds it by one and flushes at once.
  bytesWritten_ += size;
  result.Keep(FlushIfNeeded());
  return result;
}
