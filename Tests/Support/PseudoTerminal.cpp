/*
 * Opens a terminal pair and lets a background thread gather what is written to the slave side,
 * while the test types on the master. masterMutex_ guards the master descriptor, mutex_ the
 * gathered output; the collector releases the first before taking the second. Waiting callers are
 * woken after each appended chunk.
 */
#include "Support/PseudoTerminal.h"

#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

PseudoTerminal::PseudoTerminal(unsigned short rows, unsigned short columns) {
  winsize size = {};
  size.ws_row = rows;
  size.ws_col = columns;
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    master_ = slave_ = -1;
    return;
  }
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  collector_ = std::thread([this] { Collect(); });
}

PseudoTerminal::~PseudoTerminal() {
  if (collector_.joinable()) {
    const uint64_t one = 1;
    // Collect never reads this event, so it stays readable and ends the thread at its next poll.
    // The join must precede the closes, as the thread polls both descriptors.
    while (write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    collector_.join();
  }
  if (stopFd_ >= 0) close(stopFd_);
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PseudoTerminal::Type(std::string_view keys) {
  std::lock_guard<std::mutex> lock(masterMutex_);
  while (!keys.empty()) {
    const ssize_t written = write(master_, keys.data(), keys.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    keys.remove_prefix(static_cast<size_t>(written));
  }
}

void PseudoTerminal::HangUp() {
  // Never while the collector waits on the master, whose number could be reused.
  std::lock_guard<std::mutex> lock(masterMutex_);
  if (master_ >= 0) close(master_);
  master_ = -1;
}

std::string PseudoTerminal::Output() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

// Returns the position just past the match, ready to serve as the next from: "ok" found at 10
// gives 12. npos means the time ran out.
size_t PseudoTerminal::WaitForOutput(const std::string& text, size_t from, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t found = std::string::npos;
  changed_.wait_for(lock, limit, [&] {
    found = from <= output_.size() ? output_.find(text, from) : std::string::npos;
    return found != std::string::npos;
  });
  return found == std::string::npos ? std::string::npos : found + text.size();
}

void PseudoTerminal::Collect() {
  for (;;) {
    char chunk[4096];
    ssize_t count = 0;
    {
      // Short waits, so that a hang-up gets its turn.
      std::lock_guard<std::mutex> masterLock(masterMutex_);
      if (master_ < 0) return;
      pollfd waits[2] = {{master_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      if (poll(waits, 2, 20) < 0 && errno != EINTR) return;
      if (waits[1].revents != 0) return;
      if ((waits[0].revents & POLLIN) != 0) {
        count = read(master_, chunk, sizeof chunk);
        if (count < 0 && errno != EINTR) return;
      } else if ((waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // The slave is closed for now; output may still come once it is opened again.
      }
    }
    if (count <= 0) {
      // Runs without the lock, so Type and HangUp can take it, and keeps a hung-up slave, for
      // which poll returns at once, from causing a busy loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    output_.append(chunk, static_cast<size_t>(count));
    changed_.notify_all();
  }
}
