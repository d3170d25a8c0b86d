#include "Support/FifoRelease.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr auto kAllowed = std::chrono::seconds(1);
constexpr auto kStep = std::chrono::milliseconds(10);

}  // namespace

bool ReturnsWithoutWaitingOn(const std::string& fifo, const std::function<void()>& call) {
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    call();
    returned.store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + kAllowed;
  while (!returned.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kStep);
  const bool inTime = returned.load();
  // Opening both ends at once never waits, and lets an open waiting for either end go on;
  // closing again leaves a reader at the end of the data.
  while (!returned.load()) {
    const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
    std::this_thread::sleep_for(kStep);
  }
  caller.join();
  return inTime;
}
