// The scope elements install, base, source, target and nonfatal: which phases see the
// values they set, how inner scopes and the end of a phase clear them, the location
// keywords and their roots, their attributes, and the nonfatal depth.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Support/InstallLogLines.h"
#include "Support/LocalizedStringsScope.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempDir.h"
#include "ScriptOpsTesting.h"
#include "app/ProductSymbolTable.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "ops/FolderScopes.h"
#include "ops/InstallScope.h"
#include "ops/NonfatalScope.h"
#include "phases/InstallLog.h"
#include "phases/InstallerState.h"
#include "phases/OpList.h"
#include "phases/ProgressTracker.h"
#include "plan/ConflictManager.h"
#include "System/Process/MainThreadQueue.h"

namespace {

using ScriptOpsTesting::Attributes;
using ScriptOpsTesting::Factory;
using ScriptOpsTesting::Make;
using Phase = bool (OpList::*)(std::vector<Result>&);

// Both folders end in a backslash and differ from each other, so a test can tell from the text of
// a root which keyword chose it. Most tests only compare them as strings.
constexpr const char* kInstallFolder = "\\games\\Duskhaven\\";
constexpr const char* kUninstallFolder = "\\games\\Duskhaven Uninstall\\";

struct NamedPhase {
  const char* name;
  Phase phase;
};
// The test of the phases picks its rows by index, from kPhases[0] for Validate to kPhases[5] for
// Postflight, so a change of order here has to be carried over there.
constexpr NamedPhase kPhases[] = {
    {"Validate", &OpList::Validate},
    {"CalculateSizeAndDuration", &OpList::CalculateSizeAndDuration},
    {"ConflictCheck", &OpList::ConflictCheck},
    {"Preflight", &OpList::Preflight},
    {"Execute", &OpList::Execute},
    {"Postflight", &OpList::Postflight},
};

// Notes what the operations inside a scope see, in every slot.
class StateProbe : public Op {
 public:
  explicit StateProbe(std::vector<std::string>* seen) : seen_(seen) {}
  Result Validate() override { return Note(); }
  Result CalculateSizeAndDuration() override { return Note(); }
  Result ConflictCheck() override { return Note(); }
  Result Preflight() override { return Note(); }
  Result Execute() override { return Note(); }
  Result Postflight() override { return Note(); }

 private:
  Result Note() {
    // The whole state goes into one string, so a single comparison checks every value at once.
    // With nothing set it reads "source= target= base=", and " nonfatal" follows only while the
    // depth is above zero.
    seen_->push_back("source=" + gInstallerState.sourceRoot + " target=" + gInstallerState.targetRoot +
                     " base=" + gInstallerState.base + (gInstallerState.InNonfatalScope() ? " nonfatal" : ""));
    return Result();
  }
  // Points to the fixture's seen_, to which all probes of a test add in the order they run.
  std::vector<std::string>* seen_;
};

// Fails in one slot with an ERROR.
class FailingOp : public Op {
 public:
  explicit FailingOp(const char* slot) : slot_(slot) {}
  // Only Validate and Execute are overridden, so a slot of any other name would never fail.
  Result Validate() override { return Answer("Validate"); }
  Result Execute() override { return Answer("Execute"); }

 private:
  Result Answer(const std::string& slot) const {
    // slot_ is a std::string, so this compares the text of the names and not pointers. In the slot
    // that was not chosen the operation succeeds.
    return slot == slot_ ? Result(Result::ERROR, "Output.vrk could not be written.") : Result();
  }
  std::string slot_;
};

class ScopeOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    // Set after ResetGlobals, which resets gInstallerState and with it these folders.
    gInstallerState.installFolder = kInstallFolder;
    gInstallerState.uninstallFolder = kUninstallFolder;
  }
  void TearDown() override { ResetGlobals(); }
  static void ResetGlobals() {
    // Comes first, so that work still queued for the main thread runs before the globals are
    // cleared and cannot change them afterwards.
    MainThreadQueue::Drain();
    gScriptSymbols.Clear();
    gProductSymbols.Clear();
    gProgressTracker.Reset();
    gInstallerState.Reset();
    gInstallLog.Clear();
    gConflictManager.Reset();
  }

  void Add(Factory create, Attributes attributes = {}) {
    std::unique_ptr<Op> op = ScriptOpsTesting::Accepted(create, attributes);
    // A failed ASSERT leaves only this helper. The test is marked as failed but goes on with a
    // script that lacks the operation, so later mismatches may just follow from this one.
    ASSERT_NE(op, nullptr);
    ops_.Append(std::move(op));
  }
  void AddProbe() { ops_.Append(std::make_unique<StateProbe>(&seen_)); }

  OpList ops_;
  std::vector<std::string> seen_;
  TempDir dir_;
};

