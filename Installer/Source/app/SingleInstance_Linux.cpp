// The single instance on Linux: flock on "<name>.lock" and a stream socket "<name>.socket"
// in the private runtime folder. A request is one fixed line; the first instance reads it
// only from a peer of its own user and posts the come-to-front call to the main thread.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/SingleInstance.h"
#include "base/TextTemplates.h"
#include "System/Path/Path.h"

namespace {

constexpr char kComeToFront[] = "come-to-front\n";
constexpr size_t kComeToFrontLength = sizeof kComeToFront - 1;
constexpr const char* kLockExtension = ".lock";
constexpr const char* kSocketExtension = ".socket";
constexpr mode_t kPrivateFileMode = 0600;
constexpr int kBacklog = 8;
// A peer that connects and says nothing holds up the next request no longer than this.
constexpr int kRequestWaitMilliseconds = 1000;
// A first instance may have taken the lock and not yet be listening.
constexpr int kConnectAttempts = 20;
constexpr u32 kConnectRetryMilliseconds = 100;

std::string SystemProblem(const char* call, const std::string& path, int error) {
  return FormatFull("%s failed on %s: %s", call, path.c_str(), std::strerror(error));
}

// sun_path holds 108 bytes on Linux and the terminating zero must fit too, so a path of 107 bytes
// passes and one of 108 is refused rather than cut to another file's name.
bool SocketAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool IsOwnUser(int peer) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && size == sizeof credentials &&
         credentials.uid == geteuid();
}

// Exactly the request line, within the wait.
bool ReadsRequest(int peer) {
  char received[kComeToFrontLength];
  size_t have = 0;
  // One deadline covers the whole line, so a peer that sends it byte by byte gains no time: when
  // the first bytes come after 300 ms, the next poll waits at most 700 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestWaitMilliseconds);
  while (have < kComeToFrontLength) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Also keeps a negative wait from poll, which would take it as no limit.
    if (left.count() <= 0) return false;
    pollfd ready{peer, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t count = read(peer, received + have, kComeToFrontLength - have);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return false;
    have += static_cast<size_t>(count);
  }
  return std::memcmp(received, kComeToFront, kComeToFrontLength) == 0;
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& name) : name_(name) {}

SingleInstance::~SingleInstance() { Release(); }

SingleInstance::Start SingleInstance::TryBecomeFirst(MainThreadCallback comeToFront, void* argument) {
  // An flock belongs to the opened file, not to the process, so a lock still held from an earlier
  // call would make this object's own second open look like another instance.
  Release();
  problem_.clear();
  char folder[Path::kMaxPath];
  if (!Path::GetTemporaryItemsFolder(folder, sizeof folder)) {
    problem_ = "no private runtime folder for the single-instance lock";
    return Start::kUnchecked;
  }
  const std::string base = std::string(folder) + "/" + SingleInstanceFileName(name_);
  lockPath_ = base + kLockExtension;
  socketPath_ = base + kSocketExtension;

  // Close-on-exec matters: a program started by the installer would otherwise inherit the
  // descriptor and keep the lock after this process has let go.
  lockFd_ = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
  if (lockFd_ < 0) {
    problem_ = SystemProblem("open", lockPath_, errno);
    return Start::kUnchecked;
  }
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    CloseIfOpen(lockFd_);
    if (error != EWOULDBLOCK) {
      problem_ = SystemProblem("flock", lockPath_, error);
      return Start::kUnchecked;
    }
    // The taken lock alone proves another instance, so the outcome is the same when it does not
    // answer.
    if (!AskToComeToFront(socketPath_)) problem_ = "the running installer did not answer at " + socketPath_;
    return Start::kAnotherIsRunning;
  }
  // Set before the listener thread starts, since that thread reads both without a lock.
  comeToFront_ = comeToFront;
  argument_ = argument;
  StartListening();
  return Start::kFirst;
}

