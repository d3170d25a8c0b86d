/*
 * Holds the open archives and the repack target that operations share, and takes them down again.
 * Archives lie on two stacks but close in one order, because every push stamps its entry with the
 * shared archiveSequence and PopArchive compares the two tops. EndPhase drains both stacks through
 * PopArchive, and Reset builds on EndPhase.
 */
#include "phases/InstallerState.h"

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "System/GlobalUse/CoreModules.h"
#include "System/Log/Assert.h"

namespace {
constexpr const char* kModuleName = "InstallerState";
}  // namespace

InstallerState gInstallerState;

InstallerState::InstallerState() : use_(kModuleName) { GlobalUse::AddDependency(kModuleName, CoreModule::kVorkel); }

InstallerState::~InstallerState() { Reset(); }

ArchiveStack& InstallerState::GetArchiveStack(unsigned channel) {
  QUORVANE_ASSERT(channel < kArchiveChannels);
  return archiveStacks_[channel];
}

void InstallerState::PushArchive(unsigned channel, VFileArchiveHandle archive) {
  GetArchiveStack(channel).push_back({archive, archiveSequence});
}

Result InstallerState::PopArchive() {
  ArchiveStack& first = archiveStacks_[0];
  ArchiveStack& second = archiveStacks_[1];
  if (first.empty() && second.empty()) {
    return Result(Result::ERROR, "Archive stack is unbalanced. (InstallerState::PopArchive)");
  }
  // Channel 1 wins only when it is strictly newer: an equal sequence goes to channel 0.
  const bool fromSecond = first.empty() || (!second.empty() && second.back().sequence > first.back().sequence);
  // With 6003 on top of channel 0 and 6005 on channel 1, channel 1 is popped; with 6005 on both,
  // channel 0 is.
  ArchiveStack& chosen = fromSecond ? second : first;
  const VFileArchiveHandle archive = chosen.back().archive;
  chosen.pop_back();
  if (archive == nullptr) return Result();

  // Named before the close: a failed close may already have let the archive go.
  const std::string name = GetArchiveDisplayName(archive);
  if (!VFileCloseArchive(archive)) {
    return Result(Result::ERROR, FormatLocalized("{Error%dClosing%s} {ContactTechSupport} (InstallerState::PopArchive)",
                                                 static_cast<int>(VFileGetLastError()), name.c_str()));
  }
  return Result();
}

Result InstallerState::SetRepackTarget(std::unique_ptr<RepackTargetBase> target) {
  const Result released = ReleaseRepackTarget();
  // The new target is stored even when releasing the old one failed, so an error returned here
  // does not mean that it was refused.
  repackTarget_ = std::move(target);
  return released;
}

Result InstallerState::ReleaseRepackTarget() {
  if (repackTarget_ == nullptr) return Result();
  // Taken off the state first, so that the target is gone whatever its release does.
  const std::unique_ptr<RepackTargetBase> target = std::move(repackTarget_);
  return target->ReleaseTarget();
}

void InstallerState::EndPhase() {
  // The count is taken once, before the loop. Each call removes exactly one entry, even when its
  // close fails, so the loop ends with both stacks empty and never meets the unbalanced error.
  for (size_t open = archiveStacks_[0].size() + archiveStacks_[1].size(); open > 0; --open) PopArchive();
  ReleaseRepackTarget();
  ClearCurrentDisc();
  sourceRoot.clear();
  base.clear();
  targetRoot.clear();
  archiveSequence = kFirstArchiveSequence;
  pass = 0;
}

void InstallerState::Reset() {
  EndPhase();
  installFolder.clear();
  uninstallFolder.clear();
  desktopShortcutsAllowed = true;
  extraUninstallLines.clear();
  nonfatalDepth_ = 0;
  bytesWritten = 0;
}
