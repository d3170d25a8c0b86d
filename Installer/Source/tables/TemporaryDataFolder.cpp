/*
 * Makes a new folder under a given root and reports its path or the reason for failure in one
 * record. The name ends in a number, and creation is exclusive, so a taken name leads to another
 * try with a random number. The process-wide folder is the same creation, started from the clock
 * and kept in a function static.
 */
#include "tables/TemporaryDataFolder.h"

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "System/Path/Path.h"
#include "System/Time/Time.h"
#include "tables/DiskPaths.h"

namespace {

// Names tried before giving up; another process of ours would have to take them all.
constexpr int kNameAttempts = 16;

// What the messages name when the private folder itself is not there.
constexpr const char* kUnknownFolder = "<temporary data>";

TemporaryDataFolder Failure(const std::string& folder) {
  TemporaryDataFolder failed;
  failed.result =
      Result(Result::ERROR,
             FormatLocalized("{CouldntCreateFolder%s} {ContactTechSupport} (GetTemporaryDataFolder)", folder.c_str()));
  return failed;
}

}  // namespace

TemporaryDataFolder CreateTemporaryDataFolder(const char* root, u32 number) {
  std::string parent = ToInternalPath(root != nullptr ? root : "");
  if (parent.empty()) return Failure(kUnknownFolder);
  EnsureTrailingChar(parent, '\\');
  std::string path;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // The number is padded to eight hex digits: 0x1a2b ends the name in "00001a2b".
    path = FormatFull("%sQuorvane Installer Temporary Data - %08x\\", parent.c_str(), number);
    const FolderCreation creation = CreateFolderExclusively(path.c_str());
    if (creation == FolderCreation::kCreated) {
      TemporaryDataFolder made;
      made.path = path;
      made.created = true;
      return made;
    }
    // Only a taken name is worth another number; any other failure ends the loop at once.
    if (creation == FolderCreation::kFailed) break;
    number = Random32();
  }
  // path still holds the last name tried, so the message names that folder.
  return Failure(ToPosixPath(path));
}

TemporaryDataFolder MakeTemporaryDataFolder() {
  char root[Path::kMaxPath];
  if (!Path::GetTemporaryItemsFolder(root, sizeof root)) return Failure(kUnknownFolder);
  return CreateTemporaryDataFolder(root, static_cast<u32>(Time::GetMicroseconds()));
}

const TemporaryDataFolder& GetTemporaryDataFolder() {
  // Initialised once even when threads race here. A failure is kept too: later calls answer it
  // without a new attempt.
  static const TemporaryDataFolder folder = MakeTemporaryDataFolder();
  return folder;
}
