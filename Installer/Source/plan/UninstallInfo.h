// How an uninstaller treats one file or folder that an install creates. The folder,
// shortcut and repack-target operations read their rule from the install script; the
// conflict manager keeps a pointer to the rule of every object it plans, and the
// uninstall record lists each object with its rule.
#pragma once

#include <string>

#include "base/Result.h"

struct UninstallInfo {
  enum Type : int {
    kNormal = 0,     // removed by the uninstaller
    kSkip = 1,       // left in place and not listed in the record
    kDefer = 2,      // listed with type="defer"
    kRecursive = 3,  // a folder removed with everything in it; may carry a message
  };

  int type = kNormal;
  std::string message;  // option_message: shown by the uninstaller; recursive folders only

  // The keywords "normal", "skip", "defer" and "recursive", matched case-sensitively. An
  // unknown one is an ERROR and leaves the type normal.
  Result SetUninstallType(const char* text);
  Result ValidateForFile() const;
  Result ValidateForFolder() const;
  bool IsNotSkipped() const { return type != kSkip; }
  // The attributes that follow the path in the record's entry: "" for normal,
  // type="skip", type="defer", type="recursive", and for a recursive folder with a
  // message also option_message="..." (escaped).
  std::string GetXMLAttributes() const;
};

// What the conflict manager gives an object that no declaration has claimed.
extern const UninstallInfo gDefaultUninstallInfo;
// What both uninstall-data operations give the record file itself.
extern const UninstallInfo gDeferredUninstallInfo;
