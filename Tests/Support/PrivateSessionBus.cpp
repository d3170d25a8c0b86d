/*
 * Writes a configuration into its own temporary folder, starts dbus-daemon with it and waits for
 * the address it prints. That address is the sign of success: without one the constructor records
 * an error and no daemon is left running. Stop ends and reaps the child and can be called
 * repeatedly. It leaves the address in place, so Valid stays true for a bus that was stopped
 * later.
 */
#include "Support/PrivateSessionBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

constexpr int kStartMilliseconds = 10000;

// A session bus that listens in the test's folder, lets everyone talk to everyone and
// has no folders of services to start on demand.
std::string BusConfiguration(const std::string& folder) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:dir=" +
         folder +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

// The first line the bus prints, without its line feed; "" when none came in time.
std::string ReadAddressLine(int fd) {
  std::string line;
  char c;
  pollfd wait{fd, POLLIN, 0};
  // The time limit applies to each wait for a byte. End of file before a line feed gives "" even
  // if part of a line had arrived.
  while (poll(&wait, 1, kStartMilliseconds) == 1) {
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) return "";
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  const std::string configuration = folder_ / "bus.conf";
  if (!folder_.Valid() || !TestFiles::Write(configuration, BusConfiguration(folder_.Path()))) {
    error_ = "cannot write the bus configuration";
    return;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  // The bus's complaints (a limit it may not raise, say) are kept for Error().
  const std::string log = folder_ / "bus.log";
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string configArgument = "--config-file=" + configuration;
  // With --nofork the daemon stays the direct child, so pid_ is the process that Stop must signal
  // and reap.
  std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArgument.c_str()),
                             const_cast<char*>("--print-address"), const_cast<char*>("--nofork"), nullptr};
  const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this end closed, a daemon that dies early shows as end of file at once instead of using
  // up the time limit.
  close(pipeFds[1]);
  if (spawned != 0) {
    pid_ = -1;
    close(pipeFds[0]);
    // posix_spawnp returns its error number, hence spawned here and not errno.
    error_ = std::string("cannot start dbus-daemon: ") + std::strerror(spawned);
    return;
  }
  address_ = ReadAddressLine(pipeFds[0]);
  close(pipeFds[0]);
  if (address_.empty()) {
    error_ = "dbus-daemon printed no address: " + TestFiles::Read(log);
    Stop();
  }
}

PrivateSessionBus::~PrivateSessionBus() { Stop(); }

void PrivateSessionBus::Stop() {
  // The guard matters beyond repeated calls: kill with pid -1 would signal every process the user
  // may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}
