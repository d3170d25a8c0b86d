#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "app/Terminal.h"

namespace {

constexpr TerminalSize kUnknownSize = {24, 80};

// The signals whose default ends the process, leaving the terminal as it was at the time.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kEndingSignalCount = sizeof(kEndingSignals) / sizeof(kEndingSignals[0]);

// What the handlers need, held here because a handler is given nothing else. The mode is
// written before heldFd names the terminal, and read only after heldFd was taken.
std::atomic<bool> claimed{false};
std::atomic<int> heldFd{-1};
termios savedMode;
struct sigaction previousActions[kEndingSignalCount];
bool handlerInstalled[kEndingSignalCount];

void RestoreAndResignal(int signalNumber) {
  RestoreTerminalMode();
  for (size_t i = 0; i < kEndingSignalCount; ++i)
    if (kEndingSignals[i] == signalNumber) sigaction(signalNumber, &previousActions[i], nullptr);
  // Blocked while this handler runs, so it arrives with the previous action once we return;
  // a fault comes back by itself when its instruction runs again.
  raise(signalNumber);
}

void InstallHandlers() {
  struct sigaction action = {};
  action.sa_handler = RestoreAndResignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kEndingSignalCount; ++i) {
    handlerInstalled[i] = false;
    if (sigaction(kEndingSignals[i], nullptr, &previousActions[i]) != 0) continue;
    // An ignored signal (a hang-up under nohup) ends nothing, so it needs no restoring.
    if (previousActions[i].sa_handler == SIG_IGN) continue;
    handlerInstalled[i] = sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

void RemoveHandlers() {
  for (size_t i = 0; i < kEndingSignalCount; ++i)
    if (handlerInstalled[i]) sigaction(kEndingSignals[i], &previousActions[i], nullptr);
}

void RestoreAtExit() { RestoreTerminalMode(); }

}  // namespace

TerminalSize GetTerminalSize(int fd) {
  winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return kUnknownSize;
  return {size.ws_row, size.ws_col};
}

bool WriteFully(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      pollfd wait = {fd, POLLOUT, 0};
      poll(&wait, 1, -1);
    } else {
      return false;
    }
  }
  return true;
}

RawTerminalMode::RawTerminalMode(int fd) {
  if (!isatty(fd) || claimed.exchange(true)) return;
  termios raw;
  if (tcgetattr(fd, &savedMode) != 0) {
    claimed.store(false);
    return;
  }
  raw = savedMode;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    claimed.store(false);
    return;
  }
  heldFd.store(fd);
  static const bool exitHookRegistered = std::atexit(RestoreAtExit) == 0;
  (void)exitHookRegistered;
  InstallHandlers();
  active_ = true;
}

RawTerminalMode::~RawTerminalMode() {
  if (!active_) return;
  RemoveHandlers();
  RestoreTerminalMode();
  claimed.store(false);
}

void RestoreTerminalMode() {
  const int fd = heldFd.exchange(-1);
  if (fd >= 0) tcsetattr(fd, TCSANOW, &savedMode);
}
