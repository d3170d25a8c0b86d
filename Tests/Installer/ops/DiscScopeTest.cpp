// The disc scope: where the source root comes from (a mounted disc, a copy beside the
// installer, the disc the user inserts), what a cancelled request does, what its
// attributes must say, and what the end of the scope clears.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "ScriptOpsTesting.h"
#include "app/FrontEnd.h"
#include "app/OpticalVolumesTesting.h"
#include "app/ScriptedFrontEnd.h"
#include "app/StartupState.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "ops/DiscScope.h"
#include "phases/InstallerEngine.h"
#include "phases/InstallerState.h"
#include "System/Process/MainThreadQueue.h"

namespace {

using Kind = ScriptedFrontEnd::Kind;
using ScriptOpsTesting::Attributes;

constexpr const char* kDiscFile = "Installer Data.VRK";

// Source roots end in a backslash, so a file name can be appended to them directly; the expected
// roots below are built the same way.
std::string Internal(const std::string& folder) { return ToInternalPath(folder) + "\\"; }

// Create's own result goes to parsed. The op comes back even when that result reports an unknown
// attribute, so a caller that wants to see the error has to pass parsed.
std::unique_ptr<Op> MakeDisc(const Attributes& attributes, Result* parsed = nullptr) {
  return ScriptOpsTesting::Make(&RequestCD::Create, attributes, parsed);
}

class DiscScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Valid());
    ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "mnt/DUSKHAVEN_1"));
    ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "dev"));
    ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "by-label"));
    ASSERT_TRUE(TestFiles::MakeDirectories(dir_ / "installer"));
    ASSERT_TRUE(TestFiles::Write(dir_ / "dev/sr0", ""));
    ASSERT_TRUE(TestFiles::Write(dir_ / "mnt/DUSKHAVEN_1/" + kDiscFile, "archive"));
    ASSERT_TRUE(TestFiles::Write(dir_ / "installer/Copy Of Disc.VRK", "archive"));
    // The link target is relative to by-label, so it resolves to dev/sr0 in the scratch tree, the
    // same device that the mount table below names. The shared device ties the label DUSKHAVEN_1
    // to its mount point.
    ASSERT_EQ(symlink("../dev/sr0", (dir_ / "by-label/DUSKHAVEN_1").c_str()), 0);
    // The line has the layout of Linux's mountinfo: the mount point and its options stand before
    // the dash, the file system type and the device after it.
    table_ = std::make_unique<ScopedMountTable>(
        "40 22 11:0 / " + dir_ / "mnt/DUSKHAVEN_1" + " ro,relatime - iso9660 " + dir_ / "dev/sr0" + " ro\n",
        dir_ / "by-label");
    savedBootstrap_ = gBootstrapPath;
    gBootstrapPath = Internal(dir_ / "installer");
    // Work that an earlier test left in the queue runs before frontEnd_ is installed, so it can't
    // turn up among this test's recorded calls.
    MainThreadQueue::Drain();
    SetFrontEnd(&frontEnd_);
    gScriptSymbols.Clear();
    gInstallerState.Reset();
    gInstallerEngine.cancelRequested = false;
  }
  void TearDown() override {
    // The queue is emptied while frontEnd_ is still installed. The global pointer is cleared
    // afterwards because frontEnd_ is destroyed with the fixture, after TearDown.
    MainThreadQueue::Drain();
    SetFrontEnd(nullptr);
    gBootstrapPath = savedBootstrap_;
    gScriptSymbols.Clear();
    gInstallerState.Reset();
    gInstallerEngine.cancelRequested = false;
  }

  std::vector<ScriptedFrontEnd::Call> CallsOf(Kind kind) {
    // Calls posted to the main thread aren't recorded until the queue runs, so a count taken
    // without this drain could be too low.
    MainThreadQueue::Drain();
    std::vector<ScriptedFrontEnd::Call> calls;
    for (const ScriptedFrontEnd::Call& call : frontEnd_.Calls()) {
      if (call.kind == kind) calls.push_back(call);
    }
    return calls;
  }

  TempDir dir_;
  // Declared after dir_ and therefore destroyed before it, so the table goes away while the paths
  // it names still exist.
  std::unique_ptr<ScopedMountTable> table_;
  std::string savedBootstrap_;
  ScriptedFrontEnd frontEnd_;
};

TEST_F(DiscScopeTest, TheSourceRootIsTheMountedDiscThatHoldsTheCheckFile) {
  // The title reaches the op as "{Disc}"; the volumeTitle recorded below shows that it was
  // expanded.
  gScriptSymbols.AddSymbol("Disc", "DUSKHAVEN_1");
  std::unique_ptr<Op> disc = MakeDisc({"name", "Duskhaven Disc 1", "with_title", "{Disc}", "with_file", kDiscFile});
  ASSERT_EQ(disc->Validate().severity, Result::SUCCESS);
  ASSERT_EQ(disc->Execute().severity, Result::SUCCESS);
  EXPECT_EQ(gInstallerState.sourceRoot, Internal(dir_ / "mnt/DUSKHAVEN_1"));
  EXPECT_EQ(gInstallerState.GetCurrentDisc().volumeTitle, "DUSKHAVEN_1");
  EXPECT_EQ(gInstallerState.GetCurrentDisc().checkFile, kDiscFile);
  EXPECT_EQ(gInstallerState.GetCurrentDisc().discName, "Duskhaven Disc 1");
  EXPECT_TRUE(CallsOf(Kind::kDiscRequest).empty());

  std::unique_ptr<Op> close;
  ASSERT_EQ(CloseDisc::Create(close).severity, Result::SUCCESS);
  EXPECT_EQ(close->Execute().severity, Result::SUCCESS);
  EXPECT_EQ(gInstallerState.sourceRoot, "");
  EXPECT_EQ(gInstallerState.GetCurrentDisc().discName, "");
}

