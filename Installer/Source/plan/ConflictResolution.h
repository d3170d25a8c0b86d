// How an operation wants a clash with what is already on disk treated. Written in the
// install script as the kind, a slash and an optional message: "warn/Your settings will
// be replaced", "replace", "already_installed".
#pragma once

#include <string>

#include "base/Result.h"

struct ConflictResolution {
  enum Kind : int {
    kWarn = 0,              // go ahead, with a warning
    kAlreadyInstalled = 1,  // an error: the product is there already
    kReplace = 2,           // go ahead silently; a folder's contents are erased
    kOverlayFolders = 3,    // keep an existing folder and its contents
  };

  int kind = kWarn;
  std::string message;  // shown instead of the built-in text; from the script

  // The kind is the text up to the first "/", the message the text between the first
  // and the second. An unknown kind is an ERROR and leaves the kind warn.
  static Result Parse(ConflictResolution& out, const char* text);
  // The result of replacing the existing file at path (internal or slash form).
  static Result ReplaceFile(const ConflictResolution& resolution, const std::string& path, bool readOnly);
  // The result of meeting a folder that exists already: the resolution's message, or
  // fallback (a localised template with one "%s", filled with argument).
  Result WithMessage(int severity, const char* fallback, const std::string& argument) const;
  // The error of already_installed.
  Result AlreadyInstalled() const;
};

// For the declarations that carry no resolution of their own, and for the contents of a
// folder that a pass deletes.
extern const ConflictResolution gReplaceResolution;
