// A run whose private temporary-items folder is refused (others may write to it): there
// is then no temporary data folder, and neither the extraction nor the lookup falls back
// to the working folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Installer/tables/TablesTesting.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempDir.h"
#include "app/ShellServices.h"
#include "app/StartupState.h"
#include "base/VRKArchive.h"
#include "tables/ExtractVRKFile.h"
#include "tables/InstallerFiles.h"
#include "tables/TemporaryDataFolder.h"

namespace {

TEST(TemporaryDataFolderMissing, NothingLandsInTheWorkingFolder) {
  TempDir shared;
  TempDir work;
  TempDir archives;
  ASSERT_EQ(chmod(shared.Path().c_str(), 0777), 0);
  ScopedEnvironment environment;
  environment.Set("XDG_RUNTIME_DIR", shared.Path());
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(work.Path().c_str()), 0);

  const TemporaryDataFolder& folder = GetTemporaryDataFolder();
  EXPECT_FALSE(folder.created);
  EXPECT_EQ(folder.path, "");

  const std::string path = TablesTesting::MakeArchive(archives, "a.vrk", {{"InstallCD\\Unpack\\Readme.txt", "x"}});
  VRKArchive archive;
  ASSERT_FALSE(archive.Open(path.c_str(), 1000).IsError());
  const Result extracted = ExtractVRKFile("InstallCD\\Unpack\\", kExtractFromFirstOpenArchive);
  EXPECT_EQ(extracted.severity, Result::ERROR);
  EXPECT_EQ(extracted.message, "<CouldntCreateFolder<temporary data>> <ContactTechSupport> (GetTemporaryDataFolder)");
  EXPECT_EQ(TestFiles::ListNames(work.Path()), "");

  // A file in the working folder is not an installer file; nor is one beside an installer
  // folder that was never set.
  const std::string savedInstaller = gInstallerFolder;
  gInstallerFolder.clear();
  const std::string language = InstallerGetLanguage();
  ASSERT_TRUE(TestFiles::MakeDirectories(work / language));
  ASSERT_TRUE(TestFiles::Write(work / language + "/Readme.txt", "x"));
  EXPECT_EQ(LocateInstallerFile("Readme.txt"), "Readme.txt");
  gInstallerFolder = savedInstaller;

  EXPECT_EQ(TestFiles::ListNames(shared.Path()), "");
  ASSERT_EQ(chdir(saved), 0);
}

}  // namespace
