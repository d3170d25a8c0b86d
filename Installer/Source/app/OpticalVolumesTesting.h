// For tests: the optical-volume walk reads a given mount table (the text of
// /proc/self/mountinfo) and device-label folder instead of the system's, for the life of
// one object.
#pragma once

#include <string>

void SetMountTableForTesting(const std::string& mountInfo, const std::string& labelFolder);
void ClearMountTableForTesting();

class ScopedMountTable {
 public:
  ScopedMountTable(const std::string& mountInfo, const std::string& labelFolder) {
    SetMountTableForTesting(mountInfo, labelFolder);
  }
  ~ScopedMountTable() { ClearMountTableForTesting(); }
  ScopedMountTable(const ScopedMountTable&) = delete;
  ScopedMountTable& operator=(const ScopedMountTable&) = delete;
};
