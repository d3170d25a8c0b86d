/*
 * Reads keys on a thread of its own and hands them to the main thread through a queue guarded by a
 * mutex. Read polls the terminal and an eventfd; bytes pass through the decoder, Push queues the
 * keys and wakes a waiting WaitKey, and PostCallback asks the main thread to drain them. The
 * eventfd interrupts the poll when a tick is requested or the object goes. The callback reaches
 * its target through a shared Link, which outlives the object while a callback is queued.
 */
#include "app/TerminalFrontEndInput.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "System/Time/Time.h"

namespace {

constexpr size_t kReadChunk = 256;

u64 NowMilliseconds() { return Time::GetMicroseconds() / 1000; }

}  // namespace

// Shared with every callback in the main thread's queue, which may outlive the reader.
struct TerminalInput::Link {
  MainThreadCallback callback;
  void* context;
  bool alive = true;  // main thread only
  std::atomic<bool> posted{false};
};

TerminalInput::TerminalInput(int fd, MainThreadCallback callback, void* context)
    : fd_(fd), link_(std::make_shared<Link>()) {
  link_->callback = callback;
  link_->context = context;
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without the eventfd the destructor could not wake a reader blocked in poll, so none is
  // started.
  if (wakeFd_ < 0) return;
  if (!Thread::Create(Read, this, &reader_, "TerminalInput", 0, 0)) reader_ = nullptr;
}

TerminalInput::~TerminalInput() {
  if (reader_ != nullptr) {
    {
      MutexLock lock(&mutex_);
      // Set before the wake, since the reader looks at the flag only at the top of its loop and
      // then may block without a time-out.
      stopping_ = true;
    }
    Wake();
    Thread::Join(reader_);
    Thread::Release(reader_);
  }
  if (wakeFd_ >= 0) close(wakeFd_);
  link_->alive = false;
}

std::optional<Key> TerminalInput::WaitKey(u32 milliseconds) {
  const u64 deadline = NowMilliseconds() + milliseconds;
  for (;;) {
    {
      MutexLock lock(&mutex_);
      // Queued keys go out before the end is reported, so what was typed before a hang-up is not
      // lost.
      if (!keys_.empty()) {
        Key key = keys_.front();
        keys_.pop_front();
        return key;
      }
      if (closed_) return Key{Key::kClosed, ""};
    }
    const u64 now = NowMilliseconds();
    if (now >= deadline) return std::nullopt;
    keysArrived_.WaitTimeout(static_cast<u32>(deadline - now));
  }
}

bool TerminalInput::Ended() {
  MutexLock lock(&mutex_);
  return closed_ || reader_ == nullptr;
}

void TerminalInput::RequestTick(u32 milliseconds) {
  {
    MutexLock lock(&mutex_);
    tickDue_ = NowMilliseconds() + milliseconds;
  }
  // The reader may be in a poll with a longer time-out and must work it out again.
  Wake();
}

void TerminalInput::Wake() {
  // An eventfd's counter overflows only after 2^64 - 2 wakes that nobody read.
  const u64 one = 1;
  while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void TerminalInput::Push(const std::vector<Key>& keys) {
  if (keys.empty()) return;
  {
    MutexLock lock(&mutex_);
    for (const Key& key : keys) {
      if (key.kind == Key::kClosed)
        closed_ = true;
      else
        keys_.push_back(key);
    }
  }
  keysArrived_.Signal();
  PostCallback();
}

void TerminalInput::PostCallback() {
  if (link_->posted.exchange(true)) return;
  // The queued callback owns this heap copy of the pointer; RunCallback deletes it even when the
  // object has gone.
  InstallerRunOnMainThread(RunCallback, new std::shared_ptr<Link>(link_), false);
}

int TerminalInput::RunCallback(void* context) {
  auto* holder = static_cast<std::shared_ptr<Link>*>(context);
  Link& link = **holder;
  // Cleared first, so that keys arriving while the callback runs bring it back.
  link.posted.store(false);
  if (link.alive) link.callback(link.context);
  delete holder;
  return 0;
}

int TerminalInput::NextTimeout(bool escapePending) const {
  if (escapePending) return static_cast<int>(kEscapeWaitMilliseconds);
  if (!tickDue_) return -1;
  const u64 now = NowMilliseconds();
  return *tickDue_ > now ? static_cast<int>(*tickDue_ - now) : 0;
}

u32 TerminalInput::Read(void* context) {
  auto* self = static_cast<TerminalInput*>(context);
  KeyDecoder decoder;
  u64 escapeSince = 0;
  for (;;) {
    int timeout;
    {
      MutexLock lock(&self->mutex_);
      if (self->stopping_) return 0;
      timeout = self->NextTimeout(decoder.Pending());
    }
    pollfd waits[2] = {{self->fd_, POLLIN, 0}, {self->wakeFd_, POLLIN, 0}};
    if (poll(waits, 2, timeout) < 0 && errno != EINTR) {
      self->Push({Key{Key::kClosed, ""}});
      return 1;
    }
    if (waits[1].revents != 0) {
      u64 count;
      // Resets the counter; left unread, it would make each later poll return at once.
      while (read(self->wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
      }
    }
    std::vector<Key> keys;
    if (waits[0].revents != 0) {
      char chunk[kReadChunk];
      const ssize_t count = read(self->fd_, chunk, sizeof chunk);
      if (count > 0) {
        const bool wasPending = decoder.Pending();
        decoder.Feed(std::string_view(chunk, static_cast<size_t>(count)), &keys);
        // The wait runs from when the decoder began holding bytes; more input that leaves it
        // pending does not restart it.
        if (decoder.Pending() && !wasPending) escapeSince = NowMilliseconds();
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        // A held Escape goes out ahead of the end.
        decoder.Flush(&keys);
        keys.push_back({Key::kClosed, ""});
        self->Push(keys);
        return 0;
      }
    }
    const u64 now = NowMilliseconds();
    if (decoder.Pending() && now - escapeSince >= kEscapeWaitMilliseconds) decoder.Flush(&keys);
    self->Push(keys);
    bool tick = false;
    {
      MutexLock lock(&self->mutex_);
      if (self->tickDue_ && *self->tickDue_ <= now) {
        self->tickDue_.reset();
        tick = true;
      }
    }
    if (tick) self->PostCallback();
  }
}
