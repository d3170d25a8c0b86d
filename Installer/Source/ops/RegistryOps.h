// The install script's values in the registry emulation:
//   <registry_key where="machine" key_name="Duskhaven" value_name="InstallPath"
//                 target_path="Duskhaven.app"/>   writes one value;
//   <remove_registry_key key="Duskhaven" value="Patch" flags="4"/>   removes one.
// Both change the registry in Postflight, after the install's files are committed, and
// neither can fail the install there: the worst outcome is a listed warning. A written
// value is also listed in the uninstall record, when the script is validated, so that the
// uninstaller removes it again.
//
// The registry emulation only caches what these do; its files are written when the
// application terminates.
//
// Each class's Create is the script reader's factory: the operation is handed out in out
// also when an attribute is refused, and the worst result of its attributes comes back.
#pragma once

#include <memory>
#include <string>

#include "base/Result.h"
#include "phases/Op.h"
#include "System/Types.h"

class CreateRegistryKey final : public Op {
 public:
  // Of several value attributes in one tag the last decides the type.
  enum ValueType : u32 { kNoType = 0, kString = 1, kDword = 2, kTargetPath = 3, kTargetAlias = 4 };

  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  Result Validate() override;
  Result CalculateSizeAndDuration() override;
  Result Execute() override { return Result(); }
  Result Postflight() override;

  Result SetKeyName(const char* text);
  Result SetValueName(const char* text);
  // The destination keyword, matched literally: a "{Symbol}" is not expanded. An unknown
  // one is an ERROR and leaves the root as it was.
  Result SetWhere(const char* keyword);
  Result SetString(const char* text);
  // Leaves the text value as it was.
  Result SetDword(const char* text);
  // A path under the target root; the root is joined to it in Postflight.
  Result SetTargetPath(const char* text);
  Result SetTargetAlias(const char* text);

 private:
  Result SetText(ValueType type, const char* text);

  std::string keyName_;
  std::string valueName_;
  // The registry's root flags of the destination; 0 until one is given.
  u32 rootFlags_ = 0;
  std::string textValue_;
  u32 numberValue_ = 0;
  u32 valueType_ = kNoType;
};

class RemoveRegistryKey final : public Op {
 public:
  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  Result Validate() override;
  Result Execute() override { return Result(); }
  Result Postflight() override;

  Result SetKey(const char* text);
  Result SetValue(const char* text);
  // The registry's root flags as a number: 1, 2 or 4.
  Result SetFlags(const char* text);
  Result SetOptional(const char* text);

 private:
  std::string key_;
  std::string value_;
  u32 rootFlags_ = 0;
  bool optional_ = false;
};
