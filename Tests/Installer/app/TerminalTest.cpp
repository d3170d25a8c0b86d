// The terminal under the terminal front end: its size, raw mode, and the mode coming back
// however the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "Support/PseudoTerminal.h"
#include "app/Terminal.h"

namespace {

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

termios ModeOf(int fd) {
  termios mode = {};
  EXPECT_EQ(tcgetattr(fd, &mode), 0);
  return mode;
}

TEST(TerminalTest, SizeComesFromTheTerminalOrIsTheClassicOne) {
  PseudoTerminal terminal(30, 100);
  ASSERT_TRUE(terminal.Valid());
  const TerminalSize size = GetTerminalSize(terminal.Slave());
  EXPECT_EQ(size.rows, 30u);
  EXPECT_EQ(size.columns, 100u);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const TerminalSize unknown = GetTerminalSize(pipeFds[0]);
  EXPECT_EQ(unknown.rows, 24u);
  EXPECT_EQ(unknown.columns, 80u);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(TerminalTest, RawModeReadsKeysUnechoedAndEndsWithTheOldMode) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.Valid());
  const termios before = ModeOf(terminal.Slave());
  {
    RawTerminalMode raw(terminal.Slave());
    ASSERT_TRUE(raw.Active());
    const termios during = ModeOf(terminal.Slave());
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);  // Ctrl-C is a key, not a signal
    EXPECT_EQ(during.c_iflag & ICRNL, 0u);                    // Enter arrives as it is sent
    EXPECT_NE(during.c_oflag & OPOST, 0u);                    // "\n" still starts a new line
    // Only one terminal is held at a time.
    PseudoTerminal other;
    const termios otherBefore = ModeOf(other.Slave());
    RawTerminalMode second(other.Slave());
    EXPECT_FALSE(second.Active());
    EXPECT_TRUE(SameMode(ModeOf(other.Slave()), otherBefore));
  }
  EXPECT_TRUE(SameMode(ModeOf(terminal.Slave()), before));

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_FALSE(RawTerminalMode(pipeFds[0]).Active());
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(TerminalTest, TheApplicationCanPutTheModeBackItself) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.Valid());
  const termios before = ModeOf(terminal.Slave());
  RawTerminalMode raw(terminal.Slave());
  ASSERT_TRUE(raw.Active());
  RestoreTerminalMode();
  EXPECT_TRUE(SameMode(ModeOf(terminal.Slave()), before));
}

// The process ends by the signal, as it would have without the handler, and leaves the
// terminal as it found it.
TEST(TerminalTest, AnEndingSignalPutsTheModeBackAndStillEndsTheProcess) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer stands between a handler and the signal's default action";
#endif
  // Not the faults: the sanitizers take those over.
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Valid());
    const termios before = ModeOf(terminal.Slave());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      RawTerminalMode raw(terminal.Slave());
      if (!raw.Active()) _exit(2);
      raise(signalNumber);
      _exit(3);  // not reached when the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signalNumber << ", exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_TRUE(SameMode(ModeOf(terminal.Slave()), before)) << "signal " << signalNumber;
  }
}

TEST(TerminalTest, AnIgnoredSignalStaysIgnored) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.Valid());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);  // as under nohup
    RawTerminalMode raw(terminal.Slave());
    raise(SIGHUP);
    _exit(raw.Active() ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
