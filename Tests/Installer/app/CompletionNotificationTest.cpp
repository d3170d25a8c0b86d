// The completion notification: through a notification service on a bus of the test's
// own, else the bell on the terminal, and never a hang on a service that does not answer.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "Support/PrivateSessionBus.h"
#include "Support/RecordingNotificationService.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempDir.h"
#include "app/CompletionNotification.h"
#include "app/CompletionNotificationPlatform.h"

namespace {

using Delivery = CompletionNotice::Delivery;
using Clock = std::chrono::steady_clock;

constexpr char kBusVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// Long enough for a loaded machine; the tests that answer never come near it.
constexpr u32 kPatientWaitMilliseconds = 10000;
constexpr u32 kShortWaitMilliseconds = 300;
// What may pass beyond a wait before the call returns: starting a thread, not a bus call.
constexpr auto kReturnSlack = std::chrono::milliseconds(1500);

// A pseudo-terminal: the code under test gets the terminal side, the test reads what
// arrived on the other.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name != nullptr) terminal_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PseudoTerminal() {
    if (terminal_ >= 0) close(terminal_);
    if (master_ >= 0) close(master_);
  }
  bool Valid() const { return terminal_ >= 0; }
  int Terminal() const { return terminal_; }
  // Whatever has arrived, waiting a little for the first byte.
  std::string Received() const { return ReadAvailable(master_); }

  static std::string ReadAvailable(int fd) {
    std::string bytes;
    pollfd wait{fd, POLLIN, 0};
    char buffer[64];
    while (poll(&wait, 1, bytes.empty() ? 100 : 0) == 1) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
};

bool NoRequestPendingWithin(std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (IsDesktopNotificationPending()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class CompletionNotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.Valid()) << bus_.Error();
    ASSERT_TRUE(pty_.Valid());
    environment_.Set(kBusVariable, bus_.Address());
  }
  // A request stuck in one test must not turn the next one away.
  void TearDown() override { EXPECT_TRUE(NoRequestPendingWithin(std::chrono::seconds(60))); }

  CompletionNotificationOptions Options(u32 waitMilliseconds = kPatientWaitMilliseconds) const {
    return {pty_.Terminal(), waitMilliseconds};
  }

  PrivateSessionBus bus_;
  PseudoTerminal pty_;
  ScopedEnvironment environment_;
};

