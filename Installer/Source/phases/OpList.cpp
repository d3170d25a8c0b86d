/*
 * Runs one virtual operation of every Op through a shared loop, RunOpPhase, and lets
 * ProcessPhaseResult decide after each call whether the loop goes on. CalculateSizeAndDuration has
 * to come before the phases that show progress, since it turns the raw estimates into the weights
 * from which they cut their slices.
 */
#include "phases/OpList.h"

#include <cmath>

#include "base/TextTemplates.h"
#include "phases/InstallLog.h"
#include "phases/InstallerState.h"
#include "phases/ProgressTracker.h"
#include "System/Log/Assert.h"

void OpList::Append(std::unique_ptr<Op> op) {
  QUORVANE_ASSERT(op != nullptr);
  ops_.push_back(std::move(op));
}

void OpList::DeleteAll() {
  ops_.clear();
  totalDiskBytes_ = 0;
}

template <OpList::Slot slot, bool withProgress>
bool OpList::RunOpPhase(std::vector<Result>& results) {
  bool keepGoing = true;
  float start = 0.0f;
  for (const std::unique_ptr<Op>& op : ops_) {
    ProgressRange slice;
    if constexpr (withProgress) {
      // Slices lie end to end: weights 0.2, 0.5 and 0.3 start at 0, 0.2 and 0.7.
      slice.Begin(start, op->weight);
      start += op->weight;
    }
    ProcessPhaseResult(((*op).*slot)(), results, keepGoing);
    slice.End();
    if (!keepGoing) break;
  }
  // Reached after an early stop too, because the loop is left by break and not by return.
  gInstallerState.EndPhase();
  return keepGoing;
}

void OpList::ProcessPhaseResult(Result result, std::vector<Result>& results, bool& keepGoing) const {
  // Seen only once the running operation has returned, so a cancel costs at most one
  // operation; inside a nonfatal scope too.
  if (IsCanceled() && result.severity != Result::CANCEL) {
    // The operation's own result, even an ERROR, is replaced and its message is not logged. A
    // result that is already CANCEL keeps its own text.
    result = Result(Result::CANCEL, FormatLocalized("{InstallCanceled}"));
  }
  // The depth is read after the operation has returned, so a scope it opened or closed itself
  // already counts for its own result.
  if (result.severity == Result::ERROR && !result.alwaysFatal && gInstallerState.InNonfatalScope()) {
    result.severity = Result::MESSAGE;
  } else if (result.IsError()) {
    keepGoing = false;
  }
  if (result.severity > Result::MESSAGE) results.push_back(result);
  gInstallLog.AddResult(result);
}

bool OpList::Validate(std::vector<Result>& results) { return RunOpPhase<&Op::Validate, false>(results); }

bool OpList::CalculateSizeAndDuration(std::vector<Result>& results) {
  // When the phase stops early, the total keeps its previous value and the weights stay raw
  // estimates.
  if (!RunOpPhase<&Op::CalculateSizeAndDuration, false>(results)) return false;
  totalDiskBytes_ = 0;
  for (const std::unique_ptr<Op>& op : ops_) totalDiskBytes_ += op->diskBytes;
  NormaliseWeights();
  return true;
}

void OpList::NormaliseWeights() {
  if (ops_.empty()) return;
  // An estimate below zero or not finite would put a slice outside the bar, so it
  // counts as nothing.
  for (const std::unique_ptr<Op>& op : ops_) {
    if (!std::isfinite(op->weight) || op->weight < 0.0f) op->weight = 0.0f;
  }
  // Estimates of 1, 3 and -2 have become 1, 3 and 0 by now; their sum of 4 gives weights 0.25,
  // 0.75 and 0. Summing in double keeps large float estimates from overflowing to infinity.
  double sum = 0.0;
  for (const std::unique_ptr<Op>& op : ops_) sum += op->weight;
  if (sum > 0.0) {
    const double factor = 1.0 / sum;
    for (const std::unique_ptr<Op>& op : ops_) op->weight = static_cast<float>(op->weight * factor);
    return;
  }
  // Nothing to go by: the bar still moves, one equal step per operation.
  const float share = static_cast<float>(1.0 / static_cast<double>(ops_.size()));
  for (const std::unique_ptr<Op>& op : ops_) op->weight = share;
}

bool OpList::ConflictCheck(std::vector<Result>& results) { return RunOpPhase<&Op::ConflictCheck, false>(results); }

bool OpList::Preflight(std::vector<Result>& results) { return RunOpPhase<&Op::Preflight, true>(results); }

bool OpList::Execute(std::vector<Result>& results) { return RunOpPhase<&Op::Execute, true>(results); }

bool OpList::Postflight(std::vector<Result>& results) { return RunOpPhase<&Op::Postflight, true>(results); }
