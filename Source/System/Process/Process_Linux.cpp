// Launching through posix_spawn with an argument vector: no shell ever sees an argument.
// Each launched program gets a reaper thread, so none stays a zombie and its end can be
// reported.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "System/Path/Path.h"
#include "System/Process/MainThreadQueue.h"
#include "System/Process/Process.h"
#include "System/Process/ProcessPrivate.h"
#include "System/String/String.h"
#include "System/Thread/Event.h"
#include "System/Thread/Thread.h"

extern char** environ;

namespace Process {

namespace {

constexpr char kPsnPrefix[] = "-psn_";
constexpr char kBundleExtension[] = ".app";
constexpr u32 kBundleExtensionLength = sizeof kBundleExtension - 1;
constexpr char kBundleExecutableFolder[] = "/Contents/MacOS/";
constexpr u32 kBundleExecutableFolderLength = sizeof kBundleExecutableFolder - 1;
constexpr char kOpener[] = "xdg-open";
// The only kinds of link handed to the opener; anything else could start a handler
// program of the desktop's choosing.
constexpr const char* kOpenableSchemes[] = {"http", "https", "mailto"};

struct Child {
  pid_t pid = -1;
  REvent spawned;
  TerminationCallback callback = nullptr;
  void* context = nullptr;
};

u32 Reap(void* argument) {
  Child* child = static_cast<Child*>(argument);
  child->spawned.Wait();
  if (child->pid > 0) {
    int status = 0;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (child->callback != nullptr) MainThreadQueue::Post(child->callback, child->context);
  }
  delete child;
  return 0;
}

bool EndsWithBundleExtension(const char* path, u32 length) {
  return length > kBundleExtensionLength && path[length - kBundleExtensionLength - 1] != '/' &&
         String::EqualNI(path + length - kBundleExtensionLength, kBundleExtension, kBundleExtensionLength);
}

// The length of the "X.app" part when the executable lies at X.app/Contents/MacOS/<exe>, else 0.
u32 BundleLength(const char* executable) {
  const char* name = Path::GetFileName(executable);
  if (name == nullptr || *name == '\0') return 0;
  const u32 folderEnd = static_cast<u32>(name - executable);
  if (folderEnd < kBundleExecutableFolderLength) return 0;
  const u32 bundle = folderEnd - kBundleExecutableFolderLength;
  if (!String::EqualN(executable + bundle, kBundleExecutableFolder, kBundleExecutableFolderLength)) return 0;
  return EndsWithBundleExtension(executable, bundle) ? bundle : 0;
}

// "scheme:" at the start of a text that names no file: the scheme's length, else 0.
u32 SchemeLength(const char* text) {
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(text[0])) return 0;
  u32 i = 1;
  while (isAlpha(text[i]) || (text[i] >= '0' && text[i] <= '9') || text[i] == '+' || text[i] == '-' || text[i] == '.')
    ++i;
  return text[i] == ':' ? i : 0;
}

bool IsOpenableScheme(const char* text, u32 length) {
  for (const char* scheme : kOpenableSchemes)
    if (String::Length(scheme) == length && String::EqualNI(text, scheme, length)) return true;
  return false;
}

// What to start for a path: the program itself, or the opener with the path.
struct LaunchTarget {
  std::string program;
  bool viaOpener = false;
};

bool ResolveTarget(const char* path, LaunchTarget* target) {
  struct stat info;
  if (stat(path, &info) != 0) {
    const u32 scheme = SchemeLength(path);
    if (scheme == 0 || !IsOpenableScheme(path, scheme)) return false;
    target->program = path;
    target->viaOpener = true;
    return true;
  }
  u32 length = String::Length(path);
  while (length > 1 && path[length - 1] == '/') --length;
  if (S_ISDIR(info.st_mode) && EndsWithBundleExtension(path, length)) {
    const std::string bundle(path, length);
    char executable[Path::kMaxPath];
    if (!ReadBundleExecutable(bundle.c_str(), executable, sizeof executable)) return false;
    // The name comes from a file inside the bundle; it may not lead out of it.
    if (String::FindChar(executable, '/', String::kNoLimit) != nullptr || String::Equal(executable, "..") ||
        String::Equal(executable, "."))
      return false;
    target->program = bundle + "/Contents/MacOS/" + executable;
    return access(target->program.c_str(), X_OK) == 0;
  }
  if (S_ISREG(info.st_mode) && access(path, X_OK) == 0) {
    target->program = path;
    return true;
  }
  // A document or a folder: a leading '-' would read as one of the opener's options.
  target->program = path[0] == '-' ? std::string("./") + path : std::string(path);
  target->viaOpener = true;
  return true;
}

bool Spawn(const LaunchTarget& target, const char* arguments, pid_t* pid) {
  ArgumentList argv;
  if (target.viaOpener) {
    argv.Append(kOpener);
    argv.Append(target.program.c_str());
  } else {
    argv.Append(target.program.c_str());
    argv.AppendLines(arguments);
  }

  // The launched program starts clean: no signal blocked, and SIGPIPE (which a network
  // library may have us ignore) back to its default.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int result = target.viaOpener ? posix_spawnp(pid, kOpener, nullptr, &attributes, argv.Vector(), environ)
                                      : posix_spawn(pid, argv[0], nullptr, &attributes, argv.Vector(), environ);
  posix_spawnattr_destroy(&attributes);
  return result == 0;
}

bool ToPosixPath(const char* path, char* out, u32 size) {
  if (path == nullptr || path[0] == '\0' || String::Length(path) >= size) return false;
  Path::ToPosix(path, out, static_cast<i32>(size));
  return true;
}

}  // namespace

