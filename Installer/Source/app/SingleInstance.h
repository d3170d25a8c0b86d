// One running installer per product and user. The first instance holds a lock on a file
// in the user's private runtime folder and listens on a Unix socket beside it; a later
// instance finds the lock taken, asks the first through the socket to come to the front,
// and ends. The kernel lets go of the lock when its holder dies, so an installer that
// crashed or was killed never blocks the next start.
//
// Only requests from the same user are answered: the folder and the socket are the
// user's alone, and the peer's credentials are checked as well.
#pragma once

#include <string>

#include "app/ShellServices.h"
#include "System/Thread/Thread.h"

// The name an installer registers under: the product table's expansion of
// "(Quorvane Entertainment) {ProductName} Installer".
std::string SingleInstanceName();
// The name made safe as a file name: letters, digits, '-' and '_' kept, anything else
// '_', at most 64 of them, followed by '-' and the eight hexadecimal digits of the whole
// name's FNV-1a hash, so that names that differ only in the replaced characters differ.
std::string SingleInstanceFileName(const std::string& name);

class SingleInstance {
 public:
  enum class Start {
    kFirst,             // this process is the first instance
    kAnotherIsRunning,  // the first one was asked to come to the front; this one should end
    kUnchecked,         // the lock could not be tried (see Problem): nothing stops this start
  };

  explicit SingleInstance(const std::string& name = SingleInstanceName());
  // Releases.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // As the first instance, every request of a later one to come to the front runs
  // comeToFront(argument) on the main thread, posted through InstallerRunOnMainThread;
  // argument must outlive the first drain of the main thread's queue after Release. A
  // first instance that cannot listen (see Problem) is first all the same.
  Start TryBecomeFirst(MainThreadCallback comeToFront, void* argument);
  // Stops answering later instances and lets the next start be the first, as the
  // self-update does before it hands over to a replacement installer. Later calls do
  // nothing.
  void Release();

  // What went wrong in the last TryBecomeFirst, naming the call, the file and the
  // system's reason; "" when nothing did.
  const std::string& Problem() const { return problem_; }
  const std::string& SocketPath() const { return socketPath_; }

  // What a later instance does: asks the instance listening at socketPath to come to the
  // front, waiting a little for one that is still starting. False when none answered.
  static bool AskToComeToFront(const std::string& socketPath);

 private:
  bool StartListening();
  void AnswerOneRequest();
  static u32 Listen(void* self);

  std::string name_;
  std::string lockPath_;
  std::string socketPath_;
  std::string problem_;
  MainThreadCallback comeToFront_ = nullptr;
  void* argument_ = nullptr;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int stopFd_ = -1;
  ThreadHandle listener_ = nullptr;
};
