// Copying a folder of an archive into the temporary data folder, where the installer's
// pages, sounds and tables are then found as loose files (LocateInstallerFile). Sounds
// travel as Ogg Vorbis and land as WAV files: "Audio\Done.ogg" becomes "Audio\Done.wav".
#pragma once

#include "base/Result.h"

enum ExtractMode : int {
  // From the first open archive, which the caller keeps open and which stays open;
  // every call extracts again. Start-up uses it on the archive it has just opened.
  kExtractFromFirstOpenArchive = 0,
  // From the internal archive, opened for the call and closed again; a prefix is
  // extracted once per run, also when that extraction failed part-way.
  kExtractOnceFromInternalArchive = 1,
};

// Every file under prefix (an archive folder such as "InstallCD\EULA\"), kept at its
// place below the prefix. A name that would land outside the temporary data folder (an
// absolute one, or one with a ".." component) is refused and ends the extraction, as
// does the first file whose result is above WARNING.
Result ExtractVRKFile(const char* prefix, int mode);