TEST_F(DiscScopeTest, ACopyBesideTheInstallerStandsInForTheDiscWithoutRecordingOne) {
  // This file lies beside the installer but not on the mounted disc, and no title is given, so the
  // installer's folder becomes the root. The disc record stays empty, unlike in the test above.
  std::unique_ptr<Op> disc = MakeDisc({"name", "Duskhaven Disc 2", "with_file", "Copy Of Disc.VRK"});
  ASSERT_EQ(disc->Execute().severity, Result::SUCCESS);
  EXPECT_EQ(gInstallerState.sourceRoot, Internal(dir_ / "installer"));
  EXPECT_EQ(gInstallerState.GetCurrentDisc().discName, "");
  EXPECT_TRUE(CallsOf(Kind::kDiscRequest).empty());
}

TEST_F(DiscScopeTest, WithoutTheDiscTheUserIsAskedForIt) {
  // No volume is labelled DUSKHAVEN_3, so Execute has to ask. The answer becomes the root as it
  // stands, though that disc's label is DUSKHAVEN_1, while the record keeps the title that was
  // asked for.
  frontEnd_.AnswerDiscRequest(Internal(dir_ / "mnt/DUSKHAVEN_1"));
  std::unique_ptr<Op> disc = MakeDisc({"name", "Duskhaven Disc 3", "with_title", "DUSKHAVEN_3"});
  ASSERT_EQ(disc->Execute().severity, Result::SUCCESS);
  EXPECT_EQ(gInstallerState.sourceRoot, Internal(dir_ / "mnt/DUSKHAVEN_1"));
  EXPECT_EQ(gInstallerState.GetCurrentDisc().volumeTitle, "DUSKHAVEN_3");

  const auto requests = CallsOf(Kind::kDiscRequest);
  // The arguments are title, check file and disc name, in that order. The absent with_file arrives
  // as an empty string, not as an argument without a value.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].arguments.at(0), "DUSKHAVEN_3");
  EXPECT_EQ(requests[0].arguments.at(1), "");
  EXPECT_EQ(requests[0].arguments.at(2), "Duskhaven Disc 3");
  const auto sounds = CallsOf(Kind::kPlaySound);
  ASSERT_EQ(sounds.size(), 1u);
  const std::string sound = sounds[0].arguments.at(0).value_or("");
  EXPECT_EQ(sound.substr(sound.size() - std::string("DiscSwap.wav").size()), "DiscSwap.wav") << sound;
  EXPECT_FALSE(gInstallerEngine.IsCanceled());
}

TEST_F(DiscScopeTest, ACancelledRequestCancelsTheInstall) {
  // An empty answer stands for the user's cancel. Execute then reports CANCEL rather than ERROR,
  // sets the engine's cancel flag and leaves the source root empty.
  frontEnd_.AnswerDiscRequest("");
  std::unique_ptr<Op> disc = MakeDisc({"name", "Duskhaven Disc 3", "with_title", "DUSKHAVEN_3"});
  const Result result = disc->Execute();
  EXPECT_EQ(result.severity, Result::CANCEL);
  EXPECT_EQ(result.message, "<InstallCanceled>");
  EXPECT_TRUE(gInstallerEngine.IsCanceled());
  EXPECT_EQ(gInstallerState.sourceRoot, "");
  EXPECT_EQ(CallsOf(Kind::kProgressDisableStop).size(), 1u);
}

TEST_F(DiscScopeTest, TheAttributesMustNameTheDiscAndAFileInsideIt) {
  struct Case {
    Attributes attributes;
    const char* error;  // null: valid
  };
  // Validate judges the name alone: "Data\\Installer Data.VRK" passes although SetUp makes no such
  // file. "Data/../../x" goes down one folder and up two, ending one level above the disc, so
  // looking for a leading ".." would not be enough.
  const Case cases[] = {
      {{"with_title", "DUSKHAVEN_1"}, "CD name left unspecified. <ContactTechSupport> (RequestCD::Validate)"},
      {{"name", "Disc 1"}, "CD title and check file left unspecified. <ContactTechSupport> (RequestCD::Validate)"},
      {{"name", "Disc 1", "with_title", "DUSKHAVEN_1"}, nullptr},
      {{"name", "Disc 1", "with_file", "Data\\Installer Data.VRK"}, nullptr},
      // The check file is joined to the disc and to the installer's folder.
      {{"name", "Disc 1", "with_file", "..\\..\\etc\\passwd"},
       "The check file \"../../etc/passwd\" does not lie inside the disc. <ContactTechSupport> (RequestCD::Validate)"},
      {{"name", "Disc 1", "with_file", "Data/../../x"},
       "The check file \"Data/../../x\" does not lie inside the disc. <ContactTechSupport> (RequestCD::Validate)"},
      {{"name", "Disc 1", "with_file", "/etc/passwd"},
       "The check file \"/etc/passwd\" does not lie inside the disc. <ContactTechSupport> (RequestCD::Validate)"},
  };
  for (const Case& c : cases) {
    const Result validated = MakeDisc(c.attributes)->Validate();
    if (c.error == nullptr) {
      EXPECT_EQ(validated.severity, Result::SUCCESS) << validated.message;
    } else {
      EXPECT_EQ(validated.severity, Result::ERROR) << c.error;
      EXPECT_EQ(validated.message, c.error);
    }
  }

  Result parsed;
  std::unique_ptr<Op> op = MakeDisc({"name", "Disc 1", "label", "x"}, &parsed);
  EXPECT_NE(op, nullptr);
  EXPECT_EQ(parsed.message, "Unrecognized attribute \"label\". (AttributeParser::Parse)");
}

}  // namespace
