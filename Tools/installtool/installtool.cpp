// installtool: runs an install script through the installer's engine, without the
// application: the whole install road, the engine thread included, with a front end that
// answers every question with its first button and writes what it would show to standard
// error. For tests and for the people who write install scripts.
//
// Exit status: 0 the install succeeded (warnings included), 1 it failed or was stopped,
// 2 it could not start (bad usage, no readable script, no destination folder, no internal
// archive).
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/HeadlessFrontEnd.h"
#include "app/MainThread.h"
#include "app/ProductSymbolTable.h"
#include "app/StartupState.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/VRKArchive.h"
#include "engine/InstallRoad.h"
#include "phases/Conditions.h"
#include "phases/InstallerEngine.h"
#include "Shared/VRegCompat/VRegCompat.h"
#include "System/File/File.h"
#include "System/Process/MainThreadQueue.h"
#include "tables/InternalArchive.h"
#include "tables/SymbolTableParser.h"
#include "tables/TemporaryDataFolder.h"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kCannotStart = 2;

constexpr const char* kUsage =
    "usage: installtool SCRIPT --destination DIR [--errors LOG] [--nondestructive]\n"
    "                   [--symbol NAME=VALUE]... [--conditions LIST] [--weaksignaturecheck]\n"
    "                   [--skippostlaunch]\n"
    "\n"
    "Runs the install script SCRIPT into the existing folder DIR as the installer would:\n"
    "checks, plans, installs on the engine thread, commits, or rolls everything back.\n"
    "Every question is answered with its first button; messages and progress go to\n"
    "standard error. Ctrl-C stops the install as the stop button does, up to the commit.\n"
    "\n"
    "  --destination DIR     the install folder (the game's folder)\n"
    "  --symbol NAME=VALUE   a start-up symbol of the script; InternalArchive=PATH, the\n"
    "                        installer's own archive, is required: the installer's pages and\n"
    "                        tables come from it (Localization.xml and ProductData.xml are\n"
    "                        loaded when it holds them)\n"
    "  --errors LOG          append the messages to LOG instead of showing them\n"
    "  --nondestructive      install up to the commit, then undo every change\n"
    "  --conditions LIST     comma-separated conditions for the script's if elements\n"
    "  --weaksignaturecheck  an archive that fails its signature check only warns\n"
    "  --skippostlaunch      ignore the script's launch_on_shutdown\n"
    "\n"
    "The script's folder is the installer's folder: archives with origin=\"installer\" and\n"
    "the installer's loose files are found there.\n"
    "\n"
    "Exit status: 0 installed (also with warnings), 1 failed or stopped, 2 could not start.\n";

// How long the main loop waits for work before it looks at Ctrl-C again.
constexpr u32 kPollMilliseconds = 100;
constexpr i32 kInternalArchiveOpenPriority = 1000;
// What the option slots hold for an option whose presence alone counts.
constexpr const char* kPresent = "1";

struct Options {
  std::string script;
  std::string destination;
  std::string errors;
  std::string conditions;
  bool nondestructive = false;
  bool weakSignatureCheck = false;
  bool skipPostLaunch = false;
  std::vector<std::pair<std::string, std::string>> symbols;
};

int CannotStart(const std::string& text) {
  std::fprintf(stderr, "installtool: %s\n", text.c_str());
  return kCannotStart;
}

int UsageError(const std::string& text) { return CannotStart(text + " (try --help)"); }

// The absolute form of a path the user gave, resolved against the working folder (the
// path as given when that folder cannot be read).
std::string Absolute(const std::string& path) {
  char folder[PATH_MAX];
  if ((!path.empty() && path[0] == '/') || getcwd(folder, sizeof folder) == nullptr) return path;
  return std::string(folder) + "/" + path;
}

// The folder part of a slash-form path, with its trailing '/'.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// 0 when the arguments were understood, else the exit status of a usage error.
int ParseArguments(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (argument == "--destination") {
      if (!value(options.destination)) return UsageError("--destination needs a folder");
    } else if (argument == "--errors") {
      if (!value(options.errors) || options.errors.empty()) return UsageError("--errors needs a file");
    } else if (argument == "--conditions") {
      if (!value(options.conditions)) return UsageError("--conditions needs a list");
    } else if (argument == "--symbol") {
      std::string pair;
      if (!value(pair)) return UsageError("--symbol needs NAME=VALUE");
      const size_t equals = pair.find('=');
      if (equals == std::string::npos || equals == 0) return UsageError("--symbol needs NAME=VALUE, not \"" + pair + "\"");
      options.symbols.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    } else if (argument == "--nondestructive") {
      options.nondestructive = true;
    } else if (argument == "--weaksignaturecheck") {
      options.weakSignatureCheck = true;
    } else if (argument == "--skippostlaunch") {
      options.skipPostLaunch = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      return UsageError("unknown option \"" + argument + "\"");
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 1) return UsageError(positional.empty() ? "no script given" : "more than one script given");
  if (options.destination.empty()) return UsageError("no destination given: --destination DIR");
  options.script = positional[0];
  return 0;
}

bool IsReadable(const std::string& path) {
  File::File* file = nullptr;
  if (!File::Open(path.c_str(), File::kOpenRead | File::kOpenExisting | File::kOpenPlainFileOnly, &file)) {
    return false;
  }
  File::Close(file);
  return true;
}

