/*
 * Expands a fixed list of path templates against the bundle and its folder, opens the first
 * resulting path that works as an archive, and then checks that archive's strong signature. The
 * check works on the open handle, so the archive must be open before it is asked for; the path
 * goes along only to be named in the message. The check's result tells the caller whether start-up
 * may go on.
 */
#include "app/StartupArchive.h"

#include "app/StartupState.h"
#include "base/InstallerStrings.h"
#include "base/SymbolTable.h"
#include "base/TextTemplates.h"
#include "patch/PatchScriptKey.h"
#include "Packages/Vorkel/VFileSignature.h"

namespace {

constexpr const char* kCandidates[] = {
    "{BootstrapEXE}",
    "{Bundle}standalone.VRK",
    "{BootstrapPath}dkh-patch.VRK",
    "{BootstrapPath}dkh-final.VRK",
};
constexpr const char* kLauncherInBundle = "%s/Contents/MacOSClassic/InstallerLauncher";
constexpr const char* kResourcesInBundle = "%s/Contents/Resources/";
// What the local table makes of a symbol it lacks.
constexpr char kUnexpanded = '?';

constexpr const char* kNoPatchFile = "There is no patch file to apply.";
constexpr const char* kUnverified =
    "The patch file \"%s\" has no valid signature: it is damaged or has been altered. Try downloading it again.";
constexpr const char* kUnverifiedUsed =
    "The patch file \"%s\" has no valid signature; it is used all the same, as the option "
    "\"--weaksignaturecheck\" asks.";

}  // namespace

std::vector<std::string> InternalArchiveCandidates(const std::string& bundlePath, const std::string& bootstrapPath) {
  QuestionMarkSymbolTable places;
  places.AddSymbol("BootstrapPath", bootstrapPath.c_str());
  places.AddSymbol("BootstrapEXE", FormatFull(kLauncherInBundle, bundlePath.c_str()).c_str());
  // The value ends in '/', so a template can append a name directly: for "/Apps/X.app" the second
  // candidate becomes "/Apps/X.app/Contents/Resources/standalone.VRK".
  places.AddSymbol("Bundle", FormatFull(kResourcesInBundle, bundlePath.c_str()).c_str());
  std::vector<std::string> candidates;
  for (const char* candidate : kCandidates) {
    std::string path = places.Substitute(candidate);
    if (path.find(kUnexpanded) == std::string::npos) candidates.push_back(std::move(path));
  }
  return candidates;
}

Result OpenStartupArchive(VRKArchive& archive, const std::vector<std::string>& candidates, std::string* openedPath) {
  for (const std::string& candidate : candidates) {
    // A warning still counts as opened. A worse result moves on to the next place and its text is
    // dropped; only when every place fails does the caller get an error.
    if (archive.Open(candidate.c_str(), kStartupArchivePriority).severity > Result::WARNING) continue;
    if (openedPath != nullptr) *openedPath = candidate;
    return Result();
  }
  return Result(Result::ERROR, kNoPatchFile);
}

ArchiveSignatureCheck CheckStartupArchiveSignature(const VRKArchive& archive, const std::string& path) {
  ArchiveSignatureCheck check;
  // Two things must hold below: the call succeeds and it reports a strong signature. Anything else
  // keeps the default kUnverified, even when the option lets start-up go on.
  u32 outcome = VFILE_AUTH_UNCHECKED;
  // The built-in key over the archive and the text that patch signatures cover, as the
  // generated script's own check of this archive will ask.
  if (VFileAuthenticateArchiveEx(archive.GetHandle(), &outcome, nullptr, 0, nullptr, 0, PatchSignedText()) &&
      outcome == VFILE_AUTH_STRONG) {
    check.signature = PatchSignature::kVerified;
    return check;
  }
  const std::string shown = ToPosixPath(path);
  if (IsStartupOptionGiven(StartupOption::kWeakSignatureCheck)) {
    check.result = Result(Result::WARNING, FormatFull(kUnverifiedUsed, shown.c_str()));
  } else {
    check.result = Result::Fatal(FormatFull(kUnverified, shown.c_str()));
  }
  return check;
}
