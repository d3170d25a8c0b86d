// The script's own words: flunk, warn and log as the user and the install log see them
// when the script is validated, progress as the status line sees it during Execute, what
// none of them does in the other phases, their attributes, and script texts that look
// like formats.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScriptOpsTesting.h"
#include "Support/EngineThreadPhase.h"
#include "Support/InstallLogLines.h"
#include "Support/LocalizedStringsScope.h"
#include "Support/ResultListExpectations.h"
#include "Support/TempDir.h"
#include "app/FrontEnd.h"
#include "app/ScriptedFrontEnd.h"
#include "base/GlobalSymbols.h"
#include "ops/MessageOps.h"
#include "phases/InstallLog.h"
#include "phases/InstallerState.h"
#include "phases/OpList.h"
#include "phases/ProgressTracker.h"
#include "System/Process/MainThreadQueue.h"

namespace {

using Kind = ScriptedFrontEnd::Kind;
using Phase = OpListPhase;
using ScriptOpsTesting::Attributes;
using ScriptOpsTesting::Factory;
using ScriptOpsTesting::Make;

// One script element before it is made. The attributes are a flat list that alternates name and
// value, so {"message", "Hi"} is a single attribute, and Load hands both fields to Make.
struct Element {
  Factory create;
  Attributes attributes;
};

// These four helpers pass a message even when it is empty. An element with no message attribute
// has to be spelled out, as in Element{&ProgressOp::Create, {}}.
Element Flunk(const char* message) { return {&FlunkOp::Create, {"message", message}}; }
Element Warn(const char* message) { return {&WarnOp::Create, {"message", message}}; }
Element Log(const char* message) { return {&LogOp::Create, {"message", message}}; }
Element Progress(const char* message) { return {&ProgressOp::Create, {"message", message}}; }

class MessageOpsTest : public ::testing::Test {
 protected:
  // The ops work through process-wide globals, so each test starts from cleared ones. The queue is
  // drained before the front end is installed, so that a call left over from earlier is not
  // recorded in frontEnd_.
  void SetUp() override {
    MainThreadQueue::Drain();
    SetFrontEnd(&frontEnd_);
    gScriptSymbols.Clear();
    gScriptSymbols.AddSymbol("Product", "Duskhaven");
    gProgressTracker.Reset();
    gInstallerState.Reset();
    gInstallLog.Clear();
  }
  // Pending calls are drained while frontEnd_ is still installed, and the pointer is then reset
  // because the member is destroyed after this method and would leave it dangling.
  void TearDown() override {
    MainThreadQueue::Drain();
    SetFrontEnd(nullptr);
    gScriptSymbols.Clear();
    gProgressTracker.Reset();
    gInstallerState.Reset();
    gInstallLog.Clear();
  }

  // Makes the elements in script order and passes their ownership to ops. Both the op and its
  // parse result are checked, because an op is still made when an attribute is refused. A failed
  // ASSERT leaves only this helper, so the calling test goes on with a shorter list.
  void Load(OpList& ops, const std::vector<Element>& script) {
    for (const Element& element : script) {
      Result parsed;
      std::unique_ptr<Op> op = Make(element.create, element.attributes, &parsed);
      ASSERT_NE(op, nullptr);
      ASSERT_EQ(parsed.severity, Result::SUCCESS) << parsed.message;
      ops.Append(std::move(op));
    }
  }

  // Reading has to empty the log as well: the validation test calls this once per case, clears
  // nothing in between, and compares the result with that case's lines alone.
  std::vector<std::string> LoggedLines() { return TakeInstallLogLines(dir_ / "log.html"); }

  // The status lines that reached the progress window, in order.
  std::vector<std::string> StatusLines() {
    // Calls made from the engine thread wait in the queue until the main thread runs them, so they
    // must be drained before the recording is read. The recording is not cleared here: a second
    // call returns the earlier lines again unless ClearCalls comes between.
    MainThreadQueue::Drain();
    std::vector<std::string> lines;
    for (const ScriptedFrontEnd::Call& call : frontEnd_.Calls()) {
      if (call.kind != Kind::kProgressSetMessage) continue;
      EXPECT_TRUE(call.onMainThread);
      // A null text becomes "(null)", which keeps it distinct from an empty status line.
      lines.push_back(call.arguments.at(0).value_or("(null)"));
    }
    return lines;
  }