void GetCommandLine(ArgumentList* out) {
  out->Clear();
  const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<char> bytes;
  char block[4096];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) bytes.insert(bytes.end(), block, block + got);
  close(fd);
  bytes.push_back('\0');
  for (size_t start = 0; start + 1 < bytes.size();) {
    const char* argument = bytes.data() + start;
    const u32 length = String::Length(argument);
    if (!String::EqualN(argument, kPsnPrefix, sizeof kPsnPrefix - 1)) out->Append(argument, length);
    start += length + 1;
  }
}

bool IsApplicationRunning(const char* path) {
  char wanted[Path::kMaxPath];
  if (!ToPosixPath(path, wanted, sizeof wanted)) return false;
  const u32 wantedLength = String::Length(wanted);
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return false;
  bool running = false;
  while (!running) {
    const dirent* entry = readdir(processes);
    if (entry == nullptr) break;
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    char link[sizeof entry->d_name + 16];
    std::snprintf(link, sizeof link, "/proc/%s/exe", entry->d_name);
    char executable[Path::kMaxPath];
    const ssize_t length = readlink(link, executable, sizeof executable);
    // Other users' programs cannot be read, and a cut link would name something else.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof executable)) continue;
    executable[length] = '\0';
    const u32 bundle = BundleLength(executable);
    const u32 applicationLength = bundle != 0 ? bundle : static_cast<u32>(length);
    running = applicationLength <= wantedLength && String::EqualNI(wanted, executable, applicationLength) &&
              (wanted[applicationLength] == '\0' || wanted[applicationLength] == '/');
  }
  closedir(processes);
  return running;
}

bool LaunchApplication(const char* path, const char* arguments, TerminationCallback callback, void* context) {
  char posixPath[Path::kMaxPath];
  if (!ToPosixPath(path, posixPath, sizeof posixPath)) return false;
  LaunchTarget target;
  if (!ResolveTarget(posixPath, &target)) return false;

  // The reaper exists before the child does, so a child can never be left unreaped.
  Child* child = new Child;
  child->callback = callback;
  child->context = context;
  if (!Thread::CreateDetached(Reap, child, "Process reaper")) {
    delete child;
    return false;
  }
  pid_t pid = -1;
  const bool started = Spawn(target, arguments, &pid);
  child->pid = started ? pid : -1;
  child->spawned.Signal();
  return started;
}

bool Launch(const char* path, TerminationCallback callback, void* context) {
  return LaunchApplication(path, nullptr, callback, context);
}

}  // namespace Process
