// The progress window: a bar that never goes back, the status line and the stop key,
// redrawn in place at most once per redraw interval.
#include "app/Accelerator.h"
#include "app/PrintableText.h"
#include "app/StartupState.h"
#include "app/TerminalFrontEnd.h"
#include "app/TerminalFrontEndText.h"
#include "base/TextTemplates.h"
#include "System/Time/Time.h"

namespace {

constexpr const char* kStopKeyName = "Ctrl-C";
// Wider bars read no better.
constexpr u32 kWidestBar = 72;

u64 NowMilliseconds() { return Time::GetMicroseconds() / 1000; }

}  // namespace

void TerminalFrontEnd::ProgressShow(const char*) {
  // The page of the other form is a web page; a terminal shows the plain form.
  screen_.ClearLive();
  progress_ = Progress{};
  progress_.shown = true;
  progress_.status = FormatLocalized("{PreparingToInstall}");
  PrintHeading(GetWindowTitle());
  DrawProgress();
}

void TerminalFrontEnd::ProgressUpdateBar(float value) {
  if (!(value > progress_.bar)) return;  // NaN never moves it either
  progress_.bar = value < 1.0f ? value : 1.0f;
  RequestProgressDraw();
}

void TerminalFrontEnd::ProgressSetMessage(const char* text) {
  progress_.status = text != nullptr ? text : "";
  RequestProgressDraw();
}

void TerminalFrontEnd::ProgressWaitForOK(REvent* event) {
  progress_.okEvent = event;
  progress_.button = StopButton::kOK;
  if (progress_.shown) DrawProgress();
  AnswerIfNobodyCan();
}

void TerminalFrontEnd::ProgressDisableStop() {
  if (progress_.button != StopButton::kStop) return;
  progress_.button = StopButton::kDisabled;
  if (progress_.shown) DrawProgress();
}

void TerminalFrontEnd::ProgressHide() {
  if (!progress_.shown) return;
  DrawProgress();
  screen_.KeepLive();
  progress_.shown = false;
  // A hidden OK button cannot be pressed, and the engine thread would wait for it for ever.
  if (progress_.okEvent != nullptr) progress_.okEvent->Signal();
  progress_.okEvent = nullptr;
}

std::vector<std::string> TerminalFrontEnd::ProgressLines() const {
  const u32 columns = screen_.Columns();
  const u32 barWidth = columns - 1 < kWidestBar ? columns - 1 : kWidestBar;
  std::string hint;
  const std::string stopTitle = PrintableText(StripAccelerator(FormatLocalized("{Cancel}")), LineBreaks::kToBlanks);
  const std::string okTitle = PrintableText(StripAccelerator(FormatLocalized("{OK}")), LineBreaks::kToBlanks);
  switch (progress_.button) {
    case StopButton::kStop: hint = std::string("[") + kStopKeyName + "/Esc] " + stopTitle; break;
    case StopButton::kDisabled: break;
    case StopButton::kOK: hint = "[Enter] " + okTitle; break;
  }
  return {ProgressBarLine(progress_.bar, barWidth), PrintableText(progress_.status, LineBreaks::kToBlanks), hint};
}

void TerminalFrontEnd::DrawProgress() {
  screen_.SetLive(ProgressLines());
  progress_.lastDrawn = NowMilliseconds();
  progress_.drawPending = false;
}

void TerminalFrontEnd::RequestProgressDraw() {
  if (!progress_.shown) return;
  const u64 sinceDrawn = NowMilliseconds() - progress_.lastDrawn;
  if (sinceDrawn >= options_.progressRedrawMilliseconds || !input_->Valid()) {
    DrawProgress();
    return;
  }
  if (progress_.drawPending) return;
  progress_.drawPending = true;
  input_->RequestTick(static_cast<u32>(options_.progressRedrawMilliseconds - sinceDrawn));
}

void TerminalFrontEnd::HandleProgressKey(const Key& key) {
  const bool stopKey = key.kind == Key::kInterrupt || key.kind == Key::kEscape;
  switch (progress_.button) {
    case StopButton::kStop:
      if (stopKey && options_.stop != nullptr) options_.stop();
      break;
    case StopButton::kDisabled: break;
    case StopButton::kOK:
      // The stop key turned into OK, and Enter presses it as well; a second press finds
      // nothing waiting.
      if ((stopKey || key.kind == Key::kEnter || key.kind == Key::kClosed) && progress_.okEvent != nullptr) {
        REvent* event = progress_.okEvent;
        progress_.okEvent = nullptr;
        event->Signal();
      }
      break;
  }
}
