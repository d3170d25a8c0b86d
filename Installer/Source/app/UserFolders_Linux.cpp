// The user's home and desktop folders as the XDG user-directory rules place them: the
// desktop is the XDG_DESKTOP_DIR line of "user-dirs.dirs" in the configuration folder,
// else "Desktop" in the home folder, and there is no desktop when that folder is missing.
#include <cstdlib>
#include <string>

#include "app/PlatformFolders.h"
#include "app/ShellServices.h"
#include "base/InstallerFile.h"
#include "base/InstallerStrings.h"
#include "System/File/File.h"
#include "System/Memory/Buffers.h"

namespace {

constexpr const char* kUserDirsFile = "user-dirs.dirs";
constexpr const char* kDesktopKey = "XDG_DESKTOP_DIR";
constexpr const char* kHomeVariable = "$HOME";
constexpr const char* kDefaultDesktop = "Desktop";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// An absolute folder from the environment; relative values are invalid under the XDG rules.
std::string AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : "";
}

std::string ConfigurationFolder(const std::string& home) {
  const std::string configured = AbsoluteVariable("XDG_CONFIG_HOME");
  if (!configured.empty()) return configured;
  return home.empty() ? "" : home + "/.config";
}

// The folder of one `XDG_DESKTOP_DIR="$HOME/..."` or `XDG_DESKTOP_DIR="/..."` line, with its
// backslash escapes undone; "" for any other line, and for a value that is neither relative
// to the home folder nor absolute, which the rules say to ignore.
std::string DesktopFromLine(const std::string& line, const std::string& home) {
  const std::string key = kDesktopKey;
  size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (line.compare(at, key.size(), key) != 0) return "";
  at += key.size();
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (at >= line.size() || line[at] != '=') return "";
  ++at;
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (at >= line.size() || line[at] != '"') return "";
  ++at;

  std::string folder;
  const std::string homeVariable = kHomeVariable;
  if (line.compare(at, homeVariable.size(), homeVariable) == 0) {
    const size_t after = at + homeVariable.size();
    if (after < line.size() && line[after] != '/' && line[after] != '"') return "";  // "$HOMEX"
    if (home.empty()) return "";
    folder = home;
    at = after;
  } else if (at >= line.size() || line[at] != '/') {
    return "";
  }
  for (; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] == '\\' && at + 1 < line.size()) ++at;
    folder += line[at];
  }
  return folder;
}

// The last valid desktop line of the file wins; "" when the file has none or is missing.
std::string ConfiguredDesktop(const std::string& configFolder, const std::string& home) {
  if (configFolder.empty()) return "";
  const std::string path = configFolder + "/" + kUserDirsFile;
  if (!File::IsPlainFile(path.c_str())) return "";
  ByteBuffer content;
  if (ReadWholeFile(path.c_str(), content).IsError() || content.Size() == 0) return "";
  const std::string text(reinterpret_cast<const char*>(content.Data()), content.Size());
  std::string desktop;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string folder = DesktopFromLine(text.substr(start, end - start), home);
    if (!folder.empty()) desktop = folder;
    start = end + 1;
  }
  return desktop;
}

}  // namespace

std::string UserHomeFolder() {
  std::string home = AbsoluteVariable("HOME");
  StripTrailingSeparators(home);
  return home;
}

std::string InstallerGetDesktopPath() {
  const std::string home = UserHomeFolder();
  std::string desktop = ConfiguredDesktop(ConfigurationFolder(home), home);
  if (desktop.empty() && !home.empty()) desktop = home + "/" + kDefaultDesktop;
  if (desktop.empty() || !File::IsDirectory(desktop.c_str())) return "";
  StripTrailingSeparators(desktop);
  return ToInternalPath(desktop) + "\\";
}
