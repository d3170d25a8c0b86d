// The install road end to end, in-process with the scripted front end: a real script
// into a real game tree, the questions before the install, every way of stopping it (each
// must leave the tree as it was), the commit as the point of no return, the repair
// program, an engine thread that cannot start, the install folder, the message log of an
// unattended run, and the disk-space checks before the install and before a rollback.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Installer/engine/RoadTesting.h"
#include "Support/NthRequestFaultLayer.h"
#include "Support/TempDir.h"
#include "app/StartupStateForTesting.h"
#include "base/InstallerStrings.h"
#include "phases/Op.h"
#include "System/Thread/Thread.h"

namespace {

using namespace RoadTesting;
using Kind = ScriptedFrontEnd::Kind;

constexpr u64 kMiB = 1048576;

// The script of every case: a new folder, a deletion, a replaced file and a new one in a
// new folder, with room before and after for what a case adds.
std::string Script(const std::string& before = "", const std::string& after = "") {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<install>
  <target location="user">
    )" + before + R"(
    <create_folder path="Saves"/>
    <delete type="file" path="Obsolete.txt"/>
    <archive origin="installer" path="data.vrk">
      <repack_into type="file" conflict="replace">
        <repack from="Data\Replace.txt" size="11"/>
        <repack from="Data\New\Added.txt" size="5"/>
      </repack_into>
    </archive>
    )" + after + R"(
  </target>
</install>
)";
}

// A disc that is nowhere: the user is asked for it.
constexpr const char* kMissingDisc = R"(<disc name="Disc 2" with_title="NoSuchDisc" with_file="NoSuchFile.bin"></disc>)";

const Picture kInstalled = {
    {"/Data", "D"},
    {"/Data/New", "D"},
    {"/Data/New/Added.txt", "F:added"},
    {"/Data/Replace.txt", "F:new replace"},
    {"/Data/Sub", "D"},
    {"/Data/Sub/Deep.txt", "F:deep"},
    {"/Keep.txt", "F:keep"},
    {"/Saves", "D"},
};

class InstallRoadTest : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    ASSERT_TRUE(game.AddFile("Data/Replace.txt", "old replace"));
    ASSERT_TRUE(game.AddFile("Data/Sub/Deep.txt", "deep"));
    ASSERT_TRUE(game.AddFile("Obsolete.txt", "obsolete"));
    ASSERT_TRUE(game.AddFile("Keep.txt", "keep"));
    ASSERT_TRUE(installer.AddArchive("data.vrk", {{"Data\\Replace.txt", "new replace"}, {"Data\\New\\Added.txt", "added"}}));
    before = Snapshot(game.Path());
  }

  // The road ended without an install, and the tree is as it was.
  void ExpectNothingInstalled() {
    EXPECT_FALSE(gInstallerEngine.installComplete);
    EXPECT_FALSE(gConditions.IsTrue("InstallComplete"));
    EXPECT_EQ(Snapshot(game.Path()), before);
  }

  Picture before;
};

TEST_F(InstallRoadTest, InstallsTheScriptCommitsAndEndsTheRoad) {
  ASSERT_TRUE(RunRoad(Script()));
  EXPECT_TRUE(gInstallerEngine.installComplete);
  EXPECT_TRUE(gConditions.IsTrue("InstallComplete"));
  EXPECT_EQ(Snapshot(game.Path()), kInstalled);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(CallsOf(Kind::kProgressShow), 1u);
  EXPECT_EQ(CallsOf(Kind::kProgressHide), 1u);
  EXPECT_EQ(CallsOf(Kind::kProgressDisableStop), 1u);
  EXPECT_EQ(CallsOf(Kind::kNotifyCompletion), 1u);
  // The stop button goes before the commit, whose half-way mark is at 0.985 on the bar;
  // the bar reaches its end.
  bool disabled = false;
  std::string lastBar;
  for (const ScriptedFrontEnd::Call& call : frontEnd().Calls()) {
    if (call.kind == Kind::kProgressDisableStop) disabled = true;
    if (call.kind != Kind::kProgressUpdateBar) continue;
    lastBar = call.arguments[0].value_or("");
    if (std::stof(lastBar) >= 0.985f) {
      EXPECT_TRUE(disabled) << lastBar;
    }
  }
  EXPECT_EQ(lastBar, "1");
}

