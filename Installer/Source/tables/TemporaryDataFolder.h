// The temporary data folder: where the installer puts the folders of its internal archive
// that it needs as loose files (pages, sounds, tables) and where the patch support writes
// the install script. One per process, made on first use inside the user's private
// temporary-items folder; the shell removes it at termination.
#pragma once

#include <string>

#include "base/Result.h"
#include "System/Types.h"

struct TemporaryDataFolder {
  std::string path;  // internal form with a trailing "\"; empty when none could be made
  bool created = false;
  Result result;  // why none could be made
};

// Made on the first call, from whichever thread; later calls answer the same record.
const TemporaryDataFolder& GetTemporaryDataFolder();

// A new folder in the private temporary-items folder, numbered from the clock.
TemporaryDataFolder MakeTemporaryDataFolder();
// A new folder "Quorvane Installer Temporary Data - %08x" in root (either form) with the
// number, or with another one when that name is taken: whatever exists is never reused,
// so nothing that was there before can end up among the installer's files.
TemporaryDataFolder CreateTemporaryDataFolder(const char* root, u32 number);