TEST_F(ScopeOpsTest, EachScopeSetsItsValueInThePhasesItActsInAndItsEndClearsIt) {
  // Source and target get different folders, so a scope that wrote into the other's field would
  // show. The first probe sees all three scopes open, the second comes after all three ends.
  Add(&OpenSourcePath::Create, {"location", "user"});
  Add(&OpenTargetPath::Create, {"location", "uninstall"});
  Add(&OpenBase::Create, {"path", "Data\\"});
  AddProbe();
  Add(&CloseBase::Create);
  Add(&CloseTargetPath::Create);
  Add(&CloseSourcePath::Create);
  AddProbe();

  const std::string both = std::string("source=") + kInstallFolder + " target=" + kUninstallFolder;
  const std::string nothing = "source= target= base=";
  struct Expected {
    NamedPhase phase;
    std::vector<std::string> seen;
  };
  const Expected expected[] = {
      {kPhases[0], {both + " base=", nothing}},
      // Sizes are estimated without roots.
      {kPhases[1], {nothing, nothing}},
      {kPhases[2], {both + " base=", nothing}},
      {kPhases[3], {both + " base=", nothing}},
      // The base exists only while the files are written.
      {kPhases[4], {both + " base=Data\\", nothing}},
      {kPhases[5], {both + " base=", nothing}},
  };
  for (const Expected& e : expected) {
    // The same operations run through all six phases, so the notes of the phase before have to go
    // first. Otherwise the second phase would compare four notes with two.
    seen_.clear();
    std::vector<Result> results;
    const Phase phase = e.phase.phase;
    EXPECT_TRUE((ops_.*phase)(results)) << e.phase.name;
    EXPECT_TRUE(results.empty()) << e.phase.name;
    EXPECT_EQ(seen_, e.seen) << e.phase.name;
  }
}

TEST_F(ScopeOpsTest, APhaseThatStopsInsideAScopeLeavesNothingForTheNext) {
  Add(&OpenSourcePath::Create, {"location", "user"});
  Add(&OpenTargetPath::Create, {"location", "user"});
  Add(&OpenBase::Create, {"path", "Data\\"});
  // The script has no end elements, so the values can only be cleared by the phase itself when it
  // stops.
  ops_.Append(std::make_unique<FailingOp>("Execute"));
  std::vector<Result> results;
  EXPECT_FALSE(ops_.Execute(results));
  EXPECT_EQ(gInstallerState.sourceRoot, "");
  EXPECT_EQ(gInstallerState.targetRoot, "");
  EXPECT_EQ(gInstallerState.base, "");
}

TEST_F(ScopeOpsTest, InnerScopesOverwriteTheOuterValueAndTheirEndEmptiesIt) {
  Add(&OpenSourcePath::Create, {"location", "user"});
  Add(&OpenBase::Create, {"path", "Data\\"});
  AddProbe();
  Add(&OpenSourcePath::Create, {"location", "uninstall"});
  Add(&OpenBase::Create, {"path", "Data\\enUS\\"});
  AddProbe();
  Add(&CloseBase::Create);
  Add(&CloseSourcePath::Create);
  AddProbe();
  Add(&CloseBase::Create);
  Add(&CloseSourcePath::Create);

  std::vector<Result> results;
  ASSERT_TRUE(ops_.Execute(results));
  // The third probe stands after the inner ends but still inside the outer scopes, and sees empty
  // values. The fields hold one value each and no stack, so an inner scope overwrites the outer
  // one and its end empties the field instead of restoring it.
  EXPECT_EQ(seen_, (std::vector<std::string>{
                       std::string("source=") + kInstallFolder + " target= base=Data\\",
                       std::string("source=") + kUninstallFolder + " target= base=Data\\enUS\\",
                       "source= target= base=",
                   }));
}

