// The state that the operations of a phase share: which archive an end element closes,
// what the end of a phase and the start of an install take down, and what they keep.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "phases/InstallerState.h"

namespace {

// The text PopArchive must return when both channels are empty, so that an end element without a
// matching start is reported.
constexpr const char* kUnbalanced = "Archive stack is unbalanced. (InstallerState::PopArchive)";
constexpr u32 kFirst = InstallerState::kFirstArchiveSequence;

// What happened to the repack targets of a test, which the state owns and destroys.
struct TargetRecord {
  // Counted apart because the state owes a target both: one ReleaseTarget call to finish it, then
  // its destruction. The record lives in the test, so it can still be read once the target is
  // gone.
  int releases = 0;
  int destroyed = 0;
};

// Answers ReleaseTarget with a fixed result and counts calls through a pointer it does not own;
// the record has to outlive the state that holds the target.
class RecordingTarget : public RepackTargetBase {
 public:
  RecordingTarget(TargetRecord* record, Result release) : record_(record), release_(std::move(release)) {}
  ~RecordingTarget() override { ++record_->destroyed; }
  Result ReleaseTarget() override {
    ++record_->releases;
    return release_;
  }

 private:
  TargetRecord* record_;
  Result release_;
};

std::unique_ptr<RepackTargetBase> Target(TargetRecord* record, Result release = Result()) {
  return std::make_unique<RecordingTarget>(record, std::move(release));
}

// Values of the whole install, which only Reset takes down; the nonfatal scope is open.
void SetInstallValues(InstallerState& state) {
  state.installFolder = "/games/Duskhaven\\";
  state.uninstallFolder = "/games/Duskhaven\\Uninstall\\";
  // Each value differs from what Reset leaves behind, here true, so a field that Reset forgot
  // would show.
  state.desktopShortcutsAllowed = false;
  // More than 32 bits can hold (4,294,967,295), so a narrower counter would fail the comparison.
  state.bytesWritten = 5'000'000'000ull;
  state.extraUninstallLines = {"folder Saves"};
  state.BeginNonfatal();
}

// Folder archives, one per name, opened for the test; a handle the library no longer
// knows is one the state has closed.
class StateTest : public ::testing::Test {
 protected:
  // Remembers the handle under its name so that IsOpen can ask about it after the state has closed
  // it. EXPECT is used because a gtest ASSERT cannot return from a function that has a return
  // value.
  VFileArchiveHandle Open(const std::string& name) {
    const std::string path = dir_ / name;
    EXPECT_TRUE(TestFiles::MakeDirectories(path));
    VFileArchiveHandle archive = nullptr;
    EXPECT_TRUE(VFileOpenArchive(path.c_str(), 0, 0, &archive)) << path;
    archives_[name] = archive;
    return archive;
  }

  // Asks the library, not the state. A name that was never opened throws from at() and so fails
  // the test.
  bool IsOpen(const std::string& name) { return GetArchiveDisplayName(archives_.at(name)) != "<unknown>"; }

  // Runs after the test body, when the states local to it have already closed their archives. The
  // check is needed because closing a handle twice fails.
  void TearDown() override {
    // Whatever a failed test left open.
    for (const auto& [name, archive] : archives_) {
      if (IsOpen(name)) VFileCloseArchive(archive);
    }
  }

