// Finding the internal archive at start-up, the archive that carries the installer's data
// and the patch, and checking its strong signature before anything in it is used.
#pragma once

#include <string>
#include <vector>

#include "base/Result.h"
#include "base/VRKArchive.h"
#include "patch/ChineseFonts.h"
#include "System/Types.h"

// Below the engine's own copy (kInternalArchivePriority), which is searched first.
constexpr i32 kStartupArchivePriority = 1000;

// Where the internal archive may be, in the order tried: the launcher program inside the
// bundle, "standalone.VRK" in the bundle's resources, then "dkh-patch.VRK" and
// "dkh-final.VRK" beside the bundle. bundlePath is the bundle in slash form,
// bootstrapPath its folder (GetBootstrapPath). A place that does not expand fully is left
// out.
std::vector<std::string> InternalArchiveCandidates(const std::string& bundlePath, const std::string& bootstrapPath);

// Opens the first candidate that opens as an archive; its path in *openedPath. ERROR with
// the unlocalised start-up text when none does.
Result OpenStartupArchive(VRKArchive& archive, const std::vector<std::string>& candidates, std::string* openedPath);

// What the check of the open internal archive found, and whether start-up may go on.
struct ArchiveSignatureCheck {
  PatchSignature signature = PatchSignature::kUnverified;
  // SUCCESS for a verified archive; ERROR when it is not, or WARNING when the
  // "weaksignaturecheck" option lets an unverified archive be used.
  Result result;
};

// The strong signature of the archive under the archive library's built-in key. The
// texts are not localised: the message table lies inside the archive being checked.
ArchiveSignatureCheck CheckStartupArchiveSignature(const VRKArchive& archive, const std::string& path);
