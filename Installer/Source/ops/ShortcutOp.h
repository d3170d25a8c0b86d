// <create_shortcut origin="user" path="Duskhaven.app" shortcut_name="Duskhaven"/>: a
// shortcut, under the target root, to an object under the origin's root (source: the
// source root; user: the install folder; uninstall: the uninstall folder).
//
// The shortcut file is planned in ConflictCheck like any file of the install, so that the
// conflict manager creates its placeholder, commits it and lists it in the uninstall
// record; the shortcut itself replaces the placeholder in Postflight, after the commit,
// when the object it points at is in place. From then on it can fail the install no more:
// its worst outcome is a listed warning.
//
// Create is the script reader's factory: the operation is handed out in out also when an
// attribute is refused, and the worst result of its attributes comes back.
#pragma once

#include <memory>
#include <string>

#include "base/Result.h"
#include "phases/Op.h"
#include "plan/ConflictResolution.h"
#include "plan/UninstallInfo.h"
#include "System/Types.h"

class CreateShortcut final : public Op {
 public:
  enum Origin : u32 { kSource = 0, kUser = 1, kUninstall = 2 };

  static Result Create(std::unique_ptr<Op>& out, const char** attributes);

  Result Validate() override;
  Result CalculateSizeAndDuration() override;
  Result ConflictCheck() override;
  Result Execute() override { return Result(); }
  Result Postflight() override;

  // The keyword, matched literally; an unknown one is an ERROR and leaves the origin.
  Result SetOrigin(const char* keyword);
  Result SetPath(const char* text);
  Result SetShortcutName(const char* text);
  Result SetTooltip(const char* text);
  Result SetIsDesktopShortcut(const char* text);
  Result SetConflict(const char* text);
  // The uninstall type is a keyword: matched literally, never expanded.
  Result SetUninstall(const char* keyword);
  Result SetOptional(const char* text);

 private:
  // Where the shortcut points and where it is made, for the current phase's roots; an
  // ERROR when either name would leave the folder it is joined to.
  Result ComputePaths(std::string& source, std::string& shortcut, const char* tag) const;
  bool IsWanted() const;

  std::string path_;
  std::string shortcutName_;
  std::string tooltip_;
  bool isDesktopShortcut_ = false;
  bool optional_ = false;
  u32 origin_ = kSource;
  UninstallInfo uninstall_;
  ConflictResolution resolution_;
};
