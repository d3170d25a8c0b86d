/*
 * Hands the run over to a stored replacement installer when one fits. The settings come from the
 * product symbols and the running bundle, and the command line is rebuilt as one newline-separated
 * string, with the bundle's path added if no path was given. LaunchReplacementInstaller then looks
 * up the newest stored bundle, checks its version and identity, releases the single-instance
 * registration and launches. A false result means that no replacement was started.
 */
#include "app/SelfUpdate.h"

#include "app/ProductSymbolTable.h"
#include "app/ReplacementStore.h"
#include "app/SingleInstance.h"
#include "System/Path/Path.h"
#include "System/Process/Process.h"
#include "System/String/String.h"

namespace {

constexpr char kProductTypeExpansion[] = "{ProductType}";
constexpr char kUrlTemplateSymbol[] = "ReplacementInstallerURL";
constexpr char kUrlTemplateExpansion[] = "{ReplacementInstallerURL}";
// The path option in both of the forms the option parser takes: joined to its value, or
// with the value as the next argument.
constexpr char kPathOptionJoined[] = "--path=";
constexpr char kPathOptionAlone[] = "--path";
constexpr char kArgumentSeparator = '\n';

std::string RunningBundle() {
  char bundle[Path::kMaxPath];
  return Path::GetApplicationPath(bundle, sizeof bundle) ? bundle : "";
}

bool GivesPathOption(const char* argument) {
  // sizeof counts the terminator; without it the length is 7, so the value after the '=' takes no
  // part in the comparison.
  constexpr u32 joinedLength = sizeof kPathOptionJoined - 1;
  return String::EqualNI(argument, kPathOptionJoined, joinedLength) || String::EqualI(argument, kPathOptionAlone);
}

std::string WithoutDoubleQuotes(const char* argument) {
  std::string kept;
  for (const char* p = argument; *p != '\0'; ++p)
    if (*p != '"') kept += *p;
  return kept;
}

}  // namespace

SelfUpdateSettings CurrentSelfUpdateSettings() {
  SelfUpdateSettings settings;
  settings.productType = gProductSymbols.Substitute(kProductTypeExpansion);
  // Without the symbol, urlTemplate keeps its initial value.
  if (gProductSymbols.HasSymbol(kUrlTemplateSymbol))
    settings.urlTemplate = gProductSymbols.Substitute(kUrlTemplateExpansion);
  settings.runningBundle = RunningBundle();
  settings.runningVersion = GetCurrentInstallerVersion();
  return settings;
}

Version GetCurrentInstallerVersion() {
  Version version;
  const std::string bundle = RunningBundle();
  if (bundle.empty() || !GetFileVersion(bundle.c_str(), version)) return kInvalidVersion;
  return version;
}

std::string BuildRelaunchArguments(const ArgumentList& commandLine, const std::string& runningBundle) {
  std::string arguments;
  bool pathGiven = false;
  // Starts at 1 to leave out the program's own name. With the single argument "--lang=fr" and the
  // bundle "/Apps/Installer.app", the result is "--lang=fr", a newline, then
  // "--path=/Apps/Installer.app".
  for (u32 i = 1; i < commandLine.Count(); ++i) {
    const std::string argument = WithoutDoubleQuotes(commandLine[i]);
    pathGiven = pathGiven || GivesPathOption(argument.c_str());
    if (!arguments.empty()) arguments += kArgumentSeparator;
    arguments += argument;
  }
  // The bundle itself, not its folder: the replacement looks for this bundle's archives
  // both beside it and inside it.
  if (!pathGiven && !runningBundle.empty()) {
    if (!arguments.empty()) arguments += kArgumentSeparator;
    arguments += kPathOptionJoined + runningBundle;
  }
  return arguments;
}

std::string BuildRelaunchArguments() {
  ArgumentList commandLine;
  Process::GetCommandLine(&commandLine);
  return BuildRelaunchArguments(commandLine, RunningBundle());
}

bool LaunchReplacementInstaller(const SelfUpdateSettings& settings, const std::string& arguments,
                                SingleInstance* registration) {
  if (settings.productType.empty()) return false;
  const std::string stored = FindNewestReplacementInstaller(settings.productType);
  if (stored.empty()) return false;
  Version version;
  // Only an older replacement is refused; one of the same version is still launched.
  if (!GetFileVersion(stored.c_str(), version) || version < settings.runningVersion) return false;
  // Launched again, a replacement that runs from the store would hand over to itself
  // without end.
  if (MayBeSameFile(stored, settings.runningBundle)) return false;
  // Given up only after every check has passed, so a refusal leaves the registration untouched. It
  // has to go before the launch, while this process is still running beside the new one.
  if (registration != nullptr) registration->Release();
  return Process::LaunchApplication(stored.c_str(), arguments.c_str(), nullptr, nullptr);
}

bool LaunchReplacementInstaller(SingleInstance* registration) {
  return LaunchReplacementInstaller(CurrentSelfUpdateSettings(), BuildRelaunchArguments(), registration);
}