// Warnings of the script's checks (Validate) and of the planning against the disk
// (ConflictCheck) are shown before anything is written; Cancel ends the road with the
// tree as it was, even though the planning had already made its placeholders.
struct WarningCase {
  const char* name;
  const char* element;
  const char* warning;
  int answer;
};

void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.name; }

class WarningTest : public InstallRoadTest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(WarningTest, IsAskedAboutBeforeTheInstall) {
  const WarningCase& c = GetParam();
  frontEnd().AnswerMessageWindow(c.answer);
  ASSERT_TRUE(RunRoad(Script(c.element)));
  const std::vector<Message> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].headline, "<ConflictWarning>");
  EXPECT_EQ(messages[0].button1, "<Install>");
  EXPECT_EQ(messages[0].button2, "<Cancel>");
  EXPECT_TRUE(Lists(messages[0], Result::WARNING, c.warning));
  if (c.answer == 2) {
    ExpectNothingInstalled();
    EXPECT_EQ(CallsOf(Kind::kProgressShow), 0u);
  } else {
    EXPECT_TRUE(gInstallerEngine.installComplete);
    EXPECT_EQ(Snapshot(game.Path()), kInstalled);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Road, WarningTest,
    ::testing::Values(
        WarningCase{"ValidationCancelled", R"(<warn message="Read this first"/>)", "Read this first", 2},
        WarningCase{"PlanningCancelled", R"(<must_exist type="file" path="Missing.dat" warning="No Missing.dat"/>)",
                    "No Missing.dat", 2},
        WarningCase{"PlanningAccepted", R"(<must_exist type="file" path="Missing.dat" warning="No Missing.dat"/>)",
                    "No Missing.dat", 1}),
    [](const ::testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

// A front end whose user presses the stop button at a chosen moment.
class StoppingFrontEnd : public ScriptedFrontEnd {
 public:
  enum When { kWhileTheDiscIsAskedFor, kAsTheStopButtonIsDisabled };
  StoppingFrontEnd(When when, std::string discRoot) : when_(when), discRoot_(std::move(discRoot)) {}

  std::string RequestDisc(const char* volumeName, const char* fileName, const char* discLabel) override {
    ScriptedFrontEnd::RequestDisc(volumeName, fileName, discLabel);
    if (when_ != kWhileTheDiscIsAskedFor) return "";
    gInstallerEngine.Cancel();
    return discRoot_;  // and then the disc comes
  }
  void ProgressDisableStop() override {
    ScriptedFrontEnd::ProgressDisableStop();
    // The click that was already on its way when the button went grey.
    if (when_ == kAsTheStopButtonIsDisabled && !stopped_) {
      stopped_ = true;
      gInstallerEngine.Cancel();
    }
  }

 private:
  When when_;
  std::string discRoot_;
  bool stopped_ = false;
};

// However the install is stopped before its commit, everything written is rolled back:
// the tree is byte for byte what it was, the list under "InstallFailed" says why, and no
// repair is offered, since the user chose to stop.
struct StopCase {
  const char* name;
  const char* after;
  int stop;  // a StoppingFrontEnd::When, or -1: the front end only plays back answers
  bool nondestructive;
  const char* listed;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StoppedInstallTest : public InstallRoadTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedInstallTest, LeavesTheTreeAsItWas) {
  const StopCase& c = GetParam();
  if (c.stop >= 0) {
    UseFrontEnd(std::make_unique<StoppingFrontEnd>(static_cast<StoppingFrontEnd::When>(c.stop),
                                                   installer.InstallPath()));
  }
  ScopedStartupOption nondestructive(StartupOption::kNondestructive, c.nondestructive ? "1" : nullptr);
  ASSERT_TRUE(game.AddFile("Repair.exe", "#!/bin/sh\n"));
  before = Snapshot(game.Path());

  ASSERT_TRUE(RunRoad(Script("", c.after)));
  ExpectNothingInstalled();
  const std::vector<Message> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].headline, "<InstallFailed>");
  EXPECT_TRUE(Lists(messages[0], Result::CANCEL, c.listed));
  EXPECT_EQ(messages[0].button2, "");
  EXPECT_FALSE(Lists(messages[0], Result::MESSAGE, "<ClickRepairButton>"));
}

