/*
 * Writes and removes single values of the registry emulation for the install script. The setters
 * fill an operation's fields while its tag is read, Validate refuses an incomplete one, and
 * Postflight makes the VReg call that changes the registry. The two classes are tied together by
 * text: when a CreateRegistryKey is validated, it appends a remove_registry_key tag to
 * gInstallerState.extraUninstallLines, in the form that RemoveRegistryKey's attribute table reads.
 * Target paths are joined to targetRoot only in Postflight, so they depend on the target scope
 * open at that moment.
 */
#include "ops/RegistryOps.h"

#include "base/AttributeParser.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/KeywordMap.h"
#include "base/TextTemplates.h"
#include "ops/ScopeFactories.h"
#include "ops/ScriptNumbers.h"
#include "phases/InstallerState.h"
#include "Shared/VRegCompat/VRegCompat.h"
#include "System/File/File.h"

namespace {

// The script's flag for the user's own root; the registry takes any value without the
// other two bits as that root.
constexpr u32 kRootFlagUser = 0x1;
constexpr float kRegistryKeyWeight = 1024.0f;
constexpr u32 kRegistryKeyDiskBytes = 256;

const KeywordMap& Destinations() {
  // No keyword may map to 0, because Validate reads 0 as a destination that was never given.
  static const KeywordMap destinations("vantorlink", kVRegRootVantorlink, "machine", kVRegRootLocalMachine, "user",
                                       kRootFlagUser, nullptr);
  return destinations;
}

// This platform has no alias records of its own: the record of a path is the path
// itself, in slash form, and there is one only for a path that leads to something.
bool MakeAliasRecord(const std::string& path, std::string& record) {
  // On false the record is left untouched, and the caller reports a warning instead of writing a
  // value.
  if (File::GetFileType(path.c_str()) == File::kTypeMissing) return false;
  record = path;
  return true;
}

}  // namespace

// --- registry_key ---

Result CreateRegistryKey::Create(std::unique_ptr<Op>& out, const char** attributes) {
  using K = CreateRegistryKey;
  static const AttributeParser<K> parser("key_name", &K::SetKeyName, "value_name", &K::SetValueName, "where",
                                         &K::SetWhere, "string", &K::SetString, "dword", &K::SetDword, "target_path",
                                         &K::SetTargetPath, "target_alias", &K::SetTargetAlias, nullptr);
  return ScopeFactories::CreateWithAttributes<K>(out, attributes, parser);
}