TEST_F(ScopeOpsTest, LocationKeywordsChooseTheRoot) {
  ScopedEnvironment environment;
  const std::string home = dir_ / "home";
  ASSERT_TRUE(TestFiles::MakeDirectories(home + "/Desktop"));
  environment.Set("HOME", home);
  // Names a folder that is never made, so the desktop setting of the user who runs the tests
  // cannot replace the one under the scratch home.
  environment.Set("XDG_CONFIG_HOME", dir_ / "no-config");
  const std::string desktop = ToInternalPath(home + "/Desktop") + "\\";

  struct Case {
    Attributes attributes;
    std::string root;
  };
  // "location" and "destination" set the same value, and the later one wins: "uninstall" followed
  // by "user" gives the install folder. Both start menu keywords lead to the install folder too.
  const Case cases[] = {
      {{"location", "root"}, ""},
      {{"destination", "root"}, ""},
      {{"location", "user"}, kInstallFolder},
      {{"location", "uninstall"}, kUninstallFolder},
      {{"location", "desktop"}, desktop},
      {{"location", "start_menu"}, kInstallFolder},
      {{"location", "start_menu_user"}, kInstallFolder},
      {{"location", "uninstall", "destination", "user"}, kInstallFolder},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Op> op = Make(&OpenTargetPath::Create, c.attributes);
    // A leftover value shows that the scope really assigns the root. Without it, the "root" rows,
    // which expect an empty string, would pass even if nothing were written.
    gInstallerState.targetRoot = "stale";
    // Validate alone is enough, since this scope sets its root in that phase already. The label is
    // the first keyword of the row.
    EXPECT_EQ(op->Validate().severity, Result::SUCCESS) << c.attributes[1];
    EXPECT_EQ(gInstallerState.targetRoot, c.root) << c.attributes[1];
  }

  // A desktop that the system cannot name is an empty root, not an error.
  environment.Set("HOME", dir_ / "homeless");
  std::unique_ptr<Op> op = Make(&OpenSourcePath::Create, {"location", "desktop"});
  gInstallerState.sourceRoot = "stale";
  EXPECT_EQ(op->Execute().severity, Result::SUCCESS);
  EXPECT_EQ(gInstallerState.sourceRoot, "");
}

TEST_F(ScopeOpsTest, LocationAttributesAreKeywordsTakenLiterally) {
  // The symbol exists and holds a valid keyword, so the refusal of {Where} shows that the text is
  // not expanded and not that the symbol is unknown.
  gScriptSymbols.AddSymbol("Where", "user");
  struct Case {
    const char* name;
    Attributes attributes;
    std::string parseError;  // "" for none
    OpenSourceOrTargetPath::Location location;
  };
  // The last column is the location held after the refusal. In the last row "path" is refused, yet
  // the "location" behind it still takes effect, so parsing goes on past a bad attribute and
  // reports the error at the end.
  const Case cases[] = {
      {"a placeholder is not expanded",
       {"location", "{Where}"},
       "Unrecognized location \"{Where}\". (OpenSourceOrTargetPath::SetLocation)",
       OpenSourceOrTargetPath::kNoLocation},
      {"keywords are case-sensitive",
       {"location", "User"},
       "Unrecognized location \"User\". (OpenSourceOrTargetPath::SetLocation)",
       OpenSourceOrTargetPath::kNoLocation},
      {"an unknown keyword keeps the one before",
       {"location", "user", "destination", "home"},
       "Unrecognized location \"home\". (OpenSourceOrTargetPath::SetLocation)",
       OpenSourceOrTargetPath::kUser},
      {"an unknown attribute is refused",
       {"path", "Data", "location", "desktop"},
       "Unrecognized attribute \"path\". (AttributeParser::Parse)",
       OpenSourceOrTargetPath::kDesktop},
  };
  // Both elements must give the same messages, which name the class they share.
  for (Factory create : {&OpenSourcePath::Create, &OpenTargetPath::Create}) {
    for (const Case& c : cases) {
      Result parsed;
      std::unique_ptr<Op> op = Make(create, c.attributes, &parsed);
      // A refused attribute still yields an operation here, and the checks below rely on it to
      // read the location. The start elements without attributes behave differently and yield
      // null.
      ASSERT_NE(op, nullptr) << c.name;
      EXPECT_EQ(parsed.severity, Result::ERROR) << c.name;
      EXPECT_EQ(parsed.message, c.parseError) << c.name;
      EXPECT_EQ(static_cast<OpenSourceOrTargetPath&>(*op).GetLocation(), c.location) << c.name;
    }
  }

  // Without a location the scope is refused when the script is validated.
  std::unique_ptr<Op> op = Make(&OpenTargetPath::Create, {});
  const Result validated = op->Validate();
  EXPECT_EQ(validated.severity, Result::ERROR);
  EXPECT_EQ(validated.message, "Location not specified. <ContactTechSupport> (OpenSourceOrTargetPath::Validate)");
}

