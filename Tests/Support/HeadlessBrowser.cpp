/*
 * Runs the browser found in PATH as a child process and collects what it prints on standard output
 * through a pipe. FindBrowser and FileUrl prepare the command; DumpDomInHeadlessBrowser then
 * spawns the child, reads, waits for the exit and judges the result, in that order. One deadline,
 * set just after the spawn, covers both the reading and the waiting. Once the child runs, the code
 * reaps it before returning, whether it ended by itself or had to be killed.
 */
#include "Support/HeadlessBrowser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Support/TempDir.h"

extern char** environ;

namespace {

constexpr const char* kBrowserName = "chromium";
constexpr std::chrono::seconds kTimeLimit{60};
constexpr int kPollMilliseconds = 100;

// The browser in PATH, or "" when there is none.
std::string FindBrowser() {
  // An empty PATH entry is skipped, not taken as the current folder. With "/usr/bin:/bin", end is
  // 8 and then 13 (npos capped to the size), so "/usr/bin/chromium" and "/bin/chromium" are tried
  // before start becomes 14 and the loop ends.
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + kBrowserName;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::string FileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // Unsigned, so that c >> 4 stays within 0..15 for bytes above 0x7F and indexes kHex correctly.
  for (const unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '.' || c == '-' || c == '_' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

}  // namespace

bool DumpDomInHeadlessBrowser(const std::string& path, std::string& dom, std::string& failure) {
  dom.clear();
  const std::string browser = FindBrowser();
  if (browser.empty()) {
    failure = "chromium is not installed (the Debian package chromium); the HTML page cannot be checked";
    return false;
  }
  TempDir profile;  // a fresh profile, so that no earlier run's state takes part
  if (!profile.Valid()) {
    failure = "no temporary folder for the browser profile";
    return false;
  }
  std::vector<std::string> arguments = {browser,
                                        "--headless",
                                        "--disable-gpu",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--user-data-dir=" + profile.Path()};
  // The browser refuses to run as root inside its sandbox.
  if (geteuid() == 0) arguments.push_back("--no-sandbox");
  arguments.push_back("--dump-dom");
  arguments.push_back(FileUrl(path));
  std::vector<char*> argv;
  // These pointers lead into the strings of arguments, which must not grow or change from here
  // until the spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both original ends out of the browser; the copy that dup2 makes on its
  // standard output lacks the flag and survives.
  if (pipe2(out, O_CLOEXEC) != 0) {
    failure = "no pipe for the browser's output";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, browser.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end open, read could not report end of file.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    failure = browser + " could not be started: error " + std::to_string(spawned);
    return false;
  }

  // Helpers the browser leaves behind may hold the pipe open, so reading stops when the
  // browser itself has ended and nothing more is waiting, not only at end of file.
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  int status = 0;
  bool ended = false;
  bool timedOut = false;
  for (;;) {
    pollfd readable{out[0], POLLIN, 0};
    const int ready = poll(&readable, 1, kPollMilliseconds);
    if (ready > 0) {
      char chunk[65536];
      const ssize_t n = read(out[0], chunk, sizeof(chunk));
      if (n > 0) {
        dom.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) break;
      if (errno != EINTR) break;
    }
    if (ready < 0 && errno != EINTR) break;
    // ended comes from an earlier round, so one whole poll must stay silent after the exit was
    // seen; output still in the pipe at that moment is read first.
    if (ready == 0 && ended) break;
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    if (std::chrono::steady_clock::now() > deadline) {
      timedOut = true;
      break;
    }
  }
  close(out[0]);
  // End of file can come before the exit, because the browser may close its output first. The wait
  // for its status continues up to the same deadline.
  while (!ended && !timedOut) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
    } else if (std::chrono::steady_clock::now() > deadline) {
      timedOut = true;
    } else {
      usleep(kPollMilliseconds * 1000);
    }
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (timedOut) {
    failure = browser + " did not finish within " + std::to_string(kTimeLimit.count()) + " s";
    return false;
  }
  // The message shows the raw wait status: exit code 1 appears as 256, death by signal 9 as 9.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    failure = browser + " failed (wait status " + std::to_string(status) + ")";
    return false;
  }
  if (dom.empty()) {
    failure = browser + " printed no document";
    return false;
  }
  return true;
}