  // The labels of the install log, so that lines read as the player sees them.
  LocalizedStringsScope strings_{{"Warning", "Warning"}, {"Error", "Error"}};
  ScriptedFrontEnd frontEnd_;
  TempDir dir_;
};

TEST_F(MessageOpsTest, ValidationListsAndLogsTheScriptsWords) {
  // What one script must leave behind: the results listed for the user, the lines in the install
  // log, and the return value of OpList::Validate, which is false when an error stopped the walk.
  struct Case {
    const char* name;
    std::vector<Element> script;
    std::vector<Result> listed;
    std::vector<std::string> logged;
    bool completed;
  };
  const Case cases[] = {
      {"flunk refuses the install and stops the validation",
       {Flunk("This disc is for {Product} only."), Warn("Never reached.")},
       {Result(Result::ERROR, "This disc is for Duskhaven only.")},
       {"Error: This disc is for Duskhaven only."},
       false},
      {"warn is listed for the user to confirm",
       {Warn("Close {Product} first.")},
       {Result(Result::WARNING, "Close Duskhaven first.")},
       {"Warning: Close Duskhaven first."},
       true},
      {"two warnings are listed in script order",
       {Warn("First."), Log("Between."), Warn("Second.")},
       {Result(Result::WARNING, "First."), Result(Result::WARNING, "Second.")},
       {"Warning: First.", "Between.", "Warning: Second."},
       true},
      {"log only writes its line",
       {Log("Patch 1.2 for {Product}.")},
       {},
       {"Patch 1.2 for Duskhaven."},
       true},
      // A symbol the script never defined stays a visible placeholder.
      {"an undefined symbol stays as written",
       {Warn("Needs {Missing}.")},
       {Result(Result::WARNING, "Needs {Missing}.")},
       {"Warning: Needs {Missing}."},
       true},
      {"progress says nothing when validated", {Progress("Copying {Product}")}, {}, {}, true},
  };
  // The first case shows the stop: the flunk adds one ERROR, the warn after it adds neither a
  // result nor a line, and Validate returns false. A warning lets the walk go on, so the third
  // case gets both of its warnings with the log line between them.
  for (const Case& c : cases) {
    OpList ops;
    Load(ops, c.script);
    std::vector<Result> results;
    EXPECT_EQ(ops.Validate(results), c.completed) << c.name;
    ExpectResults(results, c.listed, c.name);
    if (c.logged.empty()) {
      EXPECT_TRUE(gInstallLog.IsEmpty()) << c.name;
    } else {
      EXPECT_EQ(LoggedLines(), c.logged) << c.name;
    }
    EXPECT_TRUE(StatusLines().empty()) << c.name;
  }
}

// Without a message the text is empty and even a flunk lets the validation pass. ProgressOp is
// left out because a missing message does have an effect there: it empties the status line in
// Execute.
TEST_F(MessageOpsTest, MessageOpsWithoutAMessageRefuseAndWarnNothing) {
  OpList ops;
  for (Factory create : {&FlunkOp::Create, &WarnOp::Create, &LogOp::Create}) {
    Result parsed;
    std::unique_ptr<Op> op = Make(create, {}, &parsed);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(parsed.severity, Result::SUCCESS);
    ops.Append(std::move(op));
  }
  std::vector<Result> results;
  EXPECT_TRUE(ops.Validate(results));
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(gInstallLog.IsEmpty());
}

// A flunk must refuse only before the install, never halfway through it, and none of the
// three may repeat its warning or line in a later phase.
TEST_F(MessageOpsTest, MessageOpsAreSilentAfterValidation) {
  // Validate is not run on this list, since the flunk would stop it and all three ops would write
  // to the log. Anything found below therefore comes from the later phases.
  OpList ops;
  Load(ops, {Flunk("Refused."), Warn("Careful."), Log("Noted.")});
  const Phase mainThreadPhases[] = {&OpList::CalculateSizeAndDuration, &OpList::ConflictCheck};
  for (Phase phase : mainThreadPhases) {
    std::vector<Result> results;
    EXPECT_TRUE((ops.*phase)(results));
    EXPECT_TRUE(results.empty());
  }
  // These three phases run on the engine thread, unlike the two above, which are called directly
  // on the test's thread.
  const Phase enginePhases[] = {&OpList::Preflight, &OpList::Execute, &OpList::Postflight};
  for (Phase phase : enginePhases) {
    std::vector<Result> results;
    EXPECT_TRUE(RunOnEngineThread(ops, phase, results));
    EXPECT_TRUE(results.empty());
  }
  EXPECT_TRUE(gInstallLog.IsEmpty());
  EXPECT_TRUE(StatusLines().empty());
  EXPECT_EQ(ops.GetTotalDiskSpace(), 0u);
}

TEST_F(MessageOpsTest, ProgressSetsTheStatusLineWhenExecuteReachesIt) {
  OpList ops;
  Load(ops, {Progress("Copying {Product}"), Progress(""), Element{&ProgressOp::Create, {}}, Progress("Done")});
  std::vector<Result> results;
  ASSERT_TRUE(ops.CalculateSizeAndDuration(results));
  // Postflight is run ahead of Execute here so that both quiet phases are over before the first
  // status line is due. StatusLines accumulates, so this check would be impossible after Execute.
  const Phase quietPhases[] = {&OpList::Preflight, &OpList::Postflight};
  for (Phase phase : quietPhases) EXPECT_TRUE(RunOnEngineThread(ops, phase, results));
  EXPECT_TRUE(StatusLines().empty());

  EXPECT_TRUE(RunOnEngineThread(ops, &OpList::Execute, results));
  EXPECT_TRUE(results.empty());
  // An empty message, or none, empties the line rather than leaving the last text up.
  EXPECT_EQ(StatusLines(), (std::vector<std::string>{"Copying Duskhaven", "", "", "Done"}));
  EXPECT_TRUE(gInstallLog.IsEmpty());
}

// A refused attribute makes the parse result an ERROR, but parsing goes on. With a=1, message=Hi,
// b=2 the error first names "a", "Hi" is stored, and "b" then replaces the error, so the last
// unknown name is the one reported.
TEST_F(MessageOpsTest, AttributesOtherThanMessageAreRefusedAndTheOpIsStillMade) {
  const Factory factories[] = {&FlunkOp::Create, &WarnOp::Create, &LogOp::Create, &ProgressOp::Create};
  struct Case {
    const char* name;
    Attributes attributes;
    int severity;
    std::string error;
    std::string applied;  // the text the op holds afterwards
  };
  const auto unrecognized = [](const char* name) {
    return std::string("Unrecognized attribute \"") + name + "\". (AttributeParser::Parse)";
  };
  const Case cases[] = {
      {"an unknown name before message", {"colour", "red", "message", "Hi"}, Result::ERROR, unrecognized("colour"), "Hi"},
      {"names are case-sensitive", {"Message", "Hi"}, Result::ERROR, unrecognized("Message"), ""},
      {"the last unknown name is named", {"a", "1", "message", "Hi", "b", "2"}, Result::ERROR, unrecognized("b"), "Hi"},
      {"no attributes at all", {}, Result::SUCCESS, "", ""},
  };
  for (Factory create : factories) {
    for (const Case& c : cases) {
      Result parsed;
      std::unique_ptr<Op> op = Make(create, c.attributes, &parsed);
      ASSERT_NE(op, nullptr) << c.name;
      EXPECT_EQ(parsed.severity, c.severity) << c.name;
      EXPECT_EQ(parsed.message, c.error) << c.name;
      // An op derived from MessageOp gives its text back as the message of Validate. Any other op
      // has to be run through Execute and its text read from the status line.
      if (auto* message = dynamic_cast<MessageOp*>(op.get())) {
        EXPECT_EQ(message->Validate().message, c.applied) << c.name;
      } else {
        OpList ops;
        ops.Append(std::move(op));
        std::vector<Result> results;
        ASSERT_TRUE(ops.CalculateSizeAndDuration(results));
        EXPECT_TRUE(RunOnEngineThread(ops, &OpList::Execute, results));
        EXPECT_EQ(StatusLines(), std::vector<std::string>{c.applied}) << c.name;
        // Without this the next case would find this case's status line in front of its own.
        frontEnd_.ClearCalls();
      }
    }
  }
}

// The script's text is expanded once through the script symbols, not through the message
// table, and is never a format: "%s" and "%n" stay as written, in the value too, and a
// placeholder inside a value is not expanded again.
TEST_F(MessageOpsTest, ScriptTextsAreExpandedOnceAndNeverFormatted) {
  // The value holds format specifiers and a placeholder for a defined symbol. "%s%n{Symbol}" must
  // become "%s%n%d%n {Product}": a second expansion would show Duskhaven at the end, and a lookup
  // in the message table would show that table's text for Symbol.
  gScriptSymbols.SetSymbol("Symbol", "%d%n {Product}");
  LocalizedStringsScope strings{{"Warning", "Warning"}, {"Error", "Error"}, {"Symbol", "from the message table"}};
  const char* const text = "%s%n{Symbol}";
  const std::string expanded = "%s%n%d%n {Product}";

  OpList validated;
  // The flunk comes last because it ends the validation, and the ops before it must have run. The
  // log op adds a line but no result, hence two results and three lines.
  Load(validated, {Log(text), Warn(text), Flunk(text)});
  std::vector<Result> results;
  EXPECT_FALSE(validated.Validate(results));
  ExpectResults(results, {Result(Result::WARNING, expanded), Result(Result::ERROR, expanded)}, "validated");
  EXPECT_EQ(LoggedLines(), (std::vector<std::string>{expanded, "Warning: " + expanded, "Error: " + expanded}));

  OpList executed;
  Load(executed, {Progress(text)});
  ASSERT_TRUE(executed.CalculateSizeAndDuration(results));
  EXPECT_TRUE(RunOnEngineThread(executed, &OpList::Execute, results));
  EXPECT_EQ(StatusLines(), std::vector<std::string>{expanded});
}

}  // namespace
