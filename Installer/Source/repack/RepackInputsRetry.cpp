#include "repack/RepackInputsRetry.h"

#include <string>

#include "base/TextTemplates.h"
#include "Packages/IOUnit/IOAlignUnit.h"
#include "Packages/IOUnit/IOFileUnit.h"
#include "Packages/Vorkel/Archive.h"
#include "Packages/Vorkel/VFile.h"
#include "phases/InstallLog.h"
#include "phases/InstallerEngine.h"
#include "phases/InstallerState.h"
#include "System/File/File.h"
#include "System/Time/Time.h"

namespace {

// Read only, positioned at the end, and only an existing file: a disc that has been taken
// out must not leave an empty archive file behind where the archive was.
constexpr u32 kReadMode = File::kOpenExisting | File::kOpenAppend | File::kOpenNoLock | File::kOpenRead;
constexpr u32 kUncachedReadMode = kReadMode | File::kOpenNoCache;
// The uncached file is read through one line of 128 KiB blocks.
constexpr u32 kUncachedBlockSize = 0x20000;
constexpr u32 kUncachedLines = 1;
constexpr u32 kUncachedAlignment = 0x10000;
constexpr u8 kOn = 1;

constexpr RepackRetryClock kRealClock{Time::GetSeconds};
const RepackRetryClock* gClock = &kRealClock;

IOUnit* MakeArchiveUnit(const char* path, ArchiveCaching caching) {
  if (caching == ArchiveCaching::kNormal) return IOFileUnit::Create(nullptr, path, kReadMode);
  IOUnit* file = IOFileUnit::Create(nullptr, path, kUncachedReadMode);
  if (file == nullptr) return nullptr;
  return IOAlignUnit::Create(0, kUncachedBlockSize, kUncachedLines, kOn, kOn, kUncachedAlignment, file);
}

// The archive file at path, opened anew with the priority it had.
bool OpenArchiveFile(const char* path, i32 priority, ArchiveCaching caching, VFileArchiveHandle* archive) {
  IOUnit* unit = MakeArchiveUnit(path, caching);
  if (unit == nullptr) return false;
  const bool opened = VFileOpenArchiveIOUnit(unit, path, priority, 0, archive);
  IOUnit::Release(unit);
  return opened;
}

struct ViewOf {
  VFileArchiveHandle parent = nullptr;
  std::string subPath;
};

// The interface does not say which archive a view views, nor below which path.
bool DescribeView(VFileArchiveHandle handle, ViewOf* view) {
  const ArchiveLock archive(handle);
  if (!archive || !archive->IsView()) return false;
  view->parent = archive->parent;
  view->subPath = archive->prefix;
  return true;
}

bool ReopenEntry(ArchiveStackEntry& entry, ArchiveCaching caching) {
  i32 priority = 0;
  char name[VFILE_MAX_PATH];
  if (!VFileGetArchivePriority(entry.archive, &priority) || !VFileGetArchiveName(entry.archive, name, sizeof name)) {
    return true;
  }
  bool packed = false;
  VFileHasArchiveIOUnit(entry.archive, &packed);
  if (!packed) return true;

  ViewOf view;
  const bool isView = DescribeView(entry.archive, &view);
  i32 parentPriority = priority;
  if (isView && !VFileGetArchivePriority(view.parent, &parentPriority)) return true;

  VFileCloseArchive(entry.archive);
  entry.archive = nullptr;
  if (!isView) return OpenArchiveFile(name, priority, caching, &entry.archive);
  // The view holds its archive; the archive's own handle goes again once the view is open.
  VFileArchiveHandle parent = nullptr;
  if (!OpenArchiveFile(name, parentPriority, caching, &parent)) return false;
  const bool opened = VFileOpenArchiveView(parent, view.subPath.c_str(), priority, &entry.archive);
  VFileCloseArchive(parent);
  return opened;
}

}  // namespace

void SetRepackRetryClock(const RepackRetryClock* clock) { gClock = clock != nullptr ? clock : &kRealClock; }

bool ReopenOpenArchives(ArchiveCaching caching) {
  bool all = true;
  for (unsigned channel = 0; channel < InstallerState::kArchiveChannels; ++channel) {
    for (ArchiveStackEntry& entry : gInstallerState.GetArchiveStack(channel)) {
      if (entry.archive != nullptr && !ReopenEntry(entry, caching)) all = false;
    }
  }
  return all;
}

RetryPolicy::~RetryPolicy() {
  // Nothing to say if it fails: the entries left without a handle fail their next lookup.
  if (reopenedUncached_) ReopenOpenArchives(ArchiveCaching::kNormal);
}

bool RetryPolicy::ShouldRetry(const Result& failure) {
  ++attempts_;
  if (attempts_ == 1) return true;
  if (attempts_ > kMaxAttempts || gInstallerEngine.IsCanceled()) return false;
  if (attempts_ == 2) {
    reopenedUncached_ = true;
    if (!ReopenOpenArchives(ArchiveCaching::kUncached)) return false;
    firstRetrySeconds_ = gClock->seconds();
  } else if (gClock->seconds() - firstRetrySeconds_ > kTimeLimitSeconds) {
    return false;
  }
  gInstallLog.AddLine(FormatFull("Error encountered. Retrying: %s", failure.message.c_str()));
  return true;
}
