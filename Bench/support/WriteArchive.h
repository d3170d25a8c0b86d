// A VRK archive of named files written through the library, for set-ups that need a game's
// archives on disk.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "System/Types.h"

#include "Packages/IOUnit/IOFileUnit.h"
#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VFileWrite.h"

// The archive at path holding each (name, content) of files; false when any part of it
// could not be written.
inline bool WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
  IOUnit* unit = IOFileUnit::Create(nullptr, path.c_str(), 0x407);
  if (unit == nullptr) return false;
  VFileArchiveHandle archive = nullptr;
  const bool created = VFileCreateArchiveIOUnit(unit, path.c_str(), 0, 0, &archive);
  IOUnit::Release(unit);
  if (!created) return false;
  bool written = true;
  for (const auto& [name, content] : files) {
    VFileFileHandle file = nullptr;
    written = written && VFileCreateFile(archive, name.c_str(), static_cast<u32>(content.size()), 0, &file) &&
              IOUnit::Append(file, content.data(), static_cast<u32>(content.size()));
    if (file != nullptr) written = IOUnit::Release(file) && written;
  }
  return VFileCloseArchive(archive) && written;
}
