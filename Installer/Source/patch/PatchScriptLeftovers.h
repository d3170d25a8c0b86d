// The left-over walk of the patch script: files that an interrupted install left behind
// under its working names, found below the target root and deleted by the script.
//
// The walk never follows a symbolic link: a link to a folder is not entered, and a link
// is never listed, so the script deletes only regular files that lie below the root.
// Names on disk are outside input: a name the script would read differently (a "{...}"
// symbol, a control character, bytes that are not UTF-8) is left where it is.
#pragma once

#include <string>

#include "System/Types.h"

class PatchScriptWriter;

struct PatchDirectoryContext {
  bool (*predicate)(const char* path) = nullptr;  // which files are listed; null: every file
  PatchScriptWriter* writer = nullptr;
  std::string root;    // full path of the folder walked
  std::string prefix;  // the same folder relative to the start of the walk
  // printf of the full path, the relative path (both internal form, escaped) and the low
  // 32 bits of the size; null lists no file.
  const char* lineFormat = nullptr;
  i32 depth = 0;  // how many levels of folders below this one are entered
};

// Walks context.root. The entries of each folder are taken in byte order of their names,
// so that one game gives one script: files are listed, folders entered while the depth is
// above 0.
void WalkPatchDirectory(const PatchDirectoryContext& context);

// The deletions of the left-over walk over the target root, 15 levels deep.
void WriteLeftoverDeletions(PatchScriptWriter& writer, const std::string& targetRoot);
