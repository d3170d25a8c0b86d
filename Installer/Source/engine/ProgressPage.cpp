// The patch notes the progress window shows while the install runs. Notes are a comfort,
// not part of the install: whatever fails here leaves the plain window.
#include <string>

#include "base/InstallerFile.h"
#include "base/InstallerStrings.h"
#include "base/VRKArchive.h"
#include "base/VRKFile.h"
#include "engine/InstallRoad.h"
#include "engine/RoadSteps.h"
#include "System/File/File.h"
#include "System/Memory/Buffers.h"
#include "tables/ExtractVRKFile.h"
#include "tables/InstallerFiles.h"
#include "tables/InternalArchive.h"
#include "tables/TemporaryDataFolder.h"

namespace InstallRoad {

namespace {

// The internal archive's own page, written into the temporary data folder; "" when any
// step fails.
std::string WriteArchiveNotesPage() {
  VRKArchive archive;
  if (OpenInternalArchive(archive).severity > Result::WARNING) return "";
  ByteBuffer page;
  if (VRKFile::ReadFile(kArchiveNotesPage, archive.GetHandle(), page).severity > Result::WARNING) return "";
  const TemporaryDataFolder& folder = GetTemporaryDataFolder();
  if (!folder.created) return "";
  const std::string path = folder.path + kArchiveNotesPage;
  InstallerFile file;
  Result result = file.Create(path.c_str());
  if (result.severity > Result::WARNING) return "";
  result.Keep(file.Overwrite(0, page.Size(), page.Data()));
  result.Keep(file.Close());
  if (result.severity > Result::WARNING) return "";
  return ToPosixPath(path);
}

}  // namespace

std::string FindProgressPage() {
  if (ExtractVRKFile(kNotesFolder, kExtractOnceFromInternalArchive).severity <= Result::WARNING) {
    const std::string notes = LocateInstallerFile(kNotesPage);
    if (File::IsPlainFile(notes.c_str())) return notes;
  }
  return WriteArchiveNotesPage();
}

}  // namespace InstallRoad
