// The archive of an archive target: opened on first use in a phase, flushed as the
// outputs grow, closed at the release.
#include "repack/VRKTarget.h"

#include "app/StartupState.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "Packages/IOUnit/IOAlignUnit.h"
#include "Packages/IOUnit/IOFileUnit.h"
#include "Packages/IOUnit/IOVerifyUnit.h"
#include "phases/InstallerState.h"
#include "plan/ConflictManager.h"
#include "System/File/File.h"

namespace {

// Read and write, no lock, positioned at the end, created when missing; the system's cache
// is kept out of the way of data that is verified after it was written.
constexpr u32 kCachedMode = File::kOpenRead | File::kOpenWrite | File::kOpenNoLock | File::kOpenAppend;
constexpr u32 kUncachedMode = kCachedMode | File::kOpenNoCache;
// The archive is written through four 1 MiB blocks of cache over a verifying unit.
constexpr u32 kBlockSize = 0x100000;
constexpr u32 kCacheLines = 4;
constexpr u32 kCacheAlignment = 0x10000;
// The cache's switches: large transfers, exact size, writes in any order.
constexpr u8 kOn = 1;


}  // namespace

VRKTarget::~VRKTarget() {
  if (output_ != nullptr) IOUnit::Release(output_);
  if (archive_ != nullptr) VFileCloseArchive(archive_);
}

Result VRKTarget::ConflictCheckTarget() {
  return gConflictManager.AddFileOptional(gInstallerState.pass, archivePath_.c_str(), Uninstall(), &Resolution(),
                                          false);
}

Result VRKTarget::GetVRKArchive(VFileArchiveHandle& archive) {
  Result result;
  if (archive_ == nullptr) result = OpenArchive();
  archive = archive_;
  return result;
}

IOUnit* VRKTarget::MakeArchiveUnit(const std::string& workingPath) const {
  if (IsStartupOptionGiven(StartupOption::kNondestructive))
    return IOFileUnit::Create(nullptr, workingPath.c_str(), kCachedMode);
  IOUnitContainer container;
  container.Allocate({sizeof(IOFileUnit), sizeof(IOVerifyUnit), sizeof(IOAlignUnit)});
  IOUnit* file = IOFileUnit::Create(&container, workingPath.c_str(), kUncachedMode);
  if (file == nullptr) return nullptr;
  IOUnit* verify = IOVerifyUnit::Create(&container, 0, kBlockSize, file);
  if (verify == nullptr) return nullptr;
  return IOAlignUnit::Create(&container, 0, kBlockSize, kCacheLines, kOn, kOn, kCacheAlignment, kOn, verify);
}

Result VRKTarget::OpenArchive() {
  ShowInstallingStatus(archivePath_);
  const std::string subject = ToPosixPath(archivePath_);
  workingPath_ = ToPosixPath(gConflictManager.GetWorkingPathForPath(gInstallerState.pass, archivePath_.c_str()));
  IOUnit* unit = MakeArchiveUnit(workingPath_);
  if (unit == nullptr) {
    return Result(Result::ERROR, FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport} (VRKTarget::Open/IOUnit)",
                                                 subject.c_str()));
  }
  u64 size = 0;
  if (!unit->GetSize(&size)) {
    const int error = static_cast<int>(File::GetLastError());
    IOUnit::Release(unit);
    return Result(Result::ERROR, FormatLocalized("{Error%dGettingSizeOf%s} {ContactTechSupport} (VRKTarget::Open)",
                                                 error, subject.c_str()));
  }
  lastKnownSize_ = size;
  // The conflict manager made the working file empty: usually a new archive. A second
  // target on the same archive in one phase finds the first one's.
  const bool opened =
      size > 0 ? VFileOpenArchiveIOUnit(unit, workingPath_.c_str(), kArchivePriority, VFILE_OPEN_WRITABLE, &archive_)
               : VFileCreateArchiveIOUnit(unit, workingPath_.c_str(), kArchivePriority, 0, &archive_);
  IOUnit::Release(unit);
  if (!opened) {
    archive_ = nullptr;
    return Result(Result::ERROR,
                  FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport} (VRKTarget::Open/VFile)", subject.c_str()));
  }
  if (IsStartupOptionGiven(StartupOption::kNondestructive) || compressionDisabled_) {
    VFileSetChecksumFlags(archive_, VFILE_CHECKSUM_CRC32);
    VFileSetCompressionMethods(archive_, 0, nullptr);
  } else {
    const VFileCompressionEntry zlibFast = {CompressionMethod::kZlib, Compression::kLevelFast};
    VFileSetChecksumFlags(archive_, VFILE_CHECKSUM_CRC32 | VFILE_CHECKSUM_MD5);
    VFileSetCompressionMethods(archive_, 1, &zlibFast);
  }
  return Result();
}

