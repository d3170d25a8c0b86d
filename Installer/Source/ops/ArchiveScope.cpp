/*
 * Opens an archive for a stretch of an install script and closes it again at the end of that
 * stretch. The setters turn script attributes into fields and Validate checks them. Execute then
 * finds the file, opens it, checks the signature if one was asked for, narrows the archive to a
 * view if one was named, and pushes the handle on its channel in the shared installer state. Every
 * way out of Execute pushes exactly one entry, a null one when nothing usable was opened, so that
 * the pop in CloseArchive has its own entry to take.
 */
#include "ops/ArchiveScope.h"

#include "app/StartupState.h"
#include "base/AttributeParser.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/KeywordMap.h"
#include "base/TextTemplates.h"
#include "ops/ScopeFactories.h"
#include "ops/ScriptNames.h"
#include "ops/ScriptNumbers.h"
#include "Packages/Vorkel/VFileSignature.h"
#include "phases/InstallerState.h"
#include "plan/ConflictManager.h"
#include "System/Path/Path.h"
#include "System/String/String.h"

namespace {

// Channels count from 0, so the highest is one less than their number.
constexpr u32 kHighestChannel = InstallerState::kArchiveChannels - 1;
// The archive library's media error, of a disc that cannot be read.
constexpr u32 kMediaError = 131;
constexpr u32 kApplicationPathSize = 1024;
// Divides the signature attribute into modulus, exponent and signed text, in that order.
constexpr char kSignatureSeparator = '/';
constexpr const char* kBundleResources = "\\Contents\\Resources\\";

// Two digits a byte; an odd last digit is left over. False, with out untouched, when a
// character is not a hexadecimal digit.
bool ReadHexBytes(const std::string& text, ByteBuffer& out) {
  // The whole text is checked before out is resized; this pass is what keeps out untouched on a
  // bad character.
  for (char c : text) {
    if (String::HexDigitValue(c) < 0) return false;
  }
  const u32 count = static_cast<u32>(text.size() / 2);
  out.Resize(count);
  // The first digit of a pair is the high half: "1F" gives 1 << 4 | 15 = 31. For "1F3" the count
  // is 3 / 2 = 1, and the 3 is dropped.
  for (u32 i = 0; i < count; ++i) out[i] = static_cast<u8>(String::HexDigitValue(text[2 * i]) << 4 | String::HexDigitValue(text[2 * i + 1]));
  return true;
}

// Lets an empty key reach the library as a null pointer with size 0, which is how SetSignature's
// case without an exponent is passed on.
const void* DataOrNull(const ByteBuffer& bytes) { return bytes.Size() > 0 ? bytes.Data() : nullptr; }

}  // namespace

Result OpenArchive::Create(std::unique_ptr<Op>& out, const char** attributes) {
  using A = OpenArchive;
  // Built once and shared by every OpenArchive; the null ends the list. "input" is a second
  // spelling of "channel", so if both are given they write the same field.
  static const AttributeParser<A> parser("origin", &A::SetOrigin, "path", &A::SetPath, "channel", &A::SetChannel,
                                         "signature", &A::SetSignature, "view", &A::SetView, "optional",
                                         &A::SetOptional, "input", &A::SetChannel, nullptr);
  return ScopeFactories::CreateWithAttributes<A>(out, attributes, parser);
}

Result OpenArchive::SetOrigin(const char* keyword) {
  // "disc" and "source" are two words for one origin.
  static const KeywordMap origins("disc", kSource, "source", kSource, "target", kTarget, "installer", kInstaller,
                                  "bundle", kBundle, "root", kRoot, nullptr);
  unsigned value = 0;
  if (!origins.Lookup(keyword, value)) {
    return Result(Result::ERROR, FormatLocalized("Unrecognized origin \"%s\". {ContactTechSupport} "
                                                 "(OpenArchive::SetOrigin)",
                                                 keyword != nullptr ? keyword : ""));
  }
  origin_ = value;
  return Result();
}

