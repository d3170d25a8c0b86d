#include "phases/ProgressTracker.h"

#include <algorithm>
#include <cmath>

#include "phases/ProgressWindow.h"

namespace {

// The smallest move of the bar worth a post; it is also added to every posted value, so
// that the bar reads slightly ahead rather than behind.
constexpr float kPostingStep = 0.001f;
constexpr float kFullBar = 1.0f;

}  // namespace

ProgressTracker gProgressTracker;

ProgressTracker::ProgressTracker() { Reset(); }

void ProgressTracker::Reset() {
  ranges_.clear();
  ranges_.push_back({0.0f, kFullBar});
  lastPosted_ = 0.0f;
}

void ProgressTracker::PushRange(float start, float size) {
  const Range& top = ranges_.back();
  Range range{top.offset + start * top.scale, top.scale * size};
  // Operations whose weights could not be normalised (they added up to zero) arrive with
  // NaN or infinite bounds; such a range takes no share of the bar instead of poisoning
  // every later position.
  if (!std::isfinite(range.offset)) range.offset = top.offset;
  if (!std::isfinite(range.scale)) range.scale = 0.0f;
  ranges_.push_back(range);
  SetProgress(0.0f);
}

void ProgressTracker::PopRange() {
  if (ranges_.size() > 1) ranges_.pop_back();
}

void ProgressTracker::SetProgress(float fraction) {
  const Range& top = ranges_.back();
  const float position = fraction * top.scale + top.offset;
  // A NaN would pass the test below and then stop every later post.
  if (!std::isfinite(position)) return;
  if (position - lastPosted_ < kPostingStep) return;
  PostProgressValue(std::min(position + kPostingStep, kFullBar));
  lastPosted_ = position;
}

void ProgressRange::Begin(float start, float size) {
  End();
  gProgressTracker.PushRange(start, size);
  active_ = true;
}

void ProgressRange::End() {
  if (!active_) return;
  gProgressTracker.PopRange();
  active_ = false;
}
