// A repack target: where the repack operations inside one repack_into element write their
// outputs. FileTarget writes plain files below the target root, ForkTarget the data or the
// resource fork of such files, VRKTarget files inside one archive. A target writes only
// where the conflict manager planned its outputs, under their working names, so nothing
// appears under a final name before the commit.
//
// The repack_into operation makes one target per phase and hands it to the installer
// state, which releases and destroys it when the scope or the phase ends. Each output is
// written as Open, any number of Writes (exactly one where CanWriteInPieces is false), then
// Close, or Abort for an output that must not stand. Used on one thread at a time.
#pragma once

#include <string>

#include "base/Result.h"
#include "base/VRKFile.h"
#include "Packages/Vorkel/VFile.h"
#include "phases/RepackTargetBase.h"
#include "plan/ConflictResolution.h"
#include "plan/UninstallInfo.h"
#include "System/Types.h"

class RepackTarget : public RepackTargetBase {
 public:
  // The size given to Open for an output whose size is not known beforehand.
  static constexpr u64 kUnknownSize = ~u64{0};
  // The largest output a target takes: sizes and offsets of files are 32-bit.
  static constexpr u64 kMaxOutputSize = 0xFFFFFFFF;

  // uninstall is borrowed from the repack_into operation, which outlives the target; null
  // is the default rule.
  RepackTarget(const ConflictResolution& resolution, const UninstallInfo* uninstall);

  // Whether an output may arrive in several Writes.
  virtual bool CanWriteInPieces() const = 0;
  // ConflictCheck of one output and of the target itself: the declarations of what will be
  // written.
  virtual Result ConflictCheckFile(const char* name) = 0;
  virtual Result ConflictCheckTarget() = 0;
  virtual Result PreflightFile(const char* name) = 0;

  // Begins the output called name, made from source (the input's name, may be empty), of
  // size bytes (kUnknownSize when not known; 4 GiB and more is an ERROR). options is the repack
  // element's option text. After a result worse than WARNING nothing is open; a WARNING
  // (say, type codes that could not be set) leaves a usable output open.
  virtual Result Open(const char* name, const char* source, u64 size, const char* options) = 0;
  // Appends to the open output.
  virtual Result Write(const void* data, u32 size) = 0;
  // Finishes the open output. An output that is known not to be whole (a Write failed, or
  // fewer bytes came than Open was told) does not stand: it is discarded as by Abort and
  // the result is an ERROR.
  virtual Result Close() = 0;
  // Discards the open output: for a failed read or write and for a cancel, never for a
  // WARNING. The output's place stays planned, so it can be opened again for a retry.
  virtual Result Abort() = 0;
  // Gives the output up for good, after its repack failed inside a nonfatal scope: what
  // was on disk before stays as it was after the commit. Call it after Abort or Close.
  virtual Result AbandonOutput(const char* name) = 0;
  virtual Result PostflightFile(const char* name) = 0;

  // Multiply the duration weight and the disk bytes of each repack into the target.
  virtual float GetDurationFactor() const = 0;
  virtual float GetSizeFactor() const = 0;

  // Only an archive target has these; the others answer the ERROR "Current target is not
  // an VRK archive." (each of the two texts carries the other one's tag).
  // Copies a stored archive file as it is stored, without decoding it.
  virtual Result DoVRKCopy(const VRKFile& source, const char* name);
  // The archive the target writes, opened on first use; the target keeps it.
  virtual Result GetVRKArchive(VFileArchiveHandle& archive);

 protected:
  const ConflictResolution& Resolution() const { return resolution_; }
  const UninstallInfo* Uninstall() const { return uninstall_; }

  // root followed by name. Below a root, a name that is absolute or climbs out with ".." is
  // refused (tag names the caller); without one, names are full paths.
  static Result JoinToRoot(const std::string& root, const char* name, std::string& path, const char* tag);
  // The ERROR for a size that a target cannot write; subject names the output.
  static Result SizeTooLarge(const std::string& subject, const char* tag);
  // Shows "Installing <last component of name>" on the progress window.
  static void ShowInstallingStatus(const std::string& name);

 private:
  ConflictResolution resolution_;
  const UninstallInfo* uninstall_;
};