TEST_F(ScopeOpsTest, TheBasePathIsExpandedThroughTheScriptSymbols) {
  // With this symbol "Data\{Locale}\" becomes "Data\deDE\". Execute is the phase to look at,
  // because the base is not set in the others.
  gScriptSymbols.AddSymbol("Locale", "deDE");
  Add(&OpenBase::Create, {"path", "Data\\{Locale}\\"});
  AddProbe();
  std::vector<Result> results;
  ASSERT_TRUE(ops_.Execute(results));
  EXPECT_EQ(seen_, (std::vector<std::string>{"source= target= base=Data\\deDE\\"}));
}

TEST_F(ScopeOpsTest, StartElementsWithoutAttributesRefuseAnyAndMakeNothing) {
  struct Case {
    Factory create;
    const char* refusal;
  };
  const Case cases[] = {
      {&BeginInstall::Create, "Unrecognized attribute. <ContactTechSupport> (BeginInstall::Create)"},
      {&BeginNonfatal::Create, "Unrecognized attribute. <ContactTechSupport> (BeginNonfatal::Create)"},
  };
  for (const Case& c : cases) {
    Result parsed;
    // The refusal comes from Create itself, so no operation exists that could be appended by
    // mistake. The call without attributes below reuses parsed, which must then read SUCCESS and
    // not keep the old error.
    EXPECT_EQ(Make(c.create, {"optional", "1"}, &parsed), nullptr) << c.refusal;
    EXPECT_EQ(parsed.severity, Result::ERROR);
    EXPECT_EQ(parsed.message, c.refusal);
    EXPECT_NE(Make(c.create, {}, &parsed), nullptr) << c.refusal;
    EXPECT_EQ(parsed.severity, Result::SUCCESS);
  }
}