TEST_F(CompletionNotificationTest, TheServiceGetsTheProductNameAndTheResult) {
  struct Case {
    const char* label;
    const char* title;
    const char* message;
    bool readsMarkup;
    const char* summary;
    const char* body;
  };
  const Case cases[] = {
      {"plain", "Duskhaven", "Installation complete.", false, "Duskhaven", "Installation complete."},
      {"quotes and non-ASCII arrive intact", "Duskhaven \"Édition\" 暮港", "L'installation s'est terminée.", false,
       "Duskhaven \"Édition\" 暮港", "L'installation s'est terminée."},
      {"a service that reads markup gets it escaped", "Duskhaven", "Fish & <Chips>", true, "Duskhaven",
       "Fish &amp; &lt;Chips&gt;"},
      {"a service that shows bodies as they are gets them so", "Duskhaven", "Fish & <Chips>", false, "Duskhaven",
       "Fish & <Chips>"},
      {"control characters are removed, line breaks kept in the message", "Dusk\x1b[2Jhaven", "Done.\r\nEnjoy!\a",
       false, "Dusk[2Jhaven", "Done.\nEnjoy!"},
      {"without the product's name the application's stands in", "", "Installation complete.", false,
       "CompletionNotificationTest", "Installation complete."},
      {"bytes that are not UTF-8 do not stop the notification", "Dusk\xFFhaven", "Done\xC3", false,
       "Dusk\xEF\xBF\xBDhaven", "Done\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingNotificationService service(bus_.Address(), {.answers = true, .readsMarkup = c.readsMarkup});
    ASSERT_TRUE(service.Valid()) << service.Error();

    const CompletionNotice notice = DeliverCompletionNotification(c.title, c.message, Options());
    EXPECT_EQ(Delivery::kDesktop, notice.delivery) << notice.reason;
    EXPECT_EQ("", notice.reason);
    const auto notifications = service.Notifications();
    ASSERT_EQ(1u, notifications.size());
    EXPECT_EQ(c.summary, notifications[0].appName);
    EXPECT_EQ(c.summary, notifications[0].summary);
    EXPECT_EQ(c.body, notifications[0].body);
    EXPECT_EQ("", pty_.Received()) << "the desktop was told, so the bell stays quiet";
  }
}

TEST_F(CompletionNotificationTest, WithoutAServiceTheBellRings) {
  TempDir folder;
  struct Case {
    const char* label;
    std::optional<std::string> address;
    const char* reason;  // a part of it
  };
  const Case cases[] = {
      {"no bus", std::nullopt, ""},
      {"an empty address", std::string(), ""},
      {"a bus that is not there", "unix:path=" + (folder / "no-bus"), "Could not reach the session bus"},
      {"a bus without a notification service", bus_.Address(), "did not take the completion notification"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnvironment environment;
    environment.Set(kBusVariable, c.address ? c.address->c_str() : nullptr);

    const CompletionNotice notice = DeliverCompletionNotification("Duskhaven", "Installation complete.", Options());
    EXPECT_EQ(Delivery::kBell, notice.delivery);
    EXPECT_NE(std::string::npos, notice.reason.find(c.reason)) << notice.reason;
    if (c.reason[0] == '\0') {
      EXPECT_EQ("", notice.reason);
    }
    EXPECT_EQ("\a", pty_.Received());
  }

  // Standard error redirected to a pipe (or a log file) gets no stray bell.
  environment_.Set(kBusVariable, nullptr);
  int pipeFds[2];
  ASSERT_EQ(0, pipe2(pipeFds, O_CLOEXEC));
  const CompletionNotice notice =
      DeliverCompletionNotification("Duskhaven", "Installation complete.", {pipeFds[1], kPatientWaitMilliseconds});
  EXPECT_EQ(Delivery::kNone, notice.delivery);
  close(pipeFds[1]);
  EXPECT_EQ("", PseudoTerminal::ReadAvailable(pipeFds[0]));
  close(pipeFds[0]);
}

TEST_F(CompletionNotificationTest, AServiceThatNeverAnswersIsGivenUpOn) {
  {
    RecordingNotificationService silent(bus_.Address(), {.answers = false});
    ASSERT_TRUE(silent.Valid()) << silent.Error();

    const auto start = Clock::now();
    const CompletionNotice notice =
        DeliverCompletionNotification("Duskhaven", "Installation complete.", Options(kShortWaitMilliseconds));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kShortWaitMilliseconds) + kReturnSlack);
    EXPECT_EQ(Delivery::kBell, notice.delivery);
    EXPECT_NE(std::string::npos, notice.reason.find("within 300 ms")) << notice.reason;
    EXPECT_EQ("\a", pty_.Received());
    EXPECT_FALSE(silent.Calls().empty()) << "the request must have reached the service, not failed before it";

    // While the first request still waits, another one goes straight to the bell.
    const auto again = Clock::now();
    const CompletionNotice second =
        DeliverCompletionNotification("Duskhaven", "Installation complete.", Options(kPatientWaitMilliseconds));
    EXPECT_LT(Clock::now() - again, kReturnSlack);
    EXPECT_EQ(Delivery::kBell, second.delivery);
    EXPECT_NE(std::string::npos, second.reason.find("still waiting")) << second.reason;
    EXPECT_EQ("\a", pty_.Received());

    // The session's bus goes away under the waiting request: the request ends, and the
    // process that used the bus lives on.
    bus_.Stop();
    EXPECT_TRUE(NoRequestPendingWithin(std::chrono::seconds(30)));
  }

  // Afterwards a session with a working service is told again.
  PrivateSessionBus nextBus;
  ASSERT_TRUE(nextBus.Valid()) << nextBus.Error();
  environment_.Set(kBusVariable, nextBus.Address());
  RecordingNotificationService service(nextBus.Address(), {});
  ASSERT_TRUE(service.Valid()) << service.Error();
  const CompletionNotice notice = DeliverCompletionNotification("Duskhaven", "Installation complete.", Options());
  EXPECT_EQ(Delivery::kDesktop, notice.delivery) << notice.reason;
  EXPECT_EQ(1u, service.Notifications().size());
}

}  // namespace
