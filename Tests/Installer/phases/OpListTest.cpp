// The six phases over scripted operations: which operations run, what the user is shown,
// what the install log records, how a cancel and a nonfatal scope change a result, and
// how the weights share out the progress bar.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Support/InstallLogLines.h"
#include "Support/LocalizedStringsScope.h"
#include "Support/ResultListExpectations.h"
#include "Support/TempDir.h"
#include "app/FrontEnd.h"
#include "app/ScriptedFrontEnd.h"
#include "phases/InstallLog.h"
#include "phases/InstallerEngine.h"
#include "phases/InstallerState.h"
#include "phases/ProgressTracker.h"
#include "System/Process/MainThreadQueue.h"

namespace {

using Kind = ScriptedFrontEnd::Kind;
using Phase = bool (OpList::*)(std::vector<Result>&);

// Stands for an estimate that could not be worked out; one of these in a plain sum would make
// every share NaN.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// An operation that answers every slot as scripted, notes each call in a shared journal
// as "name:Slot" and may act while it runs (ask for a cancel, open a nonfatal scope).
class ScriptedOp : public Op {
 public:
  // The journal is shared and not owned. Ops of one engine write to the same one, which gives the
  // order of calls across them.
  ScriptedOp(std::string name, std::vector<std::string>* journal) : name_(std::move(name)), journal_(journal) {}

  Result Validate() override { return Run("Validate"); }
  // Sets the weight and the bytes before it answers, as the phase reads them afterwards. The
  // weight starts as the raw estimate, and a completed phase replaces it with a share of the
  // total.
  Result CalculateSizeAndDuration() override {
    weight = estimate;
    diskBytes = bytes;
    return Run("CalculateSizeAndDuration");
  }
  Result ConflictCheck() override { return Run("ConflictCheck"); }
  Result Preflight() override { return Run("Preflight"); }
  Result Execute() override { return Run("Execute"); }
  Result Postflight() override { return Run("Postflight"); }

  // Kept apart from the weight, which the size phase overwrites, so the op can be sized again from
  // the same estimate.
  float estimate = 0.0f;
  u32 bytes = 0;
  Result answer;
  std::function<void()> action;  // runs inside every slot, before it answers
  std::vector<float> reports;    // fractions of its own slice it reports, in order

 private:
  // The call is noted first, so an op counts as run whatever its action does. The action comes
  // before the answer, so a cancel or a scope it opens already applies when the phase handles this
  // op's own result.
  Result Run(const char* slot) {
    journal_->push_back(name_ + ":" + slot);
    if (action) action();
    for (float fraction : reports) gProgressTracker.SetProgress(fraction);
    return answer;
  }

  std::string name_;
  std::vector<std::string>* journal_;
};

class OpListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Delivers what an earlier test left in the queue before this test's front end is in place, so
    // it cannot be recorded here.
    MainThreadQueue::Drain();
    SetFrontEnd(&frontEnd_);
    gProgressTracker.Reset();
    gInstallerState.Reset();
    gInstallLog.Clear();
  }
  void TearDown() override {
    // Drained while the front end is still set, and only then detached: the front end is a member
    // and is destroyed soon after.
    MainThreadQueue::Drain();
    SetFrontEnd(nullptr);
    gProgressTracker.Reset();
    gInstallerState.Reset();
    gInstallLog.Clear();
  }

  // The engine owns the op. The returned pointer is for scripting it and is valid until the engine
  // drops its operations.
  ScriptedOp* Add(const std::string& name) {
    auto op = std::make_unique<ScriptedOp>(name, &journal_);
    ScriptedOp* kept = op.get();
    engine_.Append(std::move(op));
    return kept;
  }

  // The lines the phase wrote to the install log, as the player reads them in the page.
  std::vector<std::string> LoggedLines() { return TakeInstallLogLines(dir_ / "log.html"); }

  // The bar values that reached the window, in order.
  std::vector<float> PostedBarValues() {
    // Progress reaches the front end through the main thread queue, so without this the last
    // values could still be waiting.
    MainThreadQueue::Drain();
    std::vector<float> values;
    for (const ScriptedFrontEnd::Call& call : frontEnd_.Calls()) {
      // The scripted front end keeps arguments as text, so the value is parsed back; the tests
      // compare it with a tolerance.
      if (call.kind == Kind::kProgressUpdateBar) values.push_back(std::strtof(call.arguments.at(0)->c_str(), nullptr));
    }
    return values;
  }

  // Requests still queued for the main thread are delivered first, so none is left over.
  void ForgetCalls() {
    MainThreadQueue::Drain();
    frontEnd_.ClearCalls();
  }

  int StopButtonDisabled() {
    MainThreadQueue::Drain();
    int count = 0;
    for (const ScriptedFrontEnd::Call& call : frontEnd_.Calls()) count += call.kind == Kind::kProgressDisableStop;
    return count;
  }

  // The labels of the log and the cancel text, so that lines read as the player sees them.
  LocalizedStringsScope strings_{{"Warning", "Warning"}, {"Error", "Error"}, {"InstallCanceled", "Install canceled."}};
  ScriptedFrontEnd frontEnd_;
  TempDir dir_;
  InstallerEngine engine_;
  std::vector<std::string> journal_;
};

