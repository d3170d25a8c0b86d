// What the plain-file targets share: an output is a file below the target root, declared
// to the conflict manager one by one and written at its working path for the current
// pass through an InstallerFile.
#pragma once

#include <string>

#include "base/InstallerFile.h"
#include "repack/RepackTarget.h"

class FileTargetBase : public RepackTarget {
 public:
  using RepackTarget::RepackTarget;

  Result ConflictCheckFile(const char* name) override;
  Result ConflictCheckTarget() override { return Result(); }
  // Empties the output and closes it; nothing open is nothing to discard.
  Result Abort() override;
  Result AbandonOutput(const char* name) override;
  // Nothing to finish beyond the outputs, which Close has finished.
  Result ReleaseTarget() override { return Result(); }
  float GetDurationFactor() const override { return 1.0f; }
  float GetSizeFactor() const override { return 1.0f; }

 protected:
  // The target root followed by name (JoinToRoot).
  static Result FullPath(const char* name, std::string& path, const char* tag);
  // Opens the working path of the output for the current pass; the resource fork when
  // asked. Starts the output's bookkeeping.
  Result OpenOutput(const char* name, u64 size, bool resourceFork, const char* tag);
  // Created empty when the file has none yet.
  Result OpenResourceFork(const std::string& working);
  // Close's common part: a whole output adds bytesOnDisk, in 4 KiB blocks, to the bytes
  // the install has written and is closed; one that is not whole is discarded.
  Result FinishOutput(u64 bytesOnDisk, bool whole, const char* tag);

  InstallerFile file_;
  u64 declaredSize_ = 0;
  bool writeFailed_ = false;
};