// The chain stops at the first call that fails, with errno still that call's; a refused thread
// sets no "failed" and writes its own problem. A failure in the chain removes the socket file and
// closes both descriptors.
bool SingleInstance::StartListening() {
  sockaddr_un address;
  if (!SocketAddress(socketPath_, &address)) {
    problem_ = "the single-instance socket path is too long: " + socketPath_;
    return false;
  }
  // Whoever made a socket here is gone: the lock is ours.
  unlink(socketPath_.c_str());
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const char* failed = nullptr;
  if (listenFd_ < 0) {
    failed = "socket";
  } else if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    failed = "bind";
  } else if (chmod(socketPath_.c_str(), kPrivateFileMode) != 0) {
    // chmod comes before listen because connects are refused until then, so no peer connects under
    // the mode that bind gave the file.
    failed = "chmod";
  } else if (listen(listenFd_, kBacklog) != 0) {
    failed = "listen";
  } else if ((stopFd_ = eventfd(0, EFD_CLOEXEC)) < 0) {
    failed = "eventfd";
  } else if (!Thread::Create(Listen, this, &listener_, "SingleInstance", 0, 0)) {
    listener_ = nullptr;
    problem_ = "no thread to answer later instances at " + socketPath_;
  }
  if (failed != nullptr) problem_ = SystemProblem(failed, socketPath_, errno);
  if (listener_ != nullptr) return true;
  if (listenFd_ >= 0) unlink(socketPath_.c_str());
  CloseIfOpen(listenFd_);
  CloseIfOpen(stopFd_);
  return false;
}

// The order matters: the thread is joined before its descriptors are closed, and the lock goes
// last, because a next instance could otherwise have made its own socket at the path unlinked
// here. Join can wait about a second for a request that is being read.
void SingleInstance::Release() {
  if (listener_ != nullptr) {
    // Adding to an eventfd's counter fails only when it would overflow, which one stop
    // request cannot make it do.
    const u64 stop = 1;
    while (write(stopFd_, &stop, sizeof stop) < 0 && errno == EINTR) {
    }
    Thread::Join(listener_);
    Thread::Release(listener_);
    listener_ = nullptr;
    // Still holding the lock, so the socket is this instance's own.
    unlink(socketPath_.c_str());
  }
  CloseIfOpen(listenFd_);
  CloseIfOpen(stopFd_);
  CloseIfOpen(lockFd_);
  comeToFront_ = nullptr;
  argument_ = nullptr;
}

// Sleeps without a timeout until a request or Release's stop event. The stop counter is never
// read, so it stays readable, and it is tested first so that waiting requests cannot put off the
// end.
u32 SingleInstance::Listen(void* context) {
  auto* self = static_cast<SingleInstance*>(context);
  pollfd waits[2] = {{self->listenFd_, POLLIN, 0}, {self->stopFd_, POLLIN, 0}};
  for (;;) {
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (waits[1].revents != 0) return 0;
    if ((waits[0].revents & POLLIN) != 0) {
      self->AnswerOneRequest();
    } else if (waits[0].revents != 0) {
      return 1;
    }
  }
}

void SingleInstance::AnswerOneRequest() {
  const int peer = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (peer < 0) return;
  // The user is checked first so that another user's peer cannot use up the read wait. The call is
  // only posted: waiting for it would deadlock with a main thread that sits in Release's Join.
  if (IsOwnUser(peer) && ReadsRequest(peer) && comeToFront_ != nullptr)
    InstallerRunOnMainThread(comeToFront_, argument_, false);
  close(peer);
}

bool SingleInstance::AskToComeToFront(const std::string& socketPath) {
  sockaddr_un address;
  if (!SocketAddress(socketPath, &address)) return false;
  // Twenty attempts with 19 pauses of 100 ms give the first instance about 1.9 s. Only a missing
  // socket file and a refused connect are retried, as both occur while it is between lock and
  // listen. True means that the line was sent, not that it was acted upon.
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    if (attempt > 0) Thread::Sleep(kConnectRetryMilliseconds);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const bool sent = send(fd, kComeToFront, kComeToFrontLength, MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(kComeToFrontLength);
      close(fd);
      return sent;
    }
    const int error = errno;
    close(fd);
    if (error != ENOENT && error != ECONNREFUSED) return false;
  }
  return false;
}
