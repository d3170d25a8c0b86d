// What the installer state needs of a repack target: a way to finish it. The targets
// themselves (plain files, forks, an archive) belong to the repack layer, which derives
// them from this class; the state only holds the one that the current repack_into opened
// and finishes it when its scope or the phase ends.
#pragma once

#include "base/Result.h"

class RepackTargetBase {
 public:
  RepackTargetBase() = default;
  virtual ~RepackTargetBase() = default;
  RepackTargetBase(const RepackTargetBase&) = delete;
  RepackTargetBase& operator=(const RepackTargetBase&) = delete;

  // The end of the repack_into scope: completes and closes whatever the target writes.
  // Called once; the owner destroys the target afterwards, whatever the result.
  virtual Result ReleaseTarget() = 0;
};
