// The groups of object states that the planning, the commit and the net changes ask
// about: what a pass finds at a path, what it leaves there, and what it makes.
#pragma once

#include "plan/ConflictManager.h"

namespace ObjectStates {

using S = ConflictManager::State;

enum class Kind { kNothing, kFile, kFolder };

inline Kind Before(u32 state) {
  switch (state) {
    case S::fileWillBeRemoved:
    case S::fileWillBeReplacedByFile:
    case S::fileWillBeReplacedByFolder:
    case S::fileIsHere:
      return Kind::kFile;
    case S::folderWillBeRemoved:
    case S::folderWillBeReplacedByFile:
    case S::folderIsHere:
      return Kind::kFolder;
    default:
      return Kind::kNothing;
  }
}

inline Kind After(u32 state) {
  switch (state) {
    case S::fileWillBeCreated:
    case S::fileWillBeReplacedByFile:
    case S::fileIsHere:
    case S::folderWillBeReplacedByFile:
      return Kind::kFile;
    case S::fileWillBeReplacedByFolder:
    case S::folderWillBeCreated:
    case S::folderIsHere:
      return Kind::kFolder;
    default:
      return Kind::kNothing;
  }
}

inline bool CreatesFile(u32 state) {
  return state == S::fileWillBeCreated || state == S::fileWillBeReplacedByFile ||
         state == S::folderWillBeReplacedByFile;
}
inline bool CreatesFolder(u32 state) { return state == S::fileWillBeReplacedByFolder || state == S::folderWillBeCreated; }
inline bool Creates(u32 state) { return CreatesFile(state) || CreatesFolder(state); }
inline bool IsChange(u32 state) { return state != S::nothingIsHere && state != S::fileIsHere && state != S::folderIsHere; }
// The states whose pass deletes what was there before.
inline bool RemovesOld(u32 state) { return IsChange(state) && Before(state) != Kind::kNothing; }

// The state that a record carried forward from one whose pass leaves kind gets.
inline u32 Unchanged(Kind kind) {
  return kind == Kind::kFile ? S::fileIsHere : kind == Kind::kFolder ? S::folderIsHere : S::nothingIsHere;
}

}  // namespace ObjectStates
