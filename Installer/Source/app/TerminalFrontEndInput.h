// The keys of the terminal front end, read by a thread of their own so that they arrive
// whatever the main thread is doing. Each key is queued; then:
// - a window that runs its own loop on the main thread (the message window, the disc
//   request) takes them with WaitKey;
// - otherwise the main thread hears of them through the callback, posted with
//   InstallerRunOnMainThread, and takes them with TakeKey. The same callback comes when a
//   tick asked for with RequestTick is due, so that a redraw put off is done in time.
// At most one callback is waiting in the main thread's queue at a time, and one that runs
// after this object is gone does nothing.
#pragma once

#include <deque>
#include <memory>
#include <optional>

#include "app/ShellServices.h"
#include "app/TerminalFrontEndKeys.h"
#include "System/Thread/Event.h"
#include "System/Thread/Mutex.h"
#include "System/Thread/Thread.h"

class TerminalInput {
 public:
  // Reads fd until it ends or this object goes. callback(context) runs on the main thread.
  TerminalInput(int fd, MainThreadCallback callback, void* context);
  // Main thread: stops the reader; callbacks still queued then do nothing.
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // False when no reader could be started: no key will ever come.
  bool Valid() const { return reader_ != nullptr; }

  // The next key, waiting up to the time for one; nullopt when none came. Once the
  // terminal has ended, every call answers kClosed at once.
  std::optional<Key> WaitKey(u32 milliseconds);
  std::optional<Key> TakeKey() { return WaitKey(0); }
  // Whether the terminal has ended, or no reader could be started: no key will come.
  bool Ended();

  // The callback runs once more after this many milliseconds, unless it runs for a key
  // sooner. A later request replaces an earlier one.
  void RequestTick(u32 milliseconds);

 private:
  struct Link;
  static u32 Read(void* self);
  static int RunCallback(void* link);
  void Push(const std::vector<Key>& keys);
  void PostCallback();
  void Wake();
  // The reader's time-out in ms for poll: until the pending Escape ends or the tick.
  int NextTimeout(bool escapePending) const;

  int fd_;
  int wakeFd_ = -1;
  std::shared_ptr<Link> link_;
  ThreadHandle reader_ = nullptr;

  Mutex mutex_;  // guards keys_, closed_, tickDue_
  std::deque<Key> keys_;
  bool closed_ = false;
  std::optional<u64> tickDue_;  // in monotonic ms
  bool stopping_ = false;
  REvent keysArrived_;
};