// Each case runs Execute over a few ops and checks five outcomes together: which ops ran, what is
// listed for the user, what is logged, whether the phase completed, and whether the stop button
// was disabled.
TEST_F(OpListTest, ResultsAreListedLoggedSoftenedOrCanceled) {
  enum Action { kNone, kCancel, kBeginNonfatal, kEndNonfatal };
  struct Script {
    Result answer;
    // The default lets a row write a plain op as just its answer.
    Action action = kNone;
  };
  struct Case {
    const char* name;
    std::vector<Script> ops;
    std::vector<std::string> ran;
    std::vector<Result> listed;
    std::vector<std::string> logged;
    bool completed;
  };
  const Result ok;
  const Result broken(Result::ERROR, "Broken.");
  const Result canceled(Result::CANCEL, "Install canceled.");
  // A softened error is logged without the "Error: " label and is not listed. A fatal result keeps
  // both label and listing inside a nonfatal scope, and a cancel outranks the scope and the op's
  // own answer.
  const Case cases[] = {
      {"an error stops the phase after its op",
       {{ok}, {broken}, {ok}},
       {"1", "2"},
       {broken},
       {"Error: Broken."},
       false},
      {"an error inside nonfatal is logged as a message and the phase goes on",
       {{ok, kBeginNonfatal}, {broken}, {ok}},
       {"1", "2", "3"},
       {},
       {"Broken."},
       true},
      {"an error that no scope may soften stops the phase inside nonfatal too",
       {{ok, kBeginNonfatal}, {Result::Fatal("Corrupt.")}, {ok}},
       {"1", "2"},
       {Result::Fatal("Corrupt.")},
       {"Error: Corrupt."},
       false},
      {"an error after the nonfatal scope stops again",
       {{ok, kBeginNonfatal}, {ok, kEndNonfatal}, {broken}, {ok}},
       {"1", "2", "3"},
       {broken},
       {"Error: Broken."},
       false},
      {"warnings from every op are listed",
       {{Result(Result::WARNING, "First.")}, {Result(Result::WARNING, "Second.")}, {Result(Result::WARNING, "Third.")}},
       {"1", "2", "3"},
       {Result(Result::WARNING, "First."), Result(Result::WARNING, "Second."), Result(Result::WARNING, "Third.")},
       {"Warning: First.", "Warning: Second.", "Warning: Third."},
       true},
      {"messages and successes are only logged",
       {{Result(Result::MESSAGE, "Noted.")}, {Result(Result::SUCCESS, "Done.")}},
       {"1", "2"},
       {},
       {"Noted.", "Done."},
       true},
      {"a cancel turns the running op's success into the cancel",
       {{ok}, {ok, kCancel}, {ok}},
       {"1", "2"},
       {canceled},
       {"Install canceled."},
       false},
      {"a cancel wins inside nonfatal",
       {{ok, kBeginNonfatal}, {broken, kCancel}, {ok}},
       {"1", "2"},
       {canceled},
       {"Install canceled."},
       false},
      {"an op's own cancel keeps its text and is never softened",
       {{ok, kBeginNonfatal}, {Result(Result::CANCEL, "Disc request canceled.")}, {ok}},
       {"1", "2"},
       {Result(Result::CANCEL, "Disc request canceled.")},
       {"Disc request canceled."},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has an engine of its own, because a cancel would otherwise carry over into the
    // next.
    InstallerEngine engine;
    std::vector<std::string> ran;
    for (size_t i = 0; i < c.ops.size(); ++i) {
      auto op = std::make_unique<ScriptedOp>(std::to_string(i + 1), &ran);
      op->answer = c.ops[i].answer;
      switch (c.ops[i].action) {
        case kNone:
          break;
        case kCancel:
          // Cancels from within the running op, so the request is already there when the phase
          // looks at the op's success or error.
          op->action = [&engine] { engine.Cancel(); };
          break;
        case kBeginNonfatal:
          op->action = [] { gInstallerState.BeginNonfatal(); };
          break;
        case kEndNonfatal:
          op->action = [] { gInstallerState.EndNonfatal(); };
          break;
      }
      engine.Append(std::move(op));
    }
    // Only a call to Cancel disables the stop button. An op that answers with a cancel of its own,
    // as in the last case, stops the phase but leaves the button alone.
    bool cancels = false;
    for (const Script& script : c.ops) cancels = cancels || script.action == kCancel;

    std::vector<Result> results;
    EXPECT_EQ(engine.Execute(results), c.completed);
    std::vector<std::string> ranNames;
    // Cuts "2:Execute" down to "2", as the slot is the same in every entry.
    for (const std::string& entry : ran) ranNames.push_back(entry.substr(0, entry.find(':')));
    EXPECT_EQ(ranNames, c.ran);
    ExpectResults(results, c.listed);
    // Taking the lines also empties the log, which is why each case can expect no more than its
    // own.
    EXPECT_EQ(LoggedLines(), c.logged);
    EXPECT_EQ(StopButtonDisabled(), cancels ? 1 : 0);
    ForgetCalls();
    // The end of a phase keeps an open nonfatal scope, so a case that leaves one open would soften
    // the errors of the next.
    gInstallerState.Reset();
  }
}

TEST_F(OpListTest, AStoppedPhaseStillEndsThePhaseState) {
  ScriptedOp* opens = Add("opens");
  opens->action = [] {
    gInstallerState.sourceRoot = "/media/disc\\";
    // Raised before the push as a real operation would do it, so that the test can see it go back
    // to its first value.
    gInstallerState.archiveSequence += 1;
    // A null archive is enough here: it occupies the stack, and no real file has to be opened.
    gInstallerState.PushArchive(0, nullptr);
    gInstallerState.pass = 1;
  };
  Add("fails")->answer = Result(Result::ERROR, "Broken.");

  std::vector<Result> results;
  EXPECT_FALSE(engine_.Execute(results));
  EXPECT_EQ(gInstallerState.sourceRoot, "");
  EXPECT_TRUE(gInstallerState.GetArchiveStack(0).empty());
  EXPECT_EQ(gInstallerState.archiveSequence, InstallerState::kFirstArchiveSequence);
  EXPECT_EQ(gInstallerState.pass, 0u);
}

// In the first three phases each op reports against the whole bar, so one op's 1.0 fills it and
// the second op's equal value is not posted again. In the last three, each op covers its own half.
TEST_F(OpListTest, EachPhaseCallsItsSlotAndOnlyTheLastThreeShareTheBar) {
  struct Case {
    const char* slot;
    Phase phase;
    // The tracker posts a thousandth ahead: the first op's end is 0.5 + 0.001 = 0.501, and the
    // second's would be 1.001 but is capped at 1.
    std::vector<float> posted;  // two ops of weight one half, each reporting itself done
  };
  const Case cases[] = {
      {"Validate", &OpList::Validate, {1.0f}},
      {"CalculateSizeAndDuration", &OpList::CalculateSizeAndDuration, {1.0f}},
      {"ConflictCheck", &OpList::ConflictCheck, {1.0f}},
      {"Preflight", &OpList::Preflight, {0.501f, 1.0f}},
      {"Execute", &OpList::Execute, {0.501f, 1.0f}},
      {"Postflight", &OpList::Postflight, {0.501f, 1.0f}},
  };
  ScriptedOp* first = Add("a");
  ScriptedOp* second = Add("b");
  for (ScriptedOp* op : {first, second}) {
    // Both are set because the size phase derives the weight from the estimate, while the others
    // read the weight as it is. The estimates add up to 1, so the shares come out at one half
    // again.
    op->estimate = 0.5f;
    op->weight = 0.5f;
    op->reports = {1.0f};
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    journal_.clear();
    ForgetCalls();
    // Without a reset the 1.0 of the phase before would still be the last value, and an equal one
    // would not be posted.
    gProgressTracker.Reset();
    std::vector<Result> results;
    EXPECT_TRUE((engine_.*c.phase)(results));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(journal_, (std::vector<std::string>{std::string("a:") + c.slot, std::string("b:") + c.slot}));
    const std::vector<float> posted = PostedBarValues();
    ASSERT_EQ(posted.size(), c.posted.size());
    for (size_t i = 0; i < posted.size(); ++i) EXPECT_NEAR(posted[i], c.posted[i], 1e-5) << "post " << i;
  }
}

// With no ops there is no weight to divide by and no range to open; each phase must still complete
// without a result, a log line or a bar update.
TEST_F(OpListTest, AnEmptyListRunsEveryPhase) {
  const Phase phases[] = {&OpList::Validate,      &OpList::CalculateSizeAndDuration,
                          &OpList::ConflictCheck, &OpList::Preflight,
                          &OpList::Execute,       &OpList::Postflight};
  std::vector<Result> results;
  for (Phase phase : phases) EXPECT_TRUE((engine_.*phase)(results));
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(engine_.GetTotalDiskSpace(), 0u);
  EXPECT_TRUE(gInstallLog.IsEmpty());
  EXPECT_TRUE(PostedBarValues().empty());
}

// Each weight is divided by the sum: 1, 1, 2 add up to 4 and give 0.25, 0.25, 0.5. NaN and -2
// count as 0, so the 4 beside them takes everything. If the sum is 0, each of the three ops gets a
// third.
TEST_F(OpListTest, WeightsBecomeSharesOfOne) {
  constexpr float kThird = 1.0f / 3.0f;
  struct Case {
    const char* name;
    std::vector<float> estimates;
    std::vector<float> weights;
  };
  const Case cases[] = {
      {"in proportion", {1.0f, 1.0f, 2.0f}, {0.25f, 0.25f, 0.5f}},
      {"a zero estimate keeps a zero share", {0.0f, 3.0f, 1.0f}, {0.0f, 0.75f, 0.25f}},
      {"all zero: equal shares", {0.0f, 0.0f, 0.0f}, {kThird, kThird, kThird}},
      {"a negative or unknown estimate counts as nothing", {kNaN, -2.0f, 4.0f}, {0.0f, 0.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerEngine engine;
    std::vector<ScriptedOp*> ops;
    for (float estimate : c.estimates) {
      auto op = std::make_unique<ScriptedOp>("op", &journal_);
      op->estimate = estimate;
      // Noted before the op is moved into the engine; the op itself stays where it is, so the
      // pointer remains good for reading its weight.
      ops.push_back(op.get());
      engine.Append(std::move(op));
    }
    std::vector<Result> results;
    ASSERT_TRUE(engine.CalculateSizeAndDuration(results));
    for (size_t i = 0; i < ops.size(); ++i) EXPECT_NEAR(ops[i]->weight, c.weights[i], 1e-6) << "op " << i;
  }
}

TEST_F(OpListTest, ExecuteGivesEachOpItsSliceOfTheExecuteRange) {
  struct Case {
    const char* name;
    std::vector<float> estimates;
    // Start and end as fractions of Execute's own range. Each slice starts where the one before
    // ended, and the last ends at 1.
    std::vector<std::pair<float, float>> slices;  // of the execute range
  };
  const Case cases[] = {
      {"weights 1, 1, 2", {1.0f, 1.0f, 2.0f}, {{0.0f, 0.25f}, {0.25f, 0.5f}, {0.5f, 1.0f}}},
      {"weights summing to 0", {0.0f, 0.0f, 0.0f}, {{0.0f, 1.0f / 3}, {1.0f / 3, 2.0f / 3}, {2.0f / 3, 1.0f}}},
  };
  // The segment that the install road gives Execute.
  constexpr float kExecuteStart = 0.01f;
  constexpr float kExecuteSize = 0.97f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerEngine engine;
    for (float estimate : c.estimates) {
      auto op = std::make_unique<ScriptedOp>("op", &journal_);
      op->estimate = estimate;
      // Two reports per op show that a fraction is scaled to the op's slice and not merely added
      // up at its end.
      op->reports = {0.5f, 1.0f};
      engine.Append(std::move(op));
    }
    std::vector<Result> results;
    // Comes first because Execute shares out the bar by the weights that this phase computes.
    ASSERT_TRUE(engine.CalculateSizeAndDuration(results));
    // The ops report progress in the size phase too. Those posts have to be forgotten and the
    // tracker's last value reset, or they would mix with those of Execute.
    ForgetCalls();
    gProgressTracker.Reset();
    {
      // The ops' ranges nest inside this one, so their slices shrink to 0.97 of the bar and start
      // at 0.01.
      ProgressRange execute(kExecuteStart, kExecuteSize);
      ASSERT_TRUE(engine.Execute(results));
    }

    // Every op's half and end, on the bar, a thousandth ahead as the tracker posts them;
    // the first op's start is posted when its range opens.
    std::vector<float> expected = {kExecuteStart + 0.001f};
    // For weights 1, 1, 2 the third slice runs from 0.5 to 1: its half is 0.01 + 0.97 * 0.75 +
    // 0.001 = 0.7385 and its end 0.981. A later op's start equals the end before it and is not
    // posted a second time.
    for (const auto& [from, to] : c.slices) {
      expected.push_back(kExecuteStart + kExecuteSize * (from + to) / 2 + 0.001f);
      expected.push_back(kExecuteStart + kExecuteSize * to + 0.001f);
    }
    const std::vector<float> posted = PostedBarValues();
    ASSERT_EQ(posted.size(), expected.size()) << ::testing::PrintToString(posted);
    for (size_t i = 0; i < posted.size(); ++i) {
      EXPECT_NEAR(posted[i], expected[i], 1e-5) << "post " << i;
      // NaN fails both comparisons, so a division by a zero sum of weights would be noticed here
      // as well.
      EXPECT_GE(posted[i], 0.0f);
      EXPECT_LE(posted[i], 1.0f);
    }
  }
}

// Three times 4,294,967,295 is 12,884,901,885, which needs a 64-bit total although each op holds
// its bytes in 32 bits.
TEST_F(OpListTest, DiskBytesAddUpPastFourGigabytes) {
  for (int i = 0; i < 3; ++i) Add("big")->bytes = 0xFFFFFFFFu;
  std::vector<Result> results;
  ASSERT_TRUE(engine_.CalculateSizeAndDuration(results));
  EXPECT_EQ(engine_.GetTotalDiskSpace(), 3 * u64{0xFFFFFFFFu});

  // The total belongs to the list of ops and has to go with them, or an emptied engine would still
  // ask for the space.
  engine_.DeleteAll();
  EXPECT_EQ(engine_.Count(), 0u);
  EXPECT_EQ(engine_.GetTotalDiskSpace(), 0u);
}

// The total and the shares are set only once every op has answered. The first op has already
// reported 100 bytes and a weight of 2, but after the error the total stays 0 and the weight stays
// 2 instead of becoming a share.
TEST_F(OpListTest, AStoppedSizePhaseLeavesTheTotalAndTheWeightsAlone) {
  ScriptedOp* sized = Add("sized");
  sized->estimate = 2.0f;
  sized->bytes = 100;
  Add("fails")->answer = Result(Result::ERROR, "Broken.");
  std::vector<Result> results;
  EXPECT_FALSE(engine_.CalculateSizeAndDuration(results));
  EXPECT_EQ(engine_.GetTotalDiskSpace(), 0u);
  EXPECT_EQ(sized->weight, 2.0f);
}

// The stop button is pressed on the main thread while an operation runs on the engine
// thread; the operation's result is turned into the cancel.
TEST_F(OpListTest, ACancelFromTheMainThreadReachesTheEngineThread) {
  // Atomic because the engine thread writes it while the main thread polls it. The plain bools are
  // written on the engine thread and read only after the join.
  std::atomic<bool> started{false};
  bool sawCancel = false;
  ScriptedOp* waits = Add("waits");
  waits->action = [&] {
    started = true;
    // Bounds the wait: if the cancel never arrives, the op gives up after ten seconds and
    // sawCancel fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!engine_.IsCanceled() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sawCancel = engine_.IsCanceled();
  };
  Add("never");

  std::vector<Result> results;
  // Starts as true, so the false expected below can only come from Execute.
  bool completed = true;
  // Set by the test before the thread starts and cleared after the join, so it does not change
  // while the engine thread runs.
  engine_.installing = true;
  std::thread engineThread([&] { completed = engine_.Execute(results); });
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(engine_.IsInstalling());
  // The wait above makes sure that the op is already running, so the cancel hits its result and
  // not the start of the phase.
  engine_.Cancel();
  // The join has to come before the results and the journal are read, as the engine thread writes
  // both without a lock.
  engineThread.join();
  engine_.installing = false;

  EXPECT_TRUE(sawCancel);
  EXPECT_FALSE(completed);
  ExpectResults(results, {Result(Result::CANCEL, "Install canceled.")});
  // The second op must not start: the phase ends with the op during which the cancel came.
  EXPECT_EQ(journal_, std::vector<std::string>{"waits:Execute"});
  EXPECT_EQ(StopButtonDisabled(), 1);
}

}  // namespace