Result CreateRegistryKey::SetKeyName(const char* text) {
  keyName_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result CreateRegistryKey::SetValueName(const char* text) {
  valueName_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result CreateRegistryKey::SetWhere(const char* keyword) {
  unsigned flags = 0;
  if (!Destinations().Lookup(keyword, flags)) {
    return Result(Result::ERROR, FormatLocalized("Unknown registry key destination \"%s\"! {ContactTechSupport} "
                                                 "(CreateRegistryKey::SetRegistryDestination)",
                                                 keyword != nullptr ? keyword : ""));
  }
  rootFlags_ = flags;
  return Result();
}

Result CreateRegistryKey::SetText(ValueType type, const char* text) {
  valueType_ = type;
  textValue_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result CreateRegistryKey::SetString(const char* text) { return SetText(kString, text); }

Result CreateRegistryKey::SetDword(const char* text) {
  // With string="a" followed by dword="5", the type ends as kDword and Postflight saves only the
  // number; the text "a" stays in textValue_ unread.
  valueType_ = kDword;
  numberValue_ = ExpandedNumber(text);
  return Result();
}

Result CreateRegistryKey::SetTargetPath(const char* text) { return SetText(kTargetPath, text); }

Result CreateRegistryKey::SetTargetAlias(const char* text) { return SetText(kTargetAlias, text); }

// Checks destination, type, key name and value name in that order and reports the first one
// lacking. Only a complete tag reaches the uninstall line, so a refused one adds nothing to
// remove. Each successful call appends a line, so it should run once per operation. For
// where="user" the line carries flags="1".
Result CreateRegistryKey::Validate() {
  if (rootFlags_ == 0) {
    return Result(Result::ERROR, FormatLocalized("Registry key flags left unspecified. {ContactTechSupport} "
                                                 "(CreateRegistryKey::Validate)"));
  }
  if (valueType_ == kNoType) {
    return Result(Result::ERROR, FormatLocalized("Registry key type left unspecified. {ContactTechSupport} "
                                                 "(CreateRegistryKey::Validate)"));
  }
  if (keyName_.empty()) {
    return Result(Result::ERROR, FormatLocalized("Registry key name left unspecified. {ContactTechSupport} "
                                                 "(CreateRegistryKey::Validate)"));
  }
  if (valueName_.empty()) {
    return Result(Result::ERROR, FormatLocalized("Registry value name left unspecified. {ContactTechSupport} "
                                                 "(CreateRegistryKey::Validate)"));
  }
  // At full length: a line cut short would be no XML at all.
  gInstallerState.extraUninstallLines.push_back(
      FormatFull("<remove_registry_key key=\"%s\" value=\"%s\" flags=\"%u\" />", XMLEscape(keyName_).c_str(),
                 XMLEscape(valueName_).c_str(), rootFlags_));
  return Result();
}

Result CreateRegistryKey::CalculateSizeAndDuration() {
  // Assigned, not added, so a repeated estimate gives the same figures.
  weight = kRegistryKeyWeight;
  diskBytes = kRegistryKeyDiskBytes;
  return Result();
}

Result CreateRegistryKey::Postflight() {
  const char* key = keyName_.c_str();
  const char* value = valueName_.c_str();
  bool saved = false;
  switch (valueType_) {
    case kDword:
      saved = VRegSaveValue(key, value, rootFlags_, numberValue_);
      break;
    case kTargetPath:
      // With a targetRoot of "/Apps/Game/" and the text "Game.app", the joined path is
      // "/Apps/Game/Game.app" before ToPosixPath. The result replaces the text, so the join relies
      // on one Postflight per operation: another run would put the root in front again. Saving is
      // then the same as for a plain string.
      textValue_ = ToPosixPath(gInstallerState.targetRoot + textValue_);
      [[fallthrough]];
    case kString:
      saved = VRegSaveString(key, value, rootFlags_, textValue_.c_str());
      break;
    case kTargetAlias: {
      textValue_ = ToPosixPath(gInstallerState.targetRoot + textValue_);
      std::string record;
      // An alias needs an existing target, so it can only be made once the install's files are in
      // place.
      if (!MakeAliasRecord(textValue_, record)) {
        return Result(Result::WARNING,
                      FormatLocalized("{CouldntCreateRegistryKey%s%s} (CreateRegistryKey::Postflight/aliasWithPath)",
                                      key, value));
      }
      if (!VRegSaveData(key, value, rootFlags_, record.data(), static_cast<u32>(record.size()))) {
        return Result(Result::WARNING,
                      FormatLocalized("{CouldntCreateRegistryKey%s%s} (CreateRegistryKey::Postflight/VRegSaveData)",
                                      key, value));
      }
      // Leaves here because saved is still false, and the check after the switch would report a
      // warning for a value that was written.
      return Result();
    }
    default:
      return Result();  // refused when the script was validated
  }
  if (!saved) {
    return Result(Result::WARNING,
                  FormatLocalized("{CouldntCreateRegistryKey%s%s} (CreateRegistryKey::Postflight)", key, value));
  }
  return Result();
}

// --- remove_registry_key ---

Result RemoveRegistryKey::Create(std::unique_ptr<Op>& out, const char** attributes) {
  using R = RemoveRegistryKey;
  // The names key, value and flags are also spelled out in the tag that
  // CreateRegistryKey::Validate writes, so a change here must be made there too.
  static const AttributeParser<R> parser("key", &R::SetKey, "value", &R::SetValue, "flags", &R::SetFlags, "optional",
                                         &R::SetOptional, nullptr);
  return ScopeFactories::CreateWithAttributes<R>(out, attributes, parser);
}

Result RemoveRegistryKey::SetKey(const char* text) {
  key_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result RemoveRegistryKey::SetValue(const char* text) {
  value_ = gScriptSymbols.Substitute(text);
  return Result();
}

Result RemoveRegistryKey::SetFlags(const char* text) {
  rootFlags_ = ExpandedNumber(text);
  return Result();
}

Result RemoveRegistryKey::SetOptional(const char* text) {
  optional_ = ExpandedFlag(text);
  return Result();
}

Result RemoveRegistryKey::Validate() {
  // Zero stands for flags not given, so flags="0" is refused just like a missing attribute.
  if (rootFlags_ == 0) {
    return Result(Result::ERROR, FormatLocalized("Registry key flags left unspecified. {ContactTechSupport} "
                                                 "(RemoveRegistryKey::Validate)"));
  }
  if (key_.empty()) {
    return Result(Result::ERROR, FormatLocalized("Registry key name left unspecified. {ContactTechSupport} "
                                                 "(RemoveRegistryKey::Validate)"));
  }
  if (value_.empty()) {
    return Result(Result::ERROR, FormatLocalized("Registry value name left unspecified. {ContactTechSupport} "
                                                 "(RemoveRegistryKey::Validate)"));
  }
  return Result();
}

Result RemoveRegistryKey::Postflight() {
  // The delete must stay on the left: with optional_ first, the short circuit would skip the
  // removal altogether. A failed delete then counts as success for an optional value and as a
  // warning otherwise.
  if (VRegDeleteValue(key_.c_str(), value_.c_str(), rootFlags_) || optional_) return Result();
  return Result(Result::WARNING,
                FormatLocalized("{ErrorRemovingRegistryKey%s%s}", key_.c_str(), value_.c_str()));
}
