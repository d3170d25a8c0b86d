#include "app/TerminalFrontEndScreen.h"

#include "app/Terminal.h"
#include "app/TerminalFrontEndText.h"

namespace {

constexpr const char* kEraseBelow = "\x1b[J";
constexpr const char* kBell = "\a";

}  // namespace

u32 TerminalScreen::Columns() const { return GetTerminalSize(fd_).columns; }

u32 TerminalScreen::Rows() const { return GetTerminalSize(fd_).rows; }

std::string TerminalScreen::ClearLiveSequence() const {
  if (liveLines_ == 0) return "";
  std::string sequence = "\r";
  if (liveLines_ > 1) sequence += "\x1b[" + std::to_string(liveLines_ - 1) + "A";
  return sequence + kEraseBelow;
}

void TerminalScreen::Print(std::string_view text) {
  std::string out = ClearLiveSequence();
  liveLines_ = 0;
  out += text;
  Write(out);
}

void TerminalScreen::SetLive(const std::vector<std::string>& lines) {
  // The last column stays free: a line that reaches it makes some terminals wrap.
  const u32 width = Columns() > 1 ? Columns() - 1 : 1;
  std::string out = ClearLiveSequence();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += FitToWidth(lines[i], width);
  }
  liveLines_ = static_cast<u32>(lines.size());
  Write(out);
}

void TerminalScreen::ClearLive() {
  const std::string out = ClearLiveSequence();
  liveLines_ = 0;
  Write(out);
}

void TerminalScreen::KeepLive() {
  if (liveLines_ == 0) return;
  liveLines_ = 0;
  Write("\r\n");
}

void TerminalScreen::Bell() { Write(kBell); }

void TerminalScreen::Write(std::string_view text) {
  if (text.empty()) return;
  MutexLock lock(&writeMutex_);
  // A terminal that went away has nobody to read it; the windows still end as they must.
  WriteFully(fd_, text);
}