Result OpenArchive::SetPath(const char* text) {
  path_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result OpenArchive::SetChannel(const char* text) {
  // Not checked for range here; Validate does that once the attributes are in.
  channel_ = ExpandedNumber(text);
  return Result();
}

Result OpenArchive::SetSignature(const char* text) {
  // Set before the value is looked at, so even a signature without a key makes Execute demand a
  // strong result.
  signatureGiven_ = true;
  const std::string value = gScriptSymbols.Substitute(text);
  const std::string exponent = GetField(value.c_str(), kSignatureSeparator, 1);
  // Without an exponent the library's built-in key checks the archive, with no signed text.
  keyModulus_.Resize(0);
  keyExponent_.Resize(0);
  signedText_.clear();
  if (exponent.empty()) return Result();
  // For "C5A1/03/name" the modulus becomes the bytes C5 A1, the exponent the byte 03 and the
  // signed text "name".
  if (!ReadHexBytes(GetField(value.c_str(), kSignatureSeparator, 0), keyModulus_) ||
      !ReadHexBytes(exponent, keyExponent_)) {
    // The modulus may already be filled when the exponent turns out bad; both are emptied so that
    // no half key stays behind.
    keyModulus_.Resize(0);
    keyExponent_.Resize(0);
    return Result(Result::ERROR, FormatLocalized("The key of the signature is not hexadecimal. {ContactTechSupport} "
                                                 "(OpenArchive::SetSignature)"));
  }
  signedText_ = GetField(value.c_str(), kSignatureSeparator, 2);
  return Result();
}

Result OpenArchive::SetView(const char* text) {
  view_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result OpenArchive::SetOptional(const char* text) {
  optional_ = ExpandedFlag(text);
  return Result();
}

Result OpenArchive::Validate() {
  if (path_.empty()) {
    return Result(Result::ERROR,
                  FormatLocalized("Path left unspecified. {ContactTechSupport} (OpenArchive::Validate)"));
  }
  // Execute and PushUnused pass the channel on without a check, so its range has to be settled
  // here.
  if (channel_ > kHighestChannel) {
    return Result(Result::ERROR, FormatLocalized("Invalid channel %d. {ContactTechSupport} (OpenArchive::Validate)",
                                                 static_cast<int>(channel_)));
  }
  return Result();
}

// The folder that path_ is placed under. "root" gives an empty prefix, and an origin without a
// case of its own falls to the source root.
std::string OpenArchive::OriginPrefix() const {
  switch (origin_) {
    case kTarget:
      return gInstallerState.targetRoot;
    case kInstaller:
      return GetBootstrapPath();
    case kBundle: {
      char application[kApplicationPathSize];
      if (!Path::GetApplicationPath(application, sizeof application)) application[0] = '\0';
      return application + std::string(kBundleResources);
    }
    case kRoot:
      return "";
    default:
      return gInstallerState.sourceRoot;
  }
}

void OpenArchive::PushUnused() const { gInstallerState.PushArchive(channel_, nullptr); }

// The error comes in as an argument because the caller pushes its empty entry first, and by then
// the library's last error might have changed.
Result OpenArchive::OpenFailure(u32 error, const std::string& workingPath, const std::string& prefix) const {
  const std::string path = ToPosixPath(workingPath);
  switch (error) {
    case VFILE_ERROR_FILE_NOT_FOUND:
      return Result(Result::ERROR,
                    FormatLocalized("{File%sNotFound} {ContactTechSupport} (OpenArchive::Execute)", path.c_str()));
    case kMediaError:
      // Names the disk by the origin's prefix; with the empty prefix of "root", the volume is
      // taken from the file's own path.
      return Result(Result::ERROR, FormatLocalized("{MediaError%dReading%sonDisk%s} {ContactTechSupport} "
                                                   "(OpenArchive::Execute)",
                                                   static_cast<int>(error), path.c_str(),
                                                   GetPathVolumePrefix(prefix.empty() ? workingPath : prefix).c_str()));
    default:
      return Result(Result::ERROR, FormatLocalized("{Error%dOpening%s} {ContactTechSupport} (OpenArchive::Execute)",
                                                   static_cast<int>(error), path.c_str()));
  }
}

bool OpenArchive::HasStrongSignature(VFileArchiveHandle archive) const {
  // Starts as unchecked so that a call which fails without setting it cannot look like a pass.
  // Both the call and a strong outcome are needed; every other outcome counts as no.
  u32 outcome = VFILE_AUTH_UNCHECKED;
  return VFileAuthenticateArchiveEx(archive, &outcome, DataOrNull(keyModulus_), keyModulus_.Size(),
                                    DataOrNull(keyExponent_), keyExponent_.Size(), signedText_.c_str()) &&
         outcome == VFILE_AUTH_STRONG;
}

Result OpenArchive::Execute() {
  const std::string prefix = OriginPrefix();
  std::string fullPath;
  // A refused path is an error even for an optional archive, as optional_ is consulted only when
  // the open itself fails.
  if (Result refused = PlaceUnderRoot(prefix, path_, fullPath, "OpenArchive::Execute"); refused.IsError()) {
    PushUnused();
    return refused;
  }
  // Where an earlier pass of this install left the file.
  const std::string workingPath = gConflictManager.GetWorkingPathBeforePass(gInstallerState.pass, fullPath.c_str());

  VFileArchiveHandle archive = nullptr;
  // Counted up before the open and not taken back if it fails, so no number is used twice. From 4,
  // the archive gets 5 and a view opened below gets 6.
  const u32 sequence = ++gInstallerState.archiveSequence;
  if (!VFileOpenArchive(workingPath.c_str(), static_cast<i32>(sequence), 0, &archive)) {
    // Read before PushUnused can disturb it. Only the low 16 bits are kept, so 0x80070002 becomes
    // 2 and can be compared with plain error codes.
    const u32 error = VFileGetLastError() & 0xFFFF;
    PushUnused();
    // For an optional archive any failure to open counts as success, and the scope runs with the
    // null entry. A bad signature or a missing view further down is still reported.
    return optional_ ? Result() : OpenFailure(error, workingPath, prefix);
  }

  Result result;
  // Comes before the view and the push, so that an archive refused here is never handed to the
  // operations inside the scope.
  if (signatureGiven_ && !HasStrongSignature(archive)) {
    const bool weak = IsStartupOptionGiven(StartupOption::kWeakSignatureCheck);
    const std::string corrupt =
        FormatLocalized("{File%sIsCorrupt} {TryDownloadingAgain}", ToPosixPath(workingPath).c_str());
    // The weak check is the user's own choice; otherwise no nonfatal scope softens the
    // failure, and nothing reads this archive.
    result = weak ? Result(Result::WARNING, corrupt) : Result::Fatal(corrupt);
    if (!weak) {
      VFileCloseArchive(archive);
      PushUnused();
      return result;
    }
  }

  if (!view_.empty()) {
    VFileArchiveHandle view = nullptr;
    const u32 viewSequence = ++gInstallerState.archiveSequence;
    if (!VFileOpenArchiveView(archive, view_.c_str(), static_cast<i32>(viewSequence), &view)) {
      const u32 error = VFileGetLastError() & 0xFFFF;
      // The parent is still this function's to close, since no view took hold of it. The error
      // returned here replaces a signature warning held in result.
      VFileCloseArchive(archive);
      PushUnused();
      return Result(Result::ERROR, FormatLocalized("{Error%dOpening%s} {ContactTechSupport} "
                                                   "(OpenArchive::Execute/VFileOpenArchiveView)",
                                                   static_cast<int>(error), ToPosixPath(workingPath).c_str()));
    }
    // The view keeps its parent alive.
    VFileCloseArchive(archive);
    // From here archive is the one handle left to hand over, whether a view was asked for or not.
    archive = view;
  }

  // The handle now belongs to the scope and stays open after this returns, until the matching
  // CloseArchive.
  gInstallerState.PushArchive(channel_, archive);
  return result;
}

// The closing operation has nothing to configure, so the attributes are ignored.
Result CloseArchive::Create(std::unique_ptr<Op>& out, const char** /*attributes*/) {
  return ScopeFactories::CreateEnd<CloseArchive>(out);
}

// Names no channel and does not ask whether the open succeeded; it relies on the matching
// OpenArchive having pushed one entry, null or not.
Result CloseArchive::Execute() { return gInstallerState.PopArchive(); }
