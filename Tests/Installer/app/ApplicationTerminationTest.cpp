// The application's termination steps: the program an install asked to open, the
// registry values written back, and the temporary data removed, files first, folders as
// they empty, nothing that a link points at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Installer/tables/TablesTesting.h"
#include "Support/RegistryScratchHome.h"
#include "Support/TempDir.h"
#include "app/ScriptedFrontEnd.h"
#include "app/ShellServices.h"
#include "app/StartupState.h"
#include "app/TempPaths.h"
#include "app/Termination.h"
#include "base/InstallerStrings.h"
#include "Shared/VRegCompat/VRegCompat.h"
#include "tables/TemporaryDataFolder.h"

namespace {

// Registered during static initialization, before the first test runs. Nothing reads the pointer;
// the registry test goes through the class's static Path.
[[maybe_unused]] RegistryScratchHome* const gHome = RegistryScratchHome::Register();

constexpr const char* kPresent = "1";

// With the folders above it.
bool WriteFile(const std::string& path, const std::string& content) {
  // For "x/a/b/f1" this makes "x/a/b" and then writes the file. The path must contain a '/':
  // without one, rfind gives npos and the whole path would become a folder.
  return TestFiles::MakeDirectories(path.substr(0, path.rfind('/'))) && TestFiles::Write(path, content);
}

// Polls up to 500 times, 10 ms apart, so about 5 seconds, since a launched program may write its
// file after the termination steps have returned. The check after the loop also catches a file
// that appears during the last sleep.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 500 && !TestFiles::Exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return TestFiles::Exists(path);
}

// Gives each test its own temporary folder and a front end that records calls. The front end,
// launch path, options and registered paths are shared by the whole process, so TearDown resets
// them; otherwise one test's leftovers would change the next.
class TerminationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    SetFrontEnd(&frontEnd_);
  }
  void TearDown() override {
    SetFrontEnd(nullptr);
    gLaunchOnShutdownPath.clear();
    gStartupOptions[static_cast<int>(StartupOption::kSkipPostLaunch)] = nullptr;
    // Taking the list empties it, which matters when a test fails before it has deleted its paths.
    TakeRegisteredTempPaths();
  }

  std::string Path(const std::string& relative) const { return dir_ / relative; }
  void Register(const std::vector<std::string>& relatives) const {
    for (const std::string& relative : relatives) InstallerRegisterTempPath(Path(relative).c_str());
  }

  TempDir dir_;
  ScriptedFrontEnd frontEnd_;
};

// Each case builds the same tree, registers parts of it in its own order and compares what
// survives. In the third case both files go first; "a" is then tried while it still holds "a/b"
// and stays, and "a/b" goes after it, so only "a" is left.
TEST_F(TerminationTest, FilesGoFirstThenTheFoldersThatHaveEmptied) {
  struct {
    const char* name;
    std::vector<std::string> registered;  // in this order
    std::vector<std::string> left;
  } const cases[] = {
      {"contents before their folders", {"a/b/f1", "a/b", "a/f2", "a"}, {}},
      // The files go in the first round, so their folders are empty by the second.
      {"folders before the files in them", {"a/b", "a/b/f1", "a", "a/f2"}, {}},
      // Folders are tried once each, in order: one that still held a folder then stays.
      {"a folder before the folder in it", {"a", "a/b", "a/b/f1", "a/f2"}, {"a"}},
      {"a folder holding a file nobody registered", {"a/b/f1", "a/b", "a"}, {"a", "a/f2"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFile(Path("a/b/f1"), "1") && WriteFile(Path("a/f2"), "2")) << c.name;
    Register(c.registered);
    DeleteTempPaths(TakeRegisteredTempPaths());
    std::vector<std::string> left;
    // Probed in the order the expected lists are written in, because comparing vectors also
    // compares order.
    for (const char* each : {"a", "a/b", "a/b/f1", "a/f2"})
      if (TestFiles::Exists(Path(each))) left.push_back(each);
    EXPECT_EQ(left, c.left) << c.name;
    // Removes what the case left, so that the next one starts from the same tree and not from old
    // survivors.
    ASSERT_EQ(system(("rm -rf '" + Path("a") + "'").c_str()), 0);
  }
}

TEST_F(TerminationTest, AFolderGoesWithEverythingInItButNotWhatItsLinksLeadTo) {
  for (const char* file : {"data/x.wav", "data/InstallCD/EULA/EULA.html", "data/a/b/c/d/deep.txt", "data/.hidden"})
    ASSERT_TRUE(WriteFile(Path(file), file));
  ASSERT_TRUE(TestFiles::MakeDirectories(Path("data/empty")));
  ASSERT_TRUE(WriteFile(Path("outside/kept.txt"), "kept"));
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("data/a/to-folder").c_str()), 0);
  ASSERT_EQ(symlink(Path("outside/kept.txt").c_str(), Path("data/to-file").c_str()), 0);
  // A check that follows links sees this one as missing, yet it has to go too, or the folder that
  // holds it would not be empty.
  ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("data/dangling").c_str()), 0);

  RegisterFolderForDeletion(Path("data"));
  DeleteTempPaths(TakeRegisteredTempPaths());

  EXPECT_FALSE(TestFiles::Exists(Path("data")));
  EXPECT_EQ(TestFiles::Read(Path("outside/kept.txt")), "kept");
  // Reading the file shows that the link to it was not followed; this listing and the next show
  // that the folder link did no harm and that nothing else remains.
  EXPECT_EQ(TestFiles::ListNames(Path("outside")), "kept.txt");
  EXPECT_EQ(TestFiles::ListNames(dir_.Path()), "outside");
}