INSTANTIATE_TEST_SUITE_P(
    Road, StoppedInstallTest,
    ::testing::Values(StopCase{"DiscRequestCancelled", kMissingDisc, -1, false, "<InstallCanceled>"},
                      StopCase{"StopWhileTheDiscIsAskedFor", kMissingDisc, StoppingFrontEnd::kWhileTheDiscIsAskedFor,
                               false, "<InstallCanceled>"},
                      StopCase{"StopAsTheButtonIsDisabledBeforeTheCommit", "",
                               StoppingFrontEnd::kAsTheStopButtonIsDisabled, false, "<InstallCanceled>"},
                      StopCase{"NonDestructiveRun", "", -1, true, InstallRoad::kNondestructiveText}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// An operation whose Postflight goes wrong after the commit.
class PostflightFault final : public Op {
 public:
  explicit PostflightFault(bool stop) : stop_(stop) {}
  Result Validate() override { return Result(); }
  Result Execute() override { return Result(); }
  Result Postflight() override {
    if (!stop_) return Result(Result::ERROR, "The shortcut service is gone");
    // A stop that reaches the engine although the button was disabled.
    gInstallerEngine.Cancel();
    return Result();
  }

 private:
  bool stop_;
};

// Once the commit has succeeded the install is done: a failure or a stop in Postflight
// keeps every installed file and only warns that files may be left behind.
class PostflightTest : public InstallRoadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PostflightTest, AfterTheCommitCannotUndoTheInstall) {
  // The install folder comes from its window, so the test can add its operation to the
  // loaded script before the answer arrives.
  SetInstallDestination("");
  frontEnd().AnswerInstallFolder(game.InstallPath());
  StartRoad(Script());
  gInstallerEngine.Append(std::make_unique<PostflightFault>(GetParam()));
  SetInstallDestination(game.InstallPath().c_str());  // so that the finishing step quits
  ASSERT_TRUE(FinishRoad());

  EXPECT_TRUE(gInstallerEngine.installComplete);
  EXPECT_TRUE(gConditions.IsTrue("InstallComplete"));
  EXPECT_EQ(Snapshot(game.Path()), kInstalled);
  EXPECT_EQ(CallsOf(Kind::kInstallFolder), 1u);
  const std::vector<Message> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].headline, "<InstalledWithWarnings>");
  EXPECT_TRUE(Lists(messages[0], Result::WARNING, "<FilesMayBeLeftBehind> (InstallerEngine::Install)"));
}

INSTANTIATE_TEST_SUITE_P(Road, PostflightTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "Stop" : "Error");
});

// The repair program of the game is offered after a failure; it is started as a program
// of its own, with its path as its only argument, never through a shell, even in a folder
// whose name a shell would take for commands.
class RepairTest : public InstallRoadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RepairTest, IsOfferedAfterAFailure) {
  const bool repairable = GetParam();
  const std::string folder = "My Game; touch pwned $(touch pwned2)";
  ASSERT_TRUE(game.AddFile(folder + "/Data/Replace.txt", "old replace"));
  ASSERT_TRUE(game.AddFile(folder + "/Obsolete.txt", "obsolete"));
  const std::string repair = game.Path(folder + "/Repair.exe");
  if (repairable) {
    ASSERT_TRUE(game.AddFile(folder + "/Repair.exe",
                             "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$0\" > \"$(dirname \"$0\")/ran.txt\"\n"));
    ASSERT_EQ(chmod(repair.c_str(), 0755), 0);
  }
  SetInstallDestination(game.InstallPath(folder).c_str());
  before = Snapshot(game.Path());
  frontEnd().AnswerMessageWindow(2);