  TempDir dir_;
  std::map<std::string, VFileArchiveHandle> archives_;
};

// PopArchive compares the top entries of the two channels and closes the one with the higher
// sequence. With A at 6001 and C at 6003 on channel 0 and B at 6002 on channel 1, it takes C (6003
// over 6002), then B (6002 over 6001), then A.
TEST_F(StateTest, PopArchiveClosesTheNewestOfBothChannels) {
  struct Push {
    const char* name;
    unsigned channel;
    u32 sequence;
  };
  struct Case {
    const char* name;
    std::vector<Push> pushes;
    std::vector<const char*> popped;
  };
  // The last two rows show that on equal sequences channel 0 goes first whichever push came first:
  // A goes before B in one although it is older, and B before A in the other.
  const Case cases[] = {
      {"one time line over two channels", {{"A", 0, 6001}, {"B", 1, 6002}, {"C", 0, 6003}}, {"C", "B", "A"}},
      {"channel 1 first and last", {{"A", 1, 6001}, {"B", 0, 6002}, {"C", 1, 6003}}, {"C", "B", "A"}},
      {"equal sequences: channel 0 first", {{"A", 0, 6001}, {"B", 1, 6001}}, {"A", "B"}},
      {"equal sequences, channel 1 pushed first", {{"A", 1, 6001}, {"B", 0, 6001}}, {"B", "A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerState state;
    // The handles of the case before are closed by now. Archive names start with the case name, so
    // each case has folders of its own.
    archives_.clear();
    for (const Push& push : c.pushes) {
      // PushArchive takes no sequence of its own; it stamps the entry with the state's current
      // one, which therefore has to be set before the push.
      state.archiveSequence = push.sequence;
      state.PushArchive(push.channel, Open(std::string(c.name) + "/" + push.name));
    }
    std::vector<std::string> stillOpen;
    for (const Push& push : c.pushes) stillOpen.push_back(std::string(c.name) + "/" + push.name);
    for (const char* expected : c.popped) {
      const std::string name = std::string(c.name) + "/" + expected;
      const Result popped = state.PopArchive();
      EXPECT_EQ(popped.severity, Result::SUCCESS) << popped.message;
      EXPECT_FALSE(IsOpen(name)) << "expected " << name << " to be closed";
      // After each pop the expected archive must be closed and the rest still open, which proves
      // that one call closes one archive.
      std::erase(stillOpen, name);
      for (const std::string& other : stillOpen) EXPECT_TRUE(IsOpen(other)) << other << " closed too early";
    }
    // One pop more than there were pushes has to give an error instead of reading an empty stack.
    const Result extra = state.PopArchive();
    EXPECT_EQ(extra.severity, Result::ERROR);
    EXPECT_EQ(extra.message, kUnbalanced);
  }
}

// An archive that could not be opened still takes a place on its stack, so that its end element
// has something to pop. That pop succeeds without closing anything, and A on the other channel
// must not be closed in its stead.
TEST_F(StateTest, PopArchivePassesOverAnArchiveThatDidNotOpen) {
  InstallerState state;
  state.archiveSequence = kFirst;
  state.PushArchive(1, Open("A"));
  state.archiveSequence = kFirst + 1;
  state.PushArchive(0, nullptr);

  const Result optional = state.PopArchive();
  EXPECT_EQ(optional.severity, Result::SUCCESS) << optional.message;
  EXPECT_TRUE(state.GetArchiveStack(0).empty());
  EXPECT_TRUE(IsOpen("A"));
  EXPECT_EQ(state.PopArchive().severity, Result::SUCCESS);
  EXPECT_FALSE(IsOpen("A"));
}

TEST_F(StateTest, AFailedCloseIsReportedAndStillPopsTheEntry) {
  InstallerState state;
  // A handle the library has let go already: closing it again fails.
  const VFileArchiveHandle stale = Open("A");
  // Asserted, because the rest of the test only makes sense if the handle is really stale by the
  // time it is pushed.
  ASSERT_TRUE(VFileCloseArchive(stale));
  state.PushArchive(0, stale);

  const Result popped = state.PopArchive();
  EXPECT_EQ(popped.severity, Result::ERROR);
  // The library no longer has a name for the handle, so "<unknown>" stands where the archive's
  // name would be, after the error number.
  EXPECT_EQ(popped.message, FormatString("<Error%dClosing<unknown>> <ContactTechSupport> (InstallerState::PopArchive)",
                                         static_cast<int>(VFILE_ERROR_INVALID_HANDLE)));
  // The entry goes even though its close failed. If it stayed, each later end element would meet
  // the same dead handle and the archives below would never be reached.
  EXPECT_TRUE(state.GetArchiveStack(0).empty());
  EXPECT_EQ(state.PopArchive().message, kUnbalanced);
}

TEST_F(StateTest, EndPhaseTakesDownThePhaseAndKeepsTheInstall) {
  InstallerState state;
  TargetRecord target;
  // The three archives alternate between the channels, so EndPhase has to empty both stacks and
  // not just the first.
  state.archiveSequence = kFirst + 1;
  state.PushArchive(0, Open("A"));
  state.archiveSequence = kFirst + 2;
  state.PushArchive(1, Open("B"));
  state.archiveSequence = kFirst + 3;
  state.PushArchive(0, Open("C"));
  // Its failure does not reach the caller, and the target goes all the same.
  state.SetRepackTarget(Target(&target, Result(Result::ERROR, "could not finish")));
  state.SetCurrentDisc({"Disc 2", "Data/disc2.vrk", "Duskhaven Disc 2"});
  state.sourceRoot = "/media/disc\\";
  state.base = "Data\\";
  state.targetRoot = "/games/Duskhaven\\";
  state.pass = 2;
  SetInstallValues(state);

  // The second round calls EndPhase on a state that is already taken down. It must change nothing:
  // the counts stay at 1, so the target is not released again.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round == 1 ? "first EndPhase" : "second EndPhase");
    state.EndPhase();
    EXPECT_FALSE(IsOpen("A"));
    EXPECT_FALSE(IsOpen("B"));
    EXPECT_FALSE(IsOpen("C"));
    EXPECT_TRUE(state.GetArchiveStack(0).empty());
    EXPECT_TRUE(state.GetArchiveStack(1).empty());
    EXPECT_EQ(state.GetRepackTarget(), nullptr);
    EXPECT_EQ(target.releases, 1);
    EXPECT_EQ(target.destroyed, 1);
    EXPECT_EQ(state.GetCurrentDisc().volumeTitle, "");
    EXPECT_EQ(state.GetCurrentDisc().checkFile, "");
    EXPECT_EQ(state.GetCurrentDisc().discName, "");
    EXPECT_EQ(state.sourceRoot, "");
    EXPECT_EQ(state.base, "");
    EXPECT_EQ(state.targetRoot, "");
    // Goes back to the first sequence, not to 0.
    EXPECT_EQ(state.archiveSequence, kFirst);
    EXPECT_EQ(state.pass, 0u);

    // From here on the values belong to the install and must survive the end of each phase,
    // including a nonfatal scope that is still open.
    EXPECT_EQ(state.installFolder, "/games/Duskhaven\\");
    EXPECT_EQ(state.uninstallFolder, "/games/Duskhaven\\Uninstall\\");
    EXPECT_FALSE(state.desktopShortcutsAllowed);
    EXPECT_EQ(state.bytesWritten, 5'000'000'000ull);
    EXPECT_EQ(state.extraUninstallLines, std::vector<std::string>{"folder Saves"});
    EXPECT_TRUE(state.InNonfatalScope());
  }
}

TEST_F(StateTest, ResetStartsTheInstallAfresh) {
  InstallerState state;
  TargetRecord target;
  // The archive, the target and the source root stand for the phase's part of the state: Reset has
  // to take that down as well as the install's values.
  state.PushArchive(1, Open("A"));
  state.SetRepackTarget(Target(&target));
  state.sourceRoot = "/media/disc\\";
  SetInstallValues(state);
  // Nested scopes count: one end leaves the outer one open.
  state.BeginNonfatal();
  // SetInstallValues opened the first scope, so the depth goes 1, 2, 1 here. Reset then has to
  // close what is left without a matching EndNonfatal.
  state.EndNonfatal();
  ASSERT_TRUE(state.InNonfatalScope());

  state.Reset();
  EXPECT_FALSE(IsOpen("A"));
  EXPECT_EQ(target.releases, 1);
  EXPECT_EQ(target.destroyed, 1);
  EXPECT_EQ(state.sourceRoot, "");
  EXPECT_EQ(state.installFolder, "");
  EXPECT_EQ(state.uninstallFolder, "");
  // Allowed is the state a fresh install starts in; the other values go back to empty or zero.
  EXPECT_TRUE(state.desktopShortcutsAllowed);
  EXPECT_EQ(state.bytesWritten, 0u);
  EXPECT_TRUE(state.extraUninstallLines.empty());
  EXPECT_FALSE(state.InNonfatalScope());
}

TEST_F(StateTest, TheStateClosesWhatIsStillOpenWhenItGoes) {
  // Declared outside the block so that its counts can be read after the state's destructor has
  // run.
  TargetRecord target;
  {
    InstallerState state;
    state.PushArchive(0, Open("A"));
    state.SetRepackTarget(Target(&target));
  }
  EXPECT_FALSE(IsOpen("A"));
  EXPECT_EQ(target.releases, 1);
  EXPECT_EQ(target.destroyed, 1);
}

TEST(StateRepackTarget, ReleaseReturnsTheTargetsResultAndDestroysIt) {
  InstallerState state;
  TargetRecord first;
  TargetRecord second;
  // With no target set there is nothing to finish, and that counts as success; callers need not
  // check first.
  EXPECT_EQ(state.ReleaseRepackTarget().severity, Result::SUCCESS);

  // The target's warning is not reported here: a target is asked for its result only when it is
  // released, and this call has no earlier one to release.
  EXPECT_EQ(state.SetRepackTarget(Target(&first, Result(Result::WARNING, "first released late"))).severity,
            Result::SUCCESS);
  ASSERT_NE(state.GetRepackTarget(), nullptr);
  // A second target never silently drops the first: the first is finished, and its
  // result reaches the caller.
  const Result replaced = state.SetRepackTarget(Target(&second, Result(Result::ERROR, "second failed")));
  // The caller gets the first target's warning, not the second's error, which stays with the
  // second target until that is released in turn.
  EXPECT_EQ(replaced.severity, Result::WARNING);
  EXPECT_EQ(replaced.message, "first released late");
  EXPECT_EQ(first.releases, 1);
  EXPECT_EQ(first.destroyed, 1);

  const Result released = state.ReleaseRepackTarget();
  EXPECT_EQ(released.severity, Result::ERROR);
  EXPECT_EQ(released.message, "second failed");
  EXPECT_EQ(second.releases, 1);
  EXPECT_EQ(second.destroyed, 1);
  EXPECT_EQ(state.GetRepackTarget(), nullptr);
  // The slot is empty after a release, so a further one succeeds and does not reach the second
  // target again.
  EXPECT_EQ(state.ReleaseRepackTarget().severity, Result::SUCCESS);
  EXPECT_EQ(second.releases, 1);
}

}  // namespace
