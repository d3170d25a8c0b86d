#include "patch/InstalledGame.h"

#include "app/ProductSymbolTable.h"
#include "app/StartupState.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "Shared/VRegCompat/VRegCompat.h"
#include "System/File/File.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

std::string gPatchUninstallFolder;
std::string gPatchFromVersion;
std::string gPatchTargetVersion;

namespace {

constexpr const char* kGameBundle = "Duskhaven.app";
constexpr const char* kTrialKey = "Duskhaven Trial";
constexpr const char* kInstallPathValue = "InstallPath";
constexpr const char* kTestRealmFolder = "DkHTest\\";
constexpr char kInternalSeparator = '\\';
constexpr char kKeyValueSeparator = '/';
constexpr u32 kRootCurrentUser = 0;
// The longest recorded path taken, terminator included. One byte more is read so that a
// longer one is refused rather than cut into a path that may name something else.
constexpr u32 kMaxRecordedPath = 1024;

// The path of a recorded string value, "" when it is too long, not absolute or names
// nothing. The alias records that the game may also record, as a binary value, have no
// meaning on this platform: they name no path, and only the string value is read.
std::string ReadRecordedPath(const char* key, const char* valueName, u32 rootFlags) {
  if (key == nullptr || valueName == nullptr) return "";
  char buffer[kMaxRecordedPath + 1];
  if (!VRegLoadString(key, valueName, rootFlags, buffer, sizeof buffer)) return "";
  if (String::Length(buffer) >= kMaxRecordedPath) return "";
  // A relative path would depend on where the updater happens to be started from.
  if (!Path::IsSeparator(buffer[0])) return "";
  if (File::GetFileType(buffer) == File::kTypeMissing) return "";
  return ToInternalPath(buffer);
}

// An install path recorded as the game's application bundle stands for the folder
// holding the bundle.
std::string BundleFolderOf(std::string path) {
  StripTrailingSeparators(path);
  if (Path::HasBundleExtension(path.c_str(), static_cast<u32>(path.size())))
    path.resize(Path::GetFileName(path.c_str()) - path.c_str());
  EnsureTrailingChar(path, kInternalSeparator);
  return path;
}

}  // namespace

std::string FindInstallPathFromRegistry(const char* key, const char* valueName, u32 rootFlags) {
  std::string path = ReadRecordedPath(key, valueName, rootFlags);
  if (path.empty()) return path;
  if (File::IsDirectory(path.c_str())) EnsureTrailingChar(path, kInternalSeparator);
  if (String::Equal(valueName, kInstallPathValue)) path = BundleFolderOf(path);
  return path;
}

std::string FindInstallPath(const char* keyAndValue, u32 rootFlags) {
  const std::string key = GetField(keyAndValue, kKeyValueSeparator, 0);
  const std::string valueName = GetField(keyAndValue, kKeyValueSeparator, 1);
  return FindInstallPathFromRegistry(key.c_str(), valueName.c_str(), rootFlags);
}

void FindInstalledGame(Result& result, std::string& installPath, std::string& uninstallFolder, bool testRealm) {
  std::string found = GetBootstrapPath();
  if (File::GetFileType((found + kGameBundle).c_str()) == File::kTypeMissing) {
    if (HasMfilFile()) {
      found = FindInstallPathFromRegistry(kTrialKey, kInstallPathValue, kRootCurrentUser);
    } else {
      found = FindInstallPath(gProductSymbols.Substitute("{BaseInstallRegistryKey}").c_str(), kVRegRootLocalMachine);
    }
  }
  if (found.empty()) {
    result.Keep(Result(Result::ERROR, FormatLocalized("{File%sNotFound} {ContactTechSupport}", kGameBundle)));
    return;
  }
  found = ToInternalPath(found);
  EnsureTrailingChar(found, kInternalSeparator);
  if (testRealm) found += kTestRealmFolder;
  installPath = found;
  SetInstallDestination(installPath.c_str());

  const std::string uninstall =
      FindInstallPath(gProductSymbols.Substitute("{BaseUninstallRegistryKey}").c_str(), kVRegRootLocalMachine);
  if (!uninstall.empty()) uninstallFolder = MakeInternalPath(uninstall.c_str());
  result.Keep(Result());
}

std::string GetPatchUninstallFolder() { return gPatchUninstallFolder; }