  ASSERT_TRUE(RunRoad(Script("", R"(<archive origin="installer" path="data.vrk">
      <repack_into type="file" conflict="replace"><repack from="Data\Missing.txt" size="3"/></repack_into>
    </archive>)")));
  EXPECT_FALSE(gInstallerEngine.installComplete);
  const std::vector<Message> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].headline, "<InstallFailed>");
  EXPECT_TRUE(ListsContaining(messages[0], Result::ERROR, "Missing.txt"));
  if (!repairable) {
    EXPECT_EQ(messages[0].button2, "");
    EXPECT_EQ(Snapshot(game.Path()), before);
    return;
  }
  EXPECT_EQ(messages[0].button2, "<RepairButton>");
  EXPECT_TRUE(Lists(messages[0], Result::MESSAGE, "<ClickRepairButton>"));
  const std::string ran = game.Path(folder + "/ran.txt");
  for (int wait = 0; wait < 100 && TestFiles::Read(ran).empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(TestFiles::Read(ran), "0|" + repair);
  EXPECT_FALSE(TestFiles::Exists(game.Path("pwned")) || TestFiles::Exists("pwned") || TestFiles::Exists("pwned2"));
}

INSTANTIATE_TEST_SUITE_P(Road, RepairTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "WithTheRepairProgram" : "WithoutIt");
});

// Refuses the next thread when the last question before the install is answered, so that
// the thread refused is the engine thread.
class RefusingFrontEnd : public ScriptedFrontEnd {
 public:
  int ShowMessageWindow(const std::vector<Result>& results, const char* message, const char* button1,
                        const char* button2) override {
    const int answer = ScriptedFrontEnd::ShowMessageWindow(results, message, button1, button2);
    if (!refused_) Thread::RefuseCreatesForTesting(1);
    refused_ = true;
    return answer;
  }

 private:
  bool refused_ = false;
};

TEST_F(InstallRoadTest, EngineThreadThatCannotStartIsReportedAndEndsTheRoad) {
  UseFrontEnd(std::make_unique<RefusingFrontEnd>());
  ScopedStartupOption noNotes(StartupOption::kNoPatchNotes, "1");
  ASSERT_TRUE(RunRoad(Script(R"(<must_exist type="file" path="Missing.dat" warning="No Missing.dat"/>)")));
  ExpectNothingInstalled();
  const std::vector<Message> messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].headline, "<InstallFailed>");
  EXPECT_TRUE(ListsContaining(messages[1], Result::ERROR, "could not start its install thread"));
  EXPECT_EQ(CallsOf(Kind::kProgressShow), 0u);
  EXPECT_FALSE(gInstallerEngine.IsInstalling());
  Thread::RefuseCreatesForTesting(0);
}

// Without a destination the script's ForceInstallPath is the install folder; one written
// without its trailing separator still gets the files inside it, not beside it.
TEST_F(InstallRoadTest, ForceInstallPathOfTheScriptIsTheInstallFolder) {
  SetInstallDestination("");
  std::string path = game.InstallPath();
  path.pop_back();
  StartRoad(Script("<replace symbol=\"ForceInstallPath\" with=\"" + path + "\"/>"));
  SetInstallDestination(game.InstallPath().c_str());  // so that the finishing step quits
  ASSERT_TRUE(FinishRoad());
  EXPECT_TRUE(gInstallerEngine.installComplete);
  EXPECT_EQ(Snapshot(game.Path()), kInstalled);
  EXPECT_EQ(CallsOf(Kind::kInstallFolder), 0u);
}

// An unattended run (the "errors" option) records even a plain success in its message log
// and does not wait for the progress window's OK button, which an attended run does when
// the window shows patch notes.
class UnattendedTest : public InstallRoadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnattendedTest, RunLogsTheSuccessAndWaitsForNobody) {
  const bool unattended = GetParam();
  TempDir logs;
  const std::string log = logs / "messages.log";
  ScopedStartupOption errors(StartupOption::kErrors, unattended ? log.c_str() : nullptr);

