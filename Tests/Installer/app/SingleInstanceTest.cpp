// The single running instance: a later start tells the first and ends, a lock left by an
// instance that died blocks nothing, and only the same user's requests are answered.
// Later starts and dead instances are child processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "Support/MainThreadPump.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempDir.h"
#include "app/ProductSymbolTable.h"
#include "app/SingleInstance.h"
#include "System/Process/MainThreadQueue.h"

namespace {

using Start = SingleInstance::Start;

constexpr uid_t kNobody = 65534;
constexpr int kChildFailed = 99;

int CountRequest(void* counter) {
  ++*static_cast<std::atomic<int>*>(counter);
  return 0;
}

// The child's exit status, or -1 when it did not exit normally.
int WaitForChild(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int RunInChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(body());
  return WaitForChild(child);
}

// A later start in its own process: 0 when it was told another instance runs and that
// instance was reached.
int LaterStart() {
  return RunInChild([] {
    SingleInstance later;
    const Start start = later.TryBecomeFirst(nullptr, nullptr);
    return start == Start::kAnotherIsRunning && later.Problem().empty() ? 0 : kChildFailed;
  });
}

// Lets the main thread run what the listener posted for a while.
void PumpFor(std::chrono::milliseconds time) {
  PumpMainThreadUntil([] { return false; }, time);
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.Valid());
    environment_.Set("XDG_RUNTIME_DIR", runtime_.Path());
    gProductSymbols.AddSymbol("ProductName", "Duskhaven: Test / Realm");
    MainThreadQueue::Drain();
  }
  void TearDown() override {
    MainThreadQueue::Drain();
    gProductSymbols.Clear();
  }

  TempDir runtime_;
  ScopedEnvironment environment_;
  std::atomic<int> requests_{0};
};

TEST(SingleInstanceName, ProductNameIsExpandedAndMadeASafeFileName) {
  gProductSymbols.AddSymbol("ProductName", "Duskhaven");
  EXPECT_EQ(SingleInstanceName(), "(Quorvane Entertainment) Duskhaven Installer");
  gProductSymbols.Clear();
  const std::string name = SingleInstanceFileName("(Quorvane Entertainment) ../../x Installer");
  EXPECT_EQ(name.substr(0, name.size() - 8), "_Quorvane_Entertainment________x_Installer-");
  // Names that differ only where characters were replaced stay apart.
  EXPECT_NE(SingleInstanceFileName("a b"), SingleInstanceFileName("a/b"));
  EXPECT_EQ(SingleInstanceFileName(std::string(300, 'q')).size(), 64u + 9u);
}

TEST_F(SingleInstanceTest, LaterStartTellsTheFirstToComeToTheFrontAndEnds) {
  SingleInstance first;
  ASSERT_EQ(first.TryBecomeFirst(CountRequest, &requests_), Start::kFirst) << first.Problem();
  EXPECT_EQ(first.Problem(), "");
  EXPECT_EQ(first.SocketPath().rfind(runtime_.Path() + "/", 0), 0u) << first.SocketPath();

  EXPECT_EQ(LaterStart(), 0);
  EXPECT_TRUE(PumpMainThreadUntil([&] { return requests_ == 1; }));
  EXPECT_EQ(LaterStart(), 0);
  EXPECT_TRUE(PumpMainThreadUntil([&] { return requests_ == 2; }));

  // After Release (the self-update's hand-over) the next start is the first.
  first.Release();
  EXPECT_EQ(RunInChild([] {
              SingleInstance next;
              return next.TryBecomeFirst(nullptr, nullptr) == Start::kFirst ? 0 : kChildFailed;
            }),
            0);
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(requests_, 2);
}

TEST_F(SingleInstanceTest, LockOfAnInstanceThatWasKilledDoesNotBlockTheNextStart) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    SingleInstance dying;
    const char state = dying.TryBecomeFirst(nullptr, nullptr) == Start::kFirst ? 'F' : 'x';
    if (write(ready[1], &state, 1) != 1) _exit(kChildFailed);
    for (;;) pause();
  }
  close(ready[1]);
  char state = 0;
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  close(ready[0]);
  ASSERT_EQ(state, 'F');

  SingleInstance next;
  // While the holder lives, it is the first.
  EXPECT_EQ(next.TryBecomeFirst(CountRequest, &requests_), Start::kAnotherIsRunning) << next.Problem();
  ASSERT_EQ(kill(holder, SIGKILL), 0);
  EXPECT_EQ(WaitForChild(holder), -1);
  struct stat info;
  ASSERT_EQ(lstat(next.SocketPath().c_str(), &info), 0) << "the dead instance leaves its socket behind";

  ASSERT_EQ(next.TryBecomeFirst(CountRequest, &requests_), Start::kFirst) << next.Problem();
  EXPECT_EQ(next.Problem(), "");
  // The socket left behind was replaced by one that answers.
  EXPECT_EQ(LaterStart(), 0);
  EXPECT_TRUE(PumpMainThreadUntil([&] { return requests_ == 1; }));
}

enum Delivery { kNotConnected, kConnected, kSent };

Delivery ConnectAndSend(const std::string& socketPath, const char* text) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Delivery delivery = kNotConnected;
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const ssize_t length = static_cast<ssize_t>(std::strlen(text));
    delivery = send(fd, text, std::strlen(text), MSG_NOSIGNAL) == length ? kSent : kConnected;
  }
  if (fd >= 0) close(fd);
  return delivery;
}

bool SendRaw(const std::string& socketPath, const char* text) { return ConnectAndSend(socketPath, text) == kSent; }

TEST_F(SingleInstanceTest, RequestsFromAnotherUserOrInAnotherFormAreIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // Let the other user reach the socket, so that only the credential check stands in its way.
  ASSERT_EQ(chmod(runtime_.Path().c_str(), 0711), 0);
  SingleInstance first;
  ASSERT_EQ(first.TryBecomeFirst(CountRequest, &requests_), Start::kFirst) << first.Problem();
  ASSERT_EQ(chmod(first.SocketPath().c_str(), 0666), 0);

  const std::string socketPath = first.SocketPath();
  // The first instance may hang up on the other user before the request is sent, so the
  // child checks only that it got through to the socket; the count below shows the rest.
  EXPECT_EQ(RunInChild([&] {
              if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return kChildFailed;
              return ConnectAndSend(socketPath, "come-to-front\n") != kNotConnected ? 0 : kChildFailed;
            }),
            0)
      << "the other user's request must reach the socket";
  EXPECT_TRUE(SendRaw(socketPath, "wake up\n"));
  EXPECT_TRUE(SendRaw(socketPath, ""));

  // Requests are answered in order: once this one has come through, the ones before
  // it have been dealt with.
  EXPECT_TRUE(SingleInstance::AskToComeToFront(socketPath));
  EXPECT_TRUE(PumpMainThreadUntil([&] { return requests_ >= 1; }));
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(requests_, 1);
}

TEST_F(SingleInstanceTest, RuntimeFolderOthersCanWriteToLeavesTheStartUnchecked) {
  ASSERT_EQ(chmod(runtime_.Path().c_str(), 0777), 0);
  SingleInstance instance;
  EXPECT_EQ(instance.TryBecomeFirst(CountRequest, &requests_), Start::kUnchecked);
  EXPECT_NE(instance.Problem(), "");
  EXPECT_EQ(TestFiles::ListNames(runtime_.Path()), "");
}

}  // namespace
