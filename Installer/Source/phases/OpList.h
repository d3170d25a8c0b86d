// The operations of the loaded install script and the six phases that run them. A phase
// calls its slot of every operation in list order, writes every result to the install
// log, lists the ones the user must see and stops after the first that is too severe:
//   - a pending cancel turns the next result, even a SUCCESS, into CANCEL "{InstallCanceled}";
//   - an ERROR inside a nonfatal scope becomes a MESSAGE that is logged but not listed;
//   - any other ERROR, and every CANCEL, is listed and stops the phase;
//   - WARNINGs are listed, MESSAGEs and SUCCESSes only logged.
// However a phase ends, the installer state's per-phase part is taken down after it.
#pragma once

#include <memory>
#include <vector>

#include "base/Result.h"
#include "phases/Op.h"
#include "System/Types.h"

class OpList {
 public:
  OpList() = default;
  virtual ~OpList() = default;
  OpList(const OpList&) = delete;
  OpList& operator=(const OpList&) = delete;

  void Append(std::unique_ptr<Op> op);
  // Destroys every operation and forgets the total disk space.
  void DeleteAll();
  size_t Count() const { return ops_.size(); }
  // The sum of the operations' disk bytes, known once CalculateSizeAndDuration has run.
  u64 GetTotalDiskSpace() const { return totalDiskBytes_; }

  // Each is true when the phase ran to its end; results receives what the user is shown.
  bool Validate(std::vector<Result>& results);
  // Also totals the disk bytes and shares the bar out: afterwards the weights add up to
  // 1, each operation's in proportion to its estimate. An estimate below zero or not
  // finite counts as none; when no operation estimated anything, all get equal shares.
  bool CalculateSizeAndDuration(std::vector<Result>& results);
  bool ConflictCheck(std::vector<Result>& results);
  // The last three give each operation a sub-range of the current progress range, as
  // wide as its weight.
  bool Preflight(std::vector<Result>& results);
  bool Execute(std::vector<Result>& results);
  bool Postflight(std::vector<Result>& results);

  // Whether a cancel of the install is pending; a plain list is never cancelled.
  virtual bool IsCanceled() const { return false; }

 private:
  using Slot = Result (Op::*)();

  template <Slot slot, bool withProgress>
  bool RunOpPhase(std::vector<Result>& results);
  // One operation's result: listed, logged, softened or turned into a cancel as the
  // rules above say. keepGoing becomes false when the phase must stop.
  void ProcessPhaseResult(Result result, std::vector<Result>& results, bool& keepGoing) const;
  void NormaliseWeights();

  std::vector<std::unique_ptr<Op>> ops_;
  u64 totalDiskBytes_ = 0;
};
