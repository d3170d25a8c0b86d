#include "tables/InstallerFiles.h"

#include <atomic>

#include "app/ShellServices.h"
#include "app/StartupState.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "System/File/File.h"
#include "System/Path/Path.h"
#include "System/String/String.h"
#include "tables/DiskPaths.h"
#include "tables/InstallerFilesTesting.h"
#include "tables/TemporaryDataFolder.h"

namespace {

constexpr const char* kSkipWarningsButton = "Skip Warnings";
constexpr int kSkipWarningsAnswer = 2;

// Set by the user's "Skip Warnings". Atomic: the lookup also runs on the engine thread
// (sounds, the install log) while the main thread may be answering a warning.
std::atomic<bool> caseWarningsSkipped{false};

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// Case-sensitive, with the two separators counting as one.
bool SameSpelling(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (a[i] == b[i] || (Path::IsSeparator(a[i]) && Path::IsSeparator(b[i]))) continue;
    return false;
  }
  return true;
}

}  // namespace

bool ArchiveHoldsFile(VFileArchiveHandle archive, const char* name) {
  const u32 found = VFileFindFile(archive, name, 0, nullptr);
  return found != VFILE_FOUND_NONE && found != VFILE_FOUND_DELETE_MARKER;
}

std::string GetUnpackPath(VFileArchiveHandle archive, const char* name) {
  const std::string localized = FormatFull("InstallCD\\Unpack\\%s\\%s", InstallerGetLanguage().c_str(), Text(name));
  if (ArchiveHoldsFile(archive, localized.c_str())) return localized;
  return FormatFull("InstallCD\\Unpack\\%s", Text(name));
}

std::string LocateInstallerFile(const char* name) {
  const std::string language = InstallerGetLanguage();
  const TemporaryDataFolder& temporary = GetTemporaryDataFolder();
  // A place that is not there is skipped: an empty folder would make the lookup
  // relative to the working folder.
  const std::string places[] = {GetInstallerFolder(), temporary.created ? temporary.path : std::string()};
  for (const std::string& folder : places) {
    if (folder.empty()) continue;
    const std::string candidates[] = {FormatFull("%s%s/%s", folder.c_str(), language.c_str(), Text(name)),
                                      FormatFull("%s%s", folder.c_str(), Text(name))};
    for (const std::string& candidate : candidates) {
      if (!File::IsPlainFile(candidate.c_str())) continue;
      ReportFilenameCaseProblem(name, candidate);
      return ToPosixPath(candidate);
    }
  }
  return Text(name);
}

void ReportFilenameCaseProblem(const char* name, const std::string& foundPath) {
  if (caseWarningsSkipped.load()) return;
  const std::string resolved = ResolveOnDiskPath(foundPath.c_str());
  const size_t length = String::Length(Text(name));
  // A resolved path shorter than the name has nothing of the right length to compare:
  // the name held "." or ".." components, which is no matter of case.
  if (resolved.empty() || resolved.size() < length) return;
  const char* actual = resolved.c_str() + resolved.size() - length;
  if (SameSpelling(Text(name), actual, length)) return;

  const Result warning(Result::WARNING,
                       FormatString("A problem with filename case has been detected. The data references a file named "
                                    "\"%s\", but the actual filename is \"%s\".",
                                    Text(name), ToInternalPath(actual).c_str()));
  const int answer = ShowSingleMessage(warning, FormatLocalized("{UnableToLoadData}").c_str(),
                                       FormatLocalized("{OK}").c_str(), kSkipWarningsButton, 1);
  if (answer == kSkipWarningsAnswer) caseWarningsSkipped.store(true);
}

void ResumeFilenameCaseWarningsForTesting() { caseWarningsSkipped.store(false); }
