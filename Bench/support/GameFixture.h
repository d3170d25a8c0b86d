// The parts of the common-layout game that the patch benchmarks share: how many entries
// the patch has, which archives hold which names, and how entries and paths are named.
// Each benchmark names the archives' files its own way (NameOf) and makes its own lists.
#pragma once

#include <cstdio>
#include <string>

#include "System/Types.h"

constexpr u32 kEntries = 100000;
constexpr u32 kLooseEntries = 1000;  // the first entries of the patch list
constexpr u32 kRevertEvery = 10;     // every tenth entry reverts
constexpr i32 kInternalArchivePriority = 1000;

// Which names (numbers in [first, end)) each archive holds: 200,000 in all, the patch
// archives overlapping the installed ones and each other.
struct ArchiveSpan {
  const char* path;
  u32 first;
  u32 end;
};
constexpr ArchiveSpan kArchives[] = {
    {"Data/common.VRK", 0, 120000},
    {"Data/expansion.VRK", 120000, 160000},
    {"Data/patch.VRK", 150000, 180000},
    {"Data/patch-2.VRK", 175000, 185000},
};

inline std::string PatchDataOf(u32 entry) {
  char name[32];
  std::snprintf(name, sizeof name, "Patches\\%06u.ptc", entry);
  return name;
}

inline std::string LooseNameOf(u32 entry) {
  char name[32];
  std::snprintf(name, sizeof name, "Loose\\File%04u.dll", entry);
  return name;
}

// The patch's lists, as the text of their files.
struct Lists {
  std::string patch;
  std::string revert;
  std::string hardDisk;
};

// A path as the installer spells it, with backslashes.
inline std::string InternalForm(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}
