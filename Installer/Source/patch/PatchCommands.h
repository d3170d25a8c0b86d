// The patch's command file, "patch.cmd": which installed game the patch applies to (the
// versions its bundles must have, the locale of a single-locale patch) and how it is
// applied (the patch archive it writes, the test realm, the program to open at the end,
// a few switches). Each line is a keyword and its value; a line whose first word is no
// keyword is ignored, so blank lines and comments pass.
#pragma once

#include <string>

#include "base/Result.h"
#include "System/Types.h"

constexpr const char* kPatchCommandFile = "patch.cmd";
// The test-realm folder below the game that a patch may install into.
constexpr const char* kPatchTestRealmFolder = "DkHTest\\";

// What one read of the command file found; every field is reset when reading starts.
struct PatchSettings {
  // Empty, or kPatchTestRealmFolder when the patch installs into the test-realm folder.
  std::string testRealmFolder;
  // 0 writes the base patch archive, k the patch archive numbered k + 1.
  u32 patchIndex = 0;
  // The patch applies to any installed version.
  bool universal = false;
  // Relative to the install folder: the program to open when the installer ends; empty
  // for none.
  std::string launcher;
  // For the log line at the top of the generated script.
  std::string patchVersion;
};

// Set while the command file is read and never cleared, so that a second read (for the
// test realm) keeps what the first one set.
extern bool gPatchIsTestRealm;  // "DkHTest 1"
extern bool gIgnoreBackupVrk;
extern bool gFixFonts;
extern bool gToolsPatch;  // "ToolsPatch" or "ClosedBetaHack"

// Reads the file named by the "externalpatchcmd" option, or else kPatchCommandFile from
// the open archives, and applies it for the install folder (internal form, trailing "\").
// The result is kept with the keep-the-worst rule; reading stops at the first line that
// leaves an error, and nothing after it is applied.
void ReadPatchCommands(Result& result, const std::string& installPath, PatchSettings& out);

// The same over a command file's text that the caller holds.
void ApplyPatchCommands(Result& result, const char* text, u32 size, const std::string& installPath,
                        PatchSettings& out);
