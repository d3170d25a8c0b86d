/*
 * Turns an uninstall keyword into a rule, checks that rule against the kind of object it is for,
 * and renders it as attributes for the record. The two checks change nothing and look at type and
 * message together, so they are only meaningful once both are set. GetXMLAttributes does not check
 * again: it drops a message on any type but recursive.
 */
#include "plan/UninstallInfo.h"

#include "base/InstallerStrings.h"
#include "base/KeywordMap.h"
#include "base/TextTemplates.h"

namespace {

// Keyword and value pairs, ended by the nullptr. A new type also needs a case in GetXMLAttributes,
// whose default gives no attributes and so would make it look normal.
const KeywordMap& UninstallTypes() {
  static const KeywordMap types("normal", UninstallInfo::kNormal, "skip", UninstallInfo::kSkip, "defer",
                                UninstallInfo::kDefer, "recursive", UninstallInfo::kRecursive, nullptr);
  return types;
}

// The message comes from the script: it is only ever an argument, never a format.
Result MessageOnlyForRecursiveFolders(const std::string& message, const char* tag) {
  return Result(Result::ERROR,
                FormatLocalized("You can only assign a message (such as \"%s\") to a recursively uninstalled folder. "
                                "{ContactTechSupport} (%s)",
                                message.c_str(), tag));
}

}  // namespace

const UninstallInfo gDefaultUninstallInfo{UninstallInfo::kNormal, ""};
const UninstallInfo gDeferredUninstallInfo{UninstallInfo::kDefer, ""};

Result UninstallInfo::SetUninstallType(const char* text) {
  unsigned value = kNormal;
  if (!UninstallTypes().Lookup(text, value)) {
    // Replaces an earlier type as well: a rule that was defer becomes normal here, while its
    // message stays.
    type = kNormal;
    return Result(Result::ERROR,
                  FormatLocalized("Unrecognized uninstall type \"%s\". {ContactTechSupport} "
                                  "(UninstallInfo::SetUninstallType)",
                                  text != nullptr ? text : ""));
  }
  type = static_cast<int>(value);
  return Result();
}

Result UninstallInfo::ValidateForFile() const {
  if (type == kRecursive) {
    return Result(Result::ERROR, FormatLocalized("You can only use recursive uninstallation on folders. "
                                                 "{ContactTechSupport} (UninstallInfo::ValidateForFile)"));
  }
  // Recursive was refused above, so any message left here belongs to a type that cannot carry one.
  if (!message.empty()) return MessageOnlyForRecursiveFolders(message, "UninstallInfo::ValidateForFile");
  return Result();
}

Result UninstallInfo::ValidateForFolder() const {
  if (!message.empty() && type != kRecursive) {
    return MessageOnlyForRecursiveFolders(message, "UninstallInfo::ValidateForFolder");
  }
  return Result();
}

std::string UninstallInfo::GetXMLAttributes() const {
  // WriteEntries drops skipped objects before asking for attributes, so the skip text does not
  // reach the record through it.
  switch (type) {
    case kSkip:
      return "type=\"skip\"";
    case kDefer:
      return "type=\"defer\"";
    case kRecursive:
      if (message.empty()) return "type=\"recursive\"";
      return FormatFull("type=\"recursive\" option_message=\"%s\"", XMLEscape(message).c_str());
    default:
      return "";
  }
}
