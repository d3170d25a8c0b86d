// What the operations of one install share while a phase runs. Every phase walks the
// operations from the first to the last, so the scope elements rebuild the per-phase part
// (open archives, the repack target, the disc, the roots, the pass) from scratch and
// EndPhase takes down whatever a phase left open, also one that stopped early. The
// per-install part (folders, the nonfatal depth, the byte counter, extra uninstall lines)
// lives from one Reset, at the start of an install, to the next.
//
// Used by one thread at a time: the main thread while the script is loaded and the
// install confirmed, the engine thread during the install. There is no lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "base/Result.h"
#include "phases/RepackTargetBase.h"
#include "System/GlobalUse/GlobalUse.h"
#include "System/Types.h"

// The disc asked for by the current disc element.
struct DiscInfo {
  std::string volumeTitle;
  std::string checkFile;
  std::string discName;
};

// One archive opened by an archive element. A null archive is an optional one that did
// not open; it is popped like any other and closes nothing.
struct ArchiveStackEntry {
  VFileArchiveHandle archive = nullptr;
  u32 sequence = 0;  // when it was pushed, on the time line shared by both channels
};

using ArchiveStack = std::vector<ArchiveStackEntry>;

class InstallerState {
 public:
  static constexpr unsigned kArchiveChannels = 2;
  // Where the archive sequence starts in every phase; the sequence is also the priority
  // of the archives opened in the phase.
  static constexpr u32 kFirstArchiveSequence = 6000;

  InstallerState();
  // Closes whatever is still open.
  ~InstallerState();
  InstallerState(const InstallerState&) = delete;
  InstallerState& operator=(const InstallerState&) = delete;

  // channel is 0 or 1; the archive element checks it before anything is pushed.
  ArchiveStack& GetArchiveStack(unsigned channel);
  // Pushes with the current archiveSequence; the caller raises the sequence before it
  // opens the archive.
  void PushArchive(unsigned channel, VFileArchiveHandle archive);
  // Pops the newest entry of the two stacks (channel 0 on equal sequences) and closes its
  // archive. The entry is gone also when the close fails.
  Result PopArchive();

  // The state owns the target from here on. A target still set is released first and its
  // result returned; SUCCESS when none was set.
  Result SetRepackTarget(std::unique_ptr<RepackTargetBase> target);
  RepackTargetBase* GetRepackTarget() const { return repackTarget_.get(); }
  // Finishes the target and destroys it; the result is the target's. SUCCESS without one.
  Result ReleaseRepackTarget();

  void SetCurrentDisc(const DiscInfo& disc) { currentDisc_ = disc; }
  void ClearCurrentDisc() { currentDisc_ = DiscInfo(); }
  const DiscInfo& GetCurrentDisc() const { return currentDisc_; }

  void BeginNonfatal() { ++nonfatalDepth_; }
  void EndNonfatal() { --nonfatalDepth_; }
  bool InNonfatalScope() const { return nonfatalDepth_ > 0; }

  // After every phase: closes every archive still open, newest first, releases the
  // repack target and clears the per-phase values. Nothing that fails here fails the
  // phase, so every result is dropped.
  void EndPhase();
  // At the start of every install and at exit: EndPhase, then the per-install values.
  void Reset();

  // Read and written directly by the operations that own them.
  std::string installFolder;                     // per install; internal form with a trailing "\"
  std::string uninstallFolder;                   // per install
  std::string sourceRoot;                        // per phase
  std::string base;                              // per phase
  std::string targetRoot;                        // per phase
  bool desktopShortcutsAllowed = true;           // per install
  u32 archiveSequence = kFirstArchiveSequence;   // per phase: the sequence of the newest archive
  u32 pass = 0;                                  // per phase
  u64 bytesWritten = 0;                          // per install: by the repack targets
  std::vector<std::string> extraUninstallLines;  // per install

 private:
  // Keeps the archive library up until this object has closed what it holds at exit.
  GlobalUse use_;
  ArchiveStack archiveStacks_[kArchiveChannels];
  std::unique_ptr<RepackTargetBase> repackTarget_;
  DiscInfo currentDisc_;
  i32 nonfatalDepth_ = 0;  // per install
};

extern InstallerState gInstallerState;
