/*
 * Parses the script's text for a clash into a kind and a message, then turns that pair into the
 * Result a clash reports. Parse fills the struct; ReplaceFile later chooses the outcome for an
 * existing file. AlreadyInstalled and the overwrite warning both go through WithMessage, so a
 * message from the script replaces the built-in wording in either.
 */
#include "plan/ConflictResolution.h"

#include <cstring>

#include "app/ProductSymbolTable.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/KeywordMap.h"
#include "base/TextTemplates.h"

namespace {

const KeywordMap& ResolutionKinds() {
  static const KeywordMap kinds("warn", ConflictResolution::kWarn, "already_installed",
                                ConflictResolution::kAlreadyInstalled, "replace", ConflictResolution::kReplace,
                                "overlay_folders", ConflictResolution::kOverlayFolders, nullptr);
  return kinds;
}

}  // namespace

const ConflictResolution gReplaceResolution{ConflictResolution::kReplace, ""};

Result ConflictResolution::Parse(ConflictResolution& out, const char* text) {
  const std::string whole = text != nullptr ? text : "";
  const size_t firstSlash = whole.find('/');
  const std::string kind = whole.substr(0, firstSlash);
  // Cleared first, so that a reused object keeps no message from an earlier parse when the text
  // has no slash.
  out.message.clear();
  if (firstSlash != std::string::npos) {
    // For "warn/Hello/x" the slashes are at 4 and 10, so the message is the 5 characters "Hello";
    // without a second slash it runs to the end.
    const size_t secondSlash = whole.find('/', firstSlash + 1);
    out.message = whole.substr(firstSlash + 1, secondSlash == std::string::npos ? std::string::npos
                                                                                : secondSlash - firstSlash - 1);
  }
  unsigned value = kWarn;
  if (!ResolutionKinds().Lookup(kind.c_str(), value)) {
    out.kind = kWarn;
    return Result(Result::ERROR, FormatLocalized("Unrecognized conflict resolution \"%s\". {ContactTechSupport} "
                                                 "(ConflictResolution::Parse)",
                                                 whole.c_str()));
  }
  out.kind = static_cast<int>(value);
  return Result();
}

Result ConflictResolution::WithMessage(int severity, const char* fallback, const std::string& argument) const {
  // Only the built-in text takes the argument; a message from the script drops it.
  if (message.empty()) return Result(severity, FormatLocalized(fallback, argument.c_str()));
  // The script's text may name message symbols, but it is never a format.
  return Result(severity, FormatLocalized("%s", gLocalizedStrings.Substitute(message.c_str()).c_str()));
}

Result ConflictResolution::AlreadyInstalled() const {
  // The substituted product name lands inside the braces and so becomes part of the symbol's name.
  return WithMessage(Result::ERROR, "{%sAlreadyInstalled}", gProductSymbols.Substitute("{ProductName}"));
}

Result ConflictResolution::ReplaceFile(const ConflictResolution& resolution, const std::string& path, bool readOnly) {
  switch (resolution.kind) {
    case kAlreadyInstalled:
      return resolution.AlreadyInstalled();
    case kOverlayFolders:
      return Result(Result::ERROR, FormatLocalized("Folder-overlay isn't a valid file conflict resolution strategy. "
                                                   "{ContactTechSupport} (ConflictResolution::ReplaceFile)"));
    // Warn and replace go on to the checks below, as does any value outside the enum, which ends
    // up treated as warn.
    default:
      break;
  }
  const std::string slashPath = ToPosixPath(path);
  // Tested before the kind, so even a silent replace fails on a read-only file.
  if (readOnly) return Result(Result::ERROR, FormatLocalized("{File%sIsReadOnly}", slashPath.c_str()));
  if (resolution.kind == kReplace) return Result();
  return resolution.WithMessage(Result::WARNING, "{File%sWillBeOverwritten}", slashPath);
}
