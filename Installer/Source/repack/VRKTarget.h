// <repack_into type="vrk" container="...">: each output is a file inside one archive, the
// target root followed by the container's name. The archive is opened, or made when its
// working file is empty, on first use in a phase and closed, with its tables written
// back, when the target is released. Outputs are compressed (zlib, fast) unless their
// extension names data that is compressed already; every 64 MiB written the archive is
// flushed, so that the install's byte count follows the archive file's growth.
//
// The repack_into options: type_and_creator (given to the archive file at release),
// compression_ratio (the size factor, 0.5 unless given), disable_compression. With the
// "nondestructive" start-up option nothing is compressed either, and the archive file is
// written without the verifying cache.
#pragma once

#include <memory>
#include <string>

#include "base/InstallerFile.h"
#include "repack/RepackTarget.h"

class VRKTarget final : public RepackTarget {
 public:
  // Flush after more than this many bytes written since the last flush.
  static constexpr u64 kFlushInterval = 0x3FFFFFF;
  static constexpr float kDefaultCompressionRatio = 0.5f;
  // The archive's priority in the library's registry: below every archive of the script.
  static constexpr i32 kArchivePriority = 2000;

  // The repack_into operation's factory. The archive is targetRoot followed by container;
  // below a root, a container that is absolute or climbs out with ".." is refused, and a
  // container is needed in any case. uninstall is kept alive by the operation.
  static Result Create(std::unique_ptr<RepackTarget>& out, const std::string& targetRoot, const char* container,
                       const ConflictResolution& resolution, const UninstallInfo* uninstall, const char* options);

  VRKTarget(const std::string& archivePath, const ConflictResolution& resolution, const UninstallInfo* uninstall,
            const char* options);
  // A target destroyed without its release lets go of what it holds; the results are
  // dropped.
  ~VRKTarget() override;

  bool CanWriteInPieces() const override { return true; }
  Result ConflictCheckFile(const char* /*name*/) override { return Result(); }
  // Declares the archive file.
  Result ConflictCheckTarget() override;
  Result PreflightFile(const char* /*name*/) override { return Result(); }
  // name is the name inside the archive. A delete_marker option makes a delete marker for
  // it first.
  Result Open(const char* name, const char* source, u64 size, const char* options) override;
  // The archive file is created at the first Write, with the size Open was told, or with
  // this Write's size when that was unknown; more bytes than that are an ERROR.
  Result Write(const void* data, u32 size) override;
  // An output that received nothing is created empty, unless a delete marker stands for
  // it. An output that is not whole (a Write failed, or bytes are missing) and a file the
  // library cannot finish are taken out of the archive.
  Result Close() override;
  // Takes out of the archive the entry this output created; always SUCCESS.
  Result Abort() override;
  // Abort has removed all there was: entries of an archive are no files of the plan.
  Result AbandonOutput(const char* /*name*/) override { return Result(); }
  Result PostflightFile(const char* /*name*/) override { return Result(); }
  // Discards an output left open, flushes and closes the archive (also when its unit
  // cannot be had), adds its growth to the install's bytes and gives the archive file the
  // type codes of the options. A phase that never opened the archive leaves it alone.
  Result ReleaseTarget() override;
  float GetDurationFactor() const override { return 6.0f; }
  float GetSizeFactor() const override { return compressionRatio_; }
  Result DoVRKCopy(const VRKFile& source, const char* name) override;
  Result GetVRKArchive(VFileArchiveHandle& archive) override;

  // For tests.
  const std::string& GetArchivePath() const { return archivePath_; }
  u64 GetBytesWritten() const { return bytesWritten_; }

 private:
  Result OpenArchive();
  // Makes the unit chain of the archive's working file.
  IOUnit* MakeArchiveUnit(const std::string& workingPath) const;
  Result FlushIfNeeded();
  // Adds the unit's growth since it was last measured to the install's bytes.
  Result UpdateInstallSize(IOUnit* unit, const char* tag);
  // "<archive path> : <name>", in slash form.
  std::string OutputSubject(const std::string& name) const;
  Result CreateOutputFile(u64 size);
  // Write without the bookkeeping of its failure.
  Result Append(const void* data, u32 size);

  VFileArchiveHandle archive_ = nullptr;
  std::string archivePath_;  // internal form
  std::string workingPath_;  // slash form; where the archive is written in this phase
  u64 lastKnownSize_ = 0;
  VFileFileHandle output_ = nullptr;
  std::string outputName_;  // empty between outputs
  u32 createFlags_ = 0;
  u64 bytesExpected_ = 0;  // of the output being written; kUnknownSize until known
  bool deleteMarkerMade_ = false;
  bool writeFailed_ = false;  // of the output being written
  u64 bytesWritten_ = 0;
  u64 totalAtLastFlush_ = 0;
  float compressionRatio_ = kDefaultCompressionRatio;
  TypeAndCreator typeAndCreator_ = {0, 0};
  bool compressionDisabled_ = false;
};