// The file layer reads "\\" as a separator: registered by its path, this name would be
// the file outside.
TEST_F(TerminationTest, ANameThatReadsAsAnotherPathIsLeftAlone) {
  // On Linux a backslash is an ordinary character, so this is a single file inside "data". With
  // its backslashes read as separators, the name would lead to "data/../outside/kept.txt", the
  // file written below.
  ASSERT_TRUE(WriteFile(Path("data/..\\outside\\kept.txt"), "inside"));
  ASSERT_TRUE(WriteFile(Path("data/plain.txt"), "plain"));
  ASSERT_TRUE(WriteFile(Path("outside/kept.txt"), "kept"));

  RegisterFolderForDeletion(Path("data"));
  DeleteTempPaths(TakeRegisteredTempPaths());

  EXPECT_EQ(TestFiles::Read(Path("outside/kept.txt")), "kept");
  // The odd name stays, and with it the folder that holds it, while plain.txt is gone: one skipped
  // name does not stop the rest.
  EXPECT_EQ(TestFiles::ListNames(Path("data")), "..\\outside\\kept.txt");
}

TEST_F(TerminationTest, TheTemporaryDataFolderAndTheEnginesPathsGo) {
  const TemporaryDataFolder& folder = GetTemporaryDataFolder();
  ASSERT_TRUE(folder.created) << folder.result.message;
  std::string data = ToPosixPath(folder.path);
  StripTrailingSeparators(data);
  ASSERT_TRUE(WriteFile(data + "/InstallerFileList.xml", "<install />"));
  ASSERT_TRUE(WriteFile(data + "/InstallCD/Notes/Notes.html", "notes"));
  // What the engine registered on its way, outside the folder.
  ASSERT_TRUE(WriteFile(Path("patch.html"), "page"));
  Register({"patch.html"});

  RunTerminationSteps();

  EXPECT_FALSE(TestFiles::Exists(data));
  EXPECT_FALSE(TestFiles::Exists(Path("patch.html")));
  EXPECT_TRUE(TestFiles::Exists(TablesTesting::PrivateRootEnvironment::Root()));
  // The steps have to take the list as well as delete from it, so that no path stays registered
  // for a later run.
  EXPECT_TRUE(TakeRegisteredTempPaths().empty());
}

TEST_F(TerminationTest, RegistryValuesReachTheirFile) {
  ASSERT_TRUE(VRegSaveString("Duskhaven", "InstallPath", kVRegRootLocalMachine, "/games/Duskhaven"));
  RunTerminationSteps();
  // The file is read only after the steps have run. It holds the value's full key on one line and
  // the value itself on the next, each ended by a line break.
  EXPECT_EQ(TestFiles::Read(RegistryScratchHome::Path("data/Quorvane/com.quorvane.Duskhaven.prefs")),
            "$Local Machine\\Duskhaven\\InstallPath\n/games/Duskhaven\n");
}

TEST_F(TerminationTest, TheProgramToOpenAtTheEnd) {
  const std::string marker = Path("started");
  const std::string program = Path("Game Launcher");
  // The script finds its own folder through $0 and creates "started" there, which is the marker's
  // path. The blank in the program's name would break the launch if the path were split into
  // words.
  ASSERT_TRUE(WriteFile(program, "#!/bin/sh\n: > \"$(dirname \"$0\")/started\"\n"));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  struct {
    const char* name;
    std::string program;
    bool skipPostLaunch;
    bool started;
    bool reported;
  } const cases[] = {
      {"a program that starts", program, false, true, false},
      {"the option that skips it", program, true, false, false},
      {"a program that is not there", Path("Missing Launcher"), false, false, true},
  };
  for (const auto& c : cases) {
    frontEnd_.ClearCalls();
    // A marker left by the case that starts the program would make the following ones look started
    // too.
    unlink(marker.c_str());
    SetLaunchOnShutdownPath(c.program.c_str());
    gStartupOptions[static_cast<int>(StartupOption::kSkipPostLaunch)] = c.skipPostLaunch ? kPresent : nullptr;

    RunTerminationSteps();

    if (c.started) {
      EXPECT_TRUE(WaitForFile(marker)) << c.name;
    } else {
      // A program that had been started would have left its mark by now.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_FALSE(TestFiles::Exists(marker)) << c.name;
    }
    const std::vector<ScriptedFrontEnd::Call> calls = frontEnd_.Calls();
    // A start and a skip must both stay silent. This has to be an ASSERT, since the lines below
    // index calls[0].
    ASSERT_EQ(calls.size(), c.reported ? 1u : 0u) << c.name;
    if (!c.reported) continue;
    EXPECT_EQ(calls[0].kind, ScriptedFrontEnd::Kind::kMessageWindow);
    EXPECT_EQ(calls[0].arguments[0], "<UnableToLoadData>");
    ASSERT_EQ(calls[0].results.size(), 1u);
    EXPECT_EQ(calls[0].results[0].severity, Result::ERROR);
    EXPECT_EQ(calls[0].results[0].message, "<CouldntOpenFile" + c.program + ">");
  }
}

}  // namespace