  ASSERT_TRUE(RunRoad(Script()));
  EXPECT_TRUE(gInstallerEngine.installComplete);
  EXPECT_EQ(CallsOf(Kind::kProgressWaitForOK), unattended ? 0u : 1u);
  const std::vector<ScriptedFrontEnd::Call> calls = frontEnd().Calls();
  ASSERT_FALSE(calls.empty());
  ASSERT_EQ(calls[0].kind, Kind::kProgressShow);
  EXPECT_NE(calls[0].arguments[0].value_or("").find("Notes.html"), std::string::npos);
  if (!unattended) return;
  EXPECT_TRUE(Messages().empty());
  const std::string text = TestFiles::Read(log);
  EXPECT_EQ(text.find("====  Message Log"), text.rfind("====  Message Log"));
  EXPECT_NE(text.find("\r\nMESSAGE: <InstallSuccessful>\r\nCLICKED: <OK>\r\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Road, UnattendedTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "Unattended" : "Attended");
});

// A rollback needs 40 MiB of its own: with less free after a failure the user is told the
// disk is too full to clean up, and the rollback is still done.
class CleanUpSpaceTest : public InstallRoadTest, public ::testing::WithParamInterface<u64> {
 protected:
  void SetUp() override {
    InstallRoadTest::SetUp();
    NthRequestFaultLayer::Install();
  }
  void TearDown() override {
    NthRequestFaultLayer::Clear();
    InstallRoadTest::TearDown();
  }
};

TEST_P(CleanUpSpaceTest, IsCheckedBeforeTheRollback) {
  NthRequestFaultLayer::AnswerFreeSpace(GetParam());
  ASSERT_TRUE(RunRoad(Script("", kMissingDisc)));
  ExpectNothingInstalled();
  const std::vector<Message> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(ListsContaining(messages[0], Result::ERROR, "<DiskIsTooFullFor"), GetParam() < InstallRoad::kCleanUpSpace);
}

INSTANTIATE_TEST_SUITE_P(Road, CleanUpSpaceTest, ::testing::Values(39 * kMiB, 41 * kMiB),
                         [](const ::testing::TestParamInfo<u64>& info) {
                           return std::to_string(info.param / kMiB) + "MiBFree";
                         });

// A file system too small for what the script writes: the install stops at the
// disk-space check, before anything is planned on the disk, let alone written.
class SmallDiskTest : public InstallRoadTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    NthRequestFaultLayer::Clear();
    InstallRoadTest::TearDown();
  }
};

TEST_P(SmallDiskTest, StopsTheInstallBeforeAnythingIsWritten) {
  const bool tmpfs = GetParam();
  // Three files of a mebibyte each.
  const std::string noise = Noise(kMiB, 1);
  ASSERT_TRUE(installer.AddArchive("big.vrk", {{"Big\\One.bin", noise}, {"Big\\Two.bin", noise}, {"Big\\Three.bin", noise}}));
  const std::string script = R"(<?xml version="1.0" encoding="utf-8"?>
<install><target location="user"><archive origin="installer" path="big.vrk"><repack_into type="file">
  <repack from="Big\One.bin" size="1048576"/><repack from="Big\Two.bin" size="1048576"/>
  <repack from="Big\Three.bin" size="1048576"/>
</repack_into></archive></target></install>
)";

  TempDir small;
  if (tmpfs && mount("tmpfs", small.Path().c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here; the case of the injected answer stands in for it";
  }
  if (!tmpfs) {
    NthRequestFaultLayer::Install();
    NthRequestFaultLayer::AnswerFreeSpace(kMiB);
  }
  const bool prepared = TestFiles::Write(small / "Keep.txt", "keep");
  SetInstallDestination(ToInternalPath(small.Path() + "/").c_str());
  const Picture smallBefore = Snapshot(small.Path());

  const bool finished = prepared && RunRoad(script);
  const Picture smallAfter = Snapshot(small.Path());
  if (tmpfs) {
    EXPECT_EQ(umount(small.Path().c_str()), 0);
  }
  ASSERT_TRUE(finished);
  EXPECT_FALSE(gInstallerEngine.installComplete);
  EXPECT_EQ(smallAfter, smallBefore);
  EXPECT_EQ(CallsOf(Kind::kProgressShow), 0u);
  const std::vector<Message> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].headline, "<InstallFailed>");
  EXPECT_TRUE(ListsContaining(messages[0], Result::ERROR, "<DiskHas"));
}

INSTANTIATE_TEST_SUITE_P(Road, SmallDiskTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "OnATinyTmpfs" : "WithTheFreeSpaceAnswered");
});

}  // namespace
