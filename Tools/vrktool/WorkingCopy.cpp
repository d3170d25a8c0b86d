#include "WorkingCopy.h"

#include <unistd.h>

#include <cstdio>

#include "Packages/IOUnit/IOFileUnit.h"
#include "System/File/File.h"

namespace VrkTool {
namespace {

// Read and write, the file must not exist yet.
constexpr u32 kNewFileMode =
    File::kOpenRead | File::kOpenWrite | File::kOpenNoLock | File::kOpenCreateTruncate | File::kOpenExclusive;
// Names tried before giving up; others are only left by runs that were killed.
constexpr int kNameAttempts = 100;

}  // namespace

WorkingCopy::~WorkingCopy() {
  if (!path_.empty() && !committed_) File::Delete(path_.c_str());
}

bool WorkingCopy::PickName() {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string candidate =
        target_ + ".vrktool-" + std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(attempt);
    if (File::GetFileType(candidate.c_str()) == File::kTypeMissing) {
      path_ = candidate;
      return true;
    }
  }
  return false;
}

IOUnit* WorkingCopy::CreateEmpty(std::string* error) {
  IOUnit* unit = PickName() ? IOFileUnit::Create(nullptr, path_.c_str(), kNewFileMode) : nullptr;
  if (unit == nullptr) {
    *error = "cannot create a working file beside \"" + target_ + "\"";
    path_.clear();
  }
  return unit;
}

bool WorkingCopy::CopyTarget(std::string* error) {
  if (!PickName() || !File::Copy(target_.c_str(), path_.c_str(), false)) {
    *error = "cannot copy the archive \"" + target_ + "\" to a working file beside it";
    // A failed copy leaves no destination, and the name may be someone else's.
    path_.clear();
    return false;
  }
  return true;
}

bool WorkingCopy::Commit(std::string* error) {
  // File::Move never replaces its destination; the swap has to be one step, so that
  // the archive's name always holds a whole archive.
  if (path_.empty() || std::rename(path_.c_str(), target_.c_str()) != 0) {
    *error = "cannot put the new archive in the place of \"" + target_ + "\"";
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace VrkTool