TEST_F(ScopeOpsTest, NonfatalLowersOnlyExecuteErrorsOfTheOpsInside) {
  LocalizedStringsScope strings({{"Warning", "Warning"}, {"Error", "Error"}});
  // The depth goes 1, 2, 1 over the first three operations, so the probe and the failing operation
  // run at depth 1. The last end brings it to 0 before the second probe.
  Add(&BeginNonfatal::Create);
  Add(&BeginNonfatal::Create);
  Add(&EndNonfatal::Create);
  AddProbe();
  ops_.Append(std::make_unique<FailingOp>("Execute"));
  Add(&EndNonfatal::Create);
  AddProbe();

  std::vector<Result> results;
  // The ERROR neither stops the phase nor enters the results; its text is found in the log
  // instead.
  EXPECT_TRUE(ops_.Execute(results));
  // The message is streamed only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(results.empty()) << results.front().message;
  // Still inside the outer scope after the inner one ended; outside after the outer one.
  EXPECT_EQ(seen_, (std::vector<std::string>{"source= target= base= nonfatal", "source= target= base="}));
  EXPECT_EQ(TakeInstallLogLines(dir_ / "log.html"), (std::vector<std::string>{"Output.vrk could not be written."}));
  EXPECT_FALSE(gInstallerState.InNonfatalScope());

  // The depth moves only in Execute, so the same scope does not soften a refusal at load.
  OpList validated;
  // A balanced pair comes first, then a second scope with the failing operation inside it.
  // Validate must still return false with the severity unchanged.
  for (Factory create : {&BeginNonfatal::Create, &EndNonfatal::Create}) validated.Append(Make(create, {}));
  validated.Append(Make(&BeginNonfatal::Create, {}));
  validated.Append(std::make_unique<FailingOp>("Validate"));
  validated.Append(Make(&EndNonfatal::Create, {}));
  results.clear();
  EXPECT_FALSE(validated.Validate(results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].severity, Result::ERROR);

  // After its end, errors count again.
  OpList after;
  // The pair is closed before the failing operation runs, so the depth is back at 0 and the ERROR
  // stops Execute again.
  after.Append(Make(&BeginNonfatal::Create, {}));
  after.Append(Make(&EndNonfatal::Create, {}));
  after.Append(std::make_unique<FailingOp>("Execute"));
  results.clear();
  EXPECT_FALSE(after.Execute(results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].message, "Output.vrk could not be written.");
}

TEST_F(ScopeOpsTest, TheInstallScopeWritesTheFirstAndLastLinesOfTheLog) {
  LocalizedStringsScope strings(
      {{"Installing%sTo%sOn%s", "Installing %s to %s on %s"}, {"InstallSuccessful", "The install was successful."}});
  gProductSymbols.AddSymbol("ProductName", "Duskhaven");
  Add(&BeginInstall::Create);
  Add(&EndInstall::Create);

  std::vector<Result> results;
  // Only these two phases run, and between them they give exactly two lines: the opening from
  // Preflight and the closing from Postflight.
  ASSERT_TRUE(ops_.Preflight(results));
  ASSERT_TRUE(ops_.Postflight(results));
  EXPECT_TRUE(results.empty()) << "the closing message is logged, not listed";
  const std::vector<std::string> lines = TakeInstallLogLines(dir_ / "log.html");
  ASSERT_EQ(lines.size(), 2u);
  // The folder is logged with forward slashes, while installFolder holds it with backslashes.
  const std::string opening = "Installing Duskhaven to /games/Duskhaven/ on ";
  // The time changes from run to run, so only the fixed beginning is compared as text and the rest
  // by its length.
  EXPECT_EQ(lines[0].substr(0, opening.size()), opening) << lines[0];
  // ctime's text: "Wed Jun 30 21:49:08 1993", without its newline.
  EXPECT_EQ(lines[0].size(), opening.size() + 24) << lines[0];
  EXPECT_EQ(lines[1], "The install was successful.");
}

TEST_F(ScopeOpsTest, TheEndOfTheInstallDeclaresTheLogFileInTheFirstPass) {
  // Replaces the made-up folder of SetUp with a real, empty one. The log is expected in it under
  // the product table's name with ".html" added.
  gInstallerState.installFolder = ToInternalPath(dir_.Path()) + "\\";
  const std::string logFile = gInstallerState.installFolder + "Duskhaven Install Log.html";
  std::unique_ptr<Op> end = Make(&EndInstall::Create, {});

  // Without a log name in the product table there is nothing to declare.
  EXPECT_EQ(end->ConflictCheck().severity, Result::SUCCESS);
  EXPECT_TRUE(gConflictManager.Objects().empty());

  gProductSymbols.AddSymbol("LogFileName", "Duskhaven Install Log");
  // The current pass is set to 3 on purpose: the file must still be declared for pass 1, where its
  // state goes from 0 before to 1 after.
  gInstallerState.pass = 3;
  EXPECT_EQ(end->ConflictCheck().severity, Result::SUCCESS);
  EXPECT_EQ(gConflictManager.GetStateBeforePass(1, logFile.c_str()), 0);
  EXPECT_EQ(gConflictManager.GetStateAfterPass(1, logFile.c_str()), 1);
}

}  // namespace