Result VRKTarget::UpdateInstallSize(IOUnit* unit, const char* tag) {
  u64 size = 0;
  if (!unit->GetSize(&size)) {
    return Result(Result::ERROR,
                  FormatLocalized("{Error%dGettingSizeOf%s} {ContactTechSupport} (%s)",
                                  static_cast<int>(File::GetLastError()), ToPosixPath(archivePath_).c_str(), tag));
  }
  if (size > lastKnownSize_) gInstallerState.bytesWritten += size - lastKnownSize_;
  lastKnownSize_ = size;
  return Result();
}

Result VRKTarget::FlushIfNeeded() {
  if (archive_ == nullptr || bytesWritten_ - totalAtLastFlush_ <= kFlushInterval) return Result();
  totalAtLastFlush_ = bytesWritten_;
  const std::string subject = ToPosixPath(archivePath_);
  if (!VFileFlushArchive(archive_)) {
    return Result(Result::ERROR, FormatLocalized("{ErrorVerifying%sonDisk%s} {ContactTechSupport} "
                                                 "(VRKTarget::FlushIfNeeded)",
                                                 subject.c_str(), GetPathVolumePrefix(subject).c_str()));
  }
  IOUnit* unit = nullptr;
  if (!VFileGetArchiveIOUnit(archive_, &unit) || unit == nullptr) {
    return Result(Result::ERROR, FormatLocalized("Unable to retrieve the IOUnit for \"%s\". {ContactTechSupport} "
                                                 "(VRKTarget::FlushIfNeeded)",
                                                 subject.c_str()));
  }
  return UpdateInstallSize(unit, "VRKTarget::FlushIfNeeded");
}

Result VRKTarget::ReleaseTarget() {
  // Only a phase that wrote the archive finishes it.
  if (archive_ == nullptr) return Result();
  Abort();
  const std::string subject = ToPosixPath(archivePath_);
  Result result;
  IOUnit* unit = nullptr;
  if (!VFileGetArchiveIOUnit(archive_, &unit) || unit == nullptr) {
    // Without it the size cannot be measured, but the archive still has to be closed.
    unit = nullptr;
    result = Result(Result::ERROR, FormatLocalized("Unable to retrieve the IOUnit for \"%s\". {ContactTechSupport} "
                                                   "(VRKTarget::ReleaseTarget)",
                                                   subject.c_str()));
  } else {
    IOUnit::AddRef(unit);
  }
  if (!VFileFlushArchive(archive_)) {
    result = Result(Result::ERROR, FormatLocalized("{ErrorVerifying%sonDisk%s} {ContactTechSupport} "
                                                   "(VRKTarget::ReleaseTarget)",
                                                   subject.c_str(), GetPathVolumePrefix(subject).c_str()));
  }
  // The close writes the tables back.
  if (!VFileCloseArchive(archive_) && !result.IsError()) {
    result = Result(Result::ERROR, FormatLocalized("{Error%dClosing%s} {ContactTechSupport} (VRKTarget::ReleaseTarget)",
                                                   static_cast<int>(VFileGetLastError()), subject.c_str()));
  }
  archive_ = nullptr;
  if (!result.IsError()) result.Keep(UpdateInstallSize(unit, "VRKTarget::ReleaseTarget"));
  IOUnit::Release(unit);

  if (!result.IsError() && typeAndCreator_.type != 0 && typeAndCreator_.creator != 0) {
    InstallerFile file;
    Result typed = file.Open(workingPath_.c_str());
    if (!typed.IsError()) {
      typed.Keep(file.SetTypeAndCreator(typeAndCreator_));
      typed.Keep(file.Close());
    }
    result.Keep(typed);
  }
  return result;
}