// The product's tables, from the internal archive when it holds them, as the application
// loads them at start-up. A table that is there but broken is reported and the run goes
// on: the messages then show their names.
void LoadTables(const std::string& internalArchive) {
  VRKArchive archive;
  const Result opened = archive.Open(internalArchive.c_str(), kInternalArchiveOpenPriority);
  if (opened.IsError()) {
    std::fprintf(stderr, "installtool: %s\n", opened.message.c_str());
    return;
  }
  SymbolTableParser localization(&gLocalizedStrings, "localization", true);
  SymbolTableParser product(&gProductSymbols, "product_data", true);
  const Result results[] = {localization.LoadXMLFromInstallArchive(archive.GetHandle(), "Localization.xml", true),
                            product.LoadXMLFromInstallArchive(archive.GetHandle(), "ProductData.xml", true)};
  for (const Result& result : results) {
    if (result.severity > Result::MESSAGE) std::fprintf(stderr, "installtool: %s\n", result.message.c_str());
  }
}

// ---- Ctrl-C and the end of the road ----

volatile sig_atomic_t interrupted = 0;
bool finished = false;

void OnInterrupt(int) { interrupted = 1; }
void OnRoadFinished() { finished = true; }

// The headless front end, also keeping track of whether the stop button may still be
// pressed: after the engine has disabled it (just before the commit), Ctrl-C is refused
// as a click on a disabled button would be.
class ToolFrontEnd : public HeadlessFrontEnd {
 public:
  void ProgressDisableStop() override { stopAllowed_ = false; }
  bool StopAllowed() const { return stopAllowed_; }

 private:
  bool stopAllowed_ = true;
};

void HandleInterrupt(const ToolFrontEnd& frontEnd) {
  interrupted = 0;
  if (!frontEnd.StopAllowed()) {
    std::fputs("installtool: the install is past its commit and can no longer be stopped\n", stderr);
    return;
  }
  std::fputs("installtool: stopping the install\n", stderr);
  gInstallerEngine.Cancel();
}

void RemoveTemporaryData() {
  const TemporaryDataFolder& folder = GetTemporaryDataFolder();
  if (folder.created) File::RemoveDirectoryTree(ToPosixPath(folder.path).c_str(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return kSuccess;
    }
  }
  Options options;
  if (const int status = ParseArguments(argc, argv, options); status != 0) return status;

  const std::string script = Absolute(options.script);
  if (File::GetFileType(script.c_str()) == File::kTypeMissing) return CannotStart("no script at \"" + script + "\"");
  if (!IsReadable(script)) return CannotStart("cannot read the script \"" + script + "\"");
  const std::string destination = Absolute(options.destination);
  if (!File::IsDirectory(destination.c_str())) {
    return CannotStart("the destination \"" + destination + "\" is not a folder");
  }
  std::string internalArchive;
  for (auto& [name, value] : options.symbols) {
    if (name == "InternalArchive") value = internalArchive = Absolute(value);
  }
  if (internalArchive.empty()) {
    return UsageError("no internal archive: give --symbol InternalArchive=PATH");
  }
  if (!File::IsPlainFile(internalArchive.c_str())) {
    return CannotStart("no internal archive at \"" + internalArchive + "\"");
  }
  const std::string errors = options.errors.empty() ? "" : Absolute(options.errors);

  // The start-up state the application would leave behind.
  RegisterMainThread();
  gStartupOptions[static_cast<int>(StartupOption::kDestination)] = destination.c_str();
  if (!errors.empty()) gStartupOptions[static_cast<int>(StartupOption::kErrors)] = errors.c_str();
  if (options.nondestructive) gStartupOptions[static_cast<int>(StartupOption::kNondestructive)] = kPresent;
  if (options.weakSignatureCheck) gStartupOptions[static_cast<int>(StartupOption::kWeakSignatureCheck)] = kPresent;
  if (options.skipPostLaunch) gStartupOptions[static_cast<int>(StartupOption::kSkipPostLaunch)] = kPresent;
  if (!options.conditions.empty()) {
    gStartupOptions[static_cast<int>(StartupOption::kConditions)] = options.conditions.c_str();
  }
  gInstallerFolder = FolderOf(script);
  gBootstrapPath = ToInternalPath(gInstallerFolder);
  std::string installFolder = ToInternalPath(destination);
  SetInstallDestination(EnsureTrailingChar(installFolder, '\\').c_str());
  for (const auto& [name, value] : options.symbols) gScriptSymbols.AddSymbol(name.c_str(), value.c_str());
  LoadTables(internalArchive);
  gConditions.DetectSystemConditions();

  ToolFrontEnd frontEnd;
  SetFrontEnd(&frontEnd);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);

  InstallRoad::SetQuitHandler(OnRoadFinished);
  InstallRoad::SetScriptPath(script);
  InstallRoad::Start(options.conditions.c_str());
  while (!finished) {
    MainThreadQueue::WaitForWork(kPollMilliseconds);
    if (interrupted) HandleInterrupt(frontEnd);
    MainThreadQueue::Drain();
  }
  SetFrontEnd(nullptr);

  if (!gLaunchOnShutdownPath.empty()) {
    std::fprintf(stderr, "installtool: the script asks to open \"%s\" at the end; installtool opens nothing\n",
                 gLaunchOnShutdownPath.c_str());
  }
  // What the application does when it terminates: the registry values reach their files,
  // the installer's temporary data goes.
  VRegCompatFlush();
  RemoveTemporaryData();
  const bool installed = gInstallerEngine.installComplete;
  std::fputs(installed ? "installtool: installed\n" : "installtool: the install did not complete\n", stderr);
  return installed ? kSuccess : kFailure;
}
