// vrktool's writing commands against a process that ends in the middle: each command
// runs in a child process that a file layer ends at its k-th change to the disk, for
// every k, and the archive must then be the old one or the new one, whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Support/FaultLayer.h"
#include "Support/TempDir.h"
#include "VrkTool.h"

namespace {

// Runs a command in a child process that ends at its endAt-th change (never for 0);
// its exit status, or -1 when it did not exit, and the changes it made in changes.
int RunInChild(const std::function<int()>& command, u32 endAt, u32* changes = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    FaultLayer::Install();
    FaultLayer::EndProcessAtChange(endAt);
    const int status = command();
    const u32 count = FaultLayer::ChangeCount();
    const bool reported = write(pipeFds[1], &count, sizeof count) == sizeof count;
    _exit(reported ? status : 127);
  }
  close(pipeFds[1]);
  u32 count = 0;
  const bool reported = read(pipeFds[0], &count, sizeof count) == sizeof count;
  close(pipeFds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  if (changes != nullptr) *changes = reported ? count : 0;
  return WEXITSTATUS(status);
}

int Tool(const VrkTool::Arguments& arguments) {
  const std::string& command = arguments[0];
  const VrkTool::Arguments rest(arguments.begin() + 1, arguments.end());
  if (command == "create") return VrkTool::Create(rest);
  if (command == "add") return VrkTool::Add(rest);
  if (command == "delete") return VrkTool::Delete(rest);
  return VrkTool::kFailure;
}

TEST(VrkToolWrite, ChangesEndedAtEveryStepLeaveTheOldArchiveOrTheNewOne) {
  TempDir dir;
  ASSERT_TRUE(TestFiles::MakeDirectories(dir / "tree/Data"));
  ASSERT_TRUE(TestFiles::Write(dir / "tree/Readme.txt", std::string(3000, 'r')));
  ASSERT_TRUE(TestFiles::Write(dir / "tree/Data/File.txt", std::string(9000, 'f')));
  ASSERT_TRUE(TestFiles::Write(dir / "added.txt", "added content\n"));
  ASSERT_TRUE(TestFiles::MakeDirectories(dir / "work"));
  const std::string archive = dir / "work/test.vrk";
  ASSERT_EQ(RunInChild([&] { return Tool({"create", archive, dir / "tree"}); }, 0), VrkTool::kSuccess);
  const std::string old = TestFiles::Read(archive);
  ASSERT_FALSE(old.empty());

  const std::vector<VrkTool::Arguments> commands = {
      {"add", archive, "Data/New.txt", dir / "added.txt"},
      {"add", archive, "Readme.txt", dir / "added.txt"},
      {"delete", archive, "Data/File.txt"},
  };
  for (const VrkTool::Arguments& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[2]);
    ASSERT_TRUE(TestFiles::Write(archive, old));
    u32 changes = 0;
    ASSERT_EQ(RunInChild([&] { return Tool(command); }, 0, &changes), VrkTool::kSuccess);
    const std::string changed = TestFiles::Read(archive);
    ASSERT_NE(changed, old);
    EXPECT_EQ(TestFiles::ListNames(dir / "work"), "test.vrk");
    ASSERT_GT(changes, 1u);

    for (u32 k = 1; k <= changes + 1; ++k) {
      SCOPED_TRACE("ended at change " + std::to_string(k));
      ASSERT_TRUE(TestFiles::Write(archive, old));
      const int status = RunInChild([&] { return Tool(command); }, k);
      const std::string left = TestFiles::Read(archive);
      if (k <= changes) {
        EXPECT_EQ(status, FaultLayer::kEndedStatus);
        EXPECT_TRUE(left == old) << "the archive was left changed but not whole";
      } else {
        EXPECT_EQ(status, VrkTool::kSuccess);
        EXPECT_TRUE(left == changed);
      }
      // A working file that the ended process could not remove lies beside the archive
      // under a name of its own.
      const std::string names = TestFiles::ListNames(dir / "work");
      for (size_t start = 0; start < names.size();) {
        const size_t end = std::min(names.find(' ', start), names.size());
        const std::string name = names.substr(start, end - start);
        EXPECT_TRUE(name == "test.vrk" || name.rfind("test.vrk.vrktool-", 0) == 0) << name;
        if (name != "test.vrk") unlink((dir / "work/" + name).c_str());
        start = end + 1;
      }
    }
  }
}

}  // namespace
