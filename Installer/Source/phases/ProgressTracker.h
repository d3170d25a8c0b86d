// The install's one progress bar, shared out as nested sub-ranges: the install road splits
// it between its phases, each phase between its operations by their weights, and an
// operation reports fractions of its own share. The tracker maps such a fraction onto the
// bar and posts a new bar value only when the bar has moved by a thousandth or more, so
// that a whole install posts about a thousand values however often operations report.
//
// Used by the engine thread during an install and by the main thread for the reset before
// that thread starts, never by both at once; there is no lock.
#pragma once

#include <vector>

class ProgressTracker {
 public:
  ProgressTracker();

  // Back to the whole bar with nothing posted yet.
  void Reset();
  // A range relative to the current one (start and size are fractions of it), reported
  // as begun.
  void PushRange(float start, float size);
  // The bottom range, the whole bar, is never removed.
  void PopRange();
  // The current range is that fraction (0 to 1) done.
  void SetProgress(float fraction);

 private:
  struct Range {
    float offset;  // where the range starts on the bar
    float scale;   // its width on the bar
  };

  std::vector<Range> ranges_;
  float lastPosted_ = 0.0f;  // the position (not the value) of the last post
};

extern ProgressTracker gProgressTracker;

// One sub-range of gProgressTracker for the lifetime of the object, or until End.
class ProgressRange {
 public:
  ProgressRange() = default;
  ProgressRange(float start, float size) { Begin(start, size); }
  ~ProgressRange() { End(); }
  ProgressRange(const ProgressRange&) = delete;
  ProgressRange& operator=(const ProgressRange&) = delete;

  // Ends the range this object holds, if any, before pushing the new one, so that the new
  // range is a sibling of the old one rather than nested in it.
  void Begin(float start, float size);
  void End();

 private:
  bool active_ = false;
};
