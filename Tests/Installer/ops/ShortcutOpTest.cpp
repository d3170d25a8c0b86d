// create_shortcut in a scratch tree: its attributes, its validation, the shortcut file it
// plans in ConflictCheck (a placeholder that the commit puts in place) and the link that
// replaces the placeholder in Postflight, where nothing may fail the install any more. The
// message table is empty, so "{Name}" shows as "<Name>".
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "ScriptOpsTesting.h"
#include "Support/CommitFaultLayer.h"
#include "Support/ResultExpectations.h"
#include "Support/TempDir.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "ops/ShortcutOp.h"
#include "phases/InstallLog.h"
#include "phases/InstallerState.h"
#include "phases/OpList.h"
#include "plan/ConflictManager.h"

namespace {

using namespace ScriptOpsTesting;

// readlink looks at the path itself and does not follow it, so a missing path, a plain file and a
// folder all end in a negative length and give "". Callers read "" as "no link here". The bytes
// come without a closing null, which is why the length builds the string.
std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  return length < 0 ? "" : std::string(target, static_cast<size_t>(length));
}

// The name that the element's last shortcut_name gives it.
std::string ShortcutNameOf(const Attributes& attributes) {
  std::string name;
  // Steps over name and value pairs, and a later pair overwrites an earlier one. With
  // {"shortcut_name", "{Product}", ..., "shortcut_name", "..\\Up"} the result is "..\Up".
  for (size_t i = 0; i + 1 < attributes.size(); i += 2) {
    if (std::string(attributes[i]) == "shortcut_name") name = attributes[i + 1];
  }
  // No real symbol lookup: only the whole text "{Product}" is turned into the value that SetUp
  // gives the symbol. A change of that value has to be made in both places.
  return name == "{Product}" ? "Duskhaven" : name;
}

// Tells the committed placeholder from the finished shortcut: the placeholder is no link and holds
// nothing, while a link gives its target.
bool IsPlainEmptyFile(const std::string& path) { return LinkTarget(path).empty() && TestFiles::Read(path).empty(); }

// $D: the desktop folder, $G: the install folder, both in slash form.
std::string Filled(std::string text, const std::string& desktop, const std::string& game) {
  // Each search starts again at the front until no marker is left, so the folder put in must not
  // contain "$D" itself, or the loop would not end. With the desktop at /t/Desktop, "$D/Duskhaven"
  // becomes "/t/Desktop/Duskhaven".
  for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, desktop);
  for (size_t at; (at = text.find("$G")) != std::string::npos;) text.replace(at, 2, game);
  return text;
}

// Gives each test a fresh tree and emptied globals. The operation under test takes its roots,
// symbols and plan from process-wide objects, so they are cleared both before and after a test.
// The table tests run many cases in one fixture and have to call ResetInstall, ClearShortcutPath
// and the conflict manager's Reset themselves.
class ShortcutOpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp and keeps the test body from running, so nothing is written
    // without a valid tree.
    ASSERT_TRUE(tree_.Valid());
    // Duskhaven.app is a folder, as an application bundle is, and it is the object that most
    // shortcuts here point to. Making it also makes Game, the install folder.
    for (const char* folder : {"Game/Duskhaven.app", "Desktop", "Uninstall/Uninstaller.app", "Disc"})
      ASSERT_TRUE(TestFiles::MakeDirectories(tree_ / folder));
    ASSERT_TRUE(TestFiles::Write(tree_ / "Disc/Readme.txt", "read me"));
    CommitFaultLayer::Install();
    CommitFaultLayer::SkipDiskSyncs(true);
    gScriptSymbols.Clear();
    gScriptSymbols.AddSymbol("Product", "Duskhaven");
    gConflictManager.Reset();
    ResetInstall();
    gInstallLog.Clear();
  }
  void TearDown() override {
    CommitFaultLayer::Clear();
    gScriptSymbols.Clear();
    gConflictManager.Reset();
    gInstallerState.Reset();
    gInstallLog.Clear();
  }

  // Sets the part of the state that holds for the whole install, while EnterPhase sets what
  // belongs to one phase. Reset has to come first, as it would drop the two folders again. It also
  // undoes a desktopShortcutsAllowed that an earlier case set to false.
  void ResetInstall() {
    gInstallerState.Reset();
    gInstallerState.installFolder = Internal("Game");
    gInstallerState.uninstallFolder = Internal("Uninstall");
  }
  // The phase's part of the state, as the pass and scope elements set it.
  void EnterPhase() {
    gInstallerState.pass = 1;
    gInstallerState.sourceRoot = Internal("Disc");
    gInstallerState.targetRoot = Internal("Desktop");
  }
  // For attributes that must parse. A refusal is recorded as a failure but the operation still
  // comes back, so tests of refused attributes call Make and look at the parse result themselves.
  static std::unique_ptr<Op> Shortcut(const Attributes& attributes) {
    return Accepted(&CreateShortcut::Create, attributes);
  }
  // Placeholders, then the commit, as the install road runs them around Execute.
  static void Commit() {
    // The fatal checks leave only this function, not the test that called it. Severities are
    // compared as ordered numbers: up to MESSAGE passes, a WARNING from the commit does not.
    std::vector<Result> results;
    ASSERT_TRUE(gConflictManager.CreateAllObjects(results));
    ASSERT_TRUE(gConflictManager.ResolveConflicts(results));
    for (const Result& result : results) EXPECT_LE(result.severity, Result::MESSAGE) << result.message;
  }
  // What the case before left at the shortcut path.
  void ClearShortcutPath() {
    const std::string path = Slash("Desktop/Duskhaven");
    if (TestFiles::Exists(path)) {
      // unlink takes a file or a link but fails on a folder, and then rmdir takes the folder,
      // provided it is empty. Cases may leave any of the three.
      ASSERT_TRUE(unlink(path.c_str()) == 0 || rmdir(path.c_str()) == 0);
    }
  }
  // Whether pass 1 changes the object: the shortcut is planned there.
  bool Planned(const std::string& name) {
    return gConflictManager.ChangesAfterPass(0, (Internal("Desktop") + name).c_str());
  }


 public:
  // For the cases' set-up steps too.
  std::string Internal(const std::string& folder) const { return ToInternalPath(tree_ / folder) + "\\"; }
  // The path as the system calls and the shown messages have it. Internal gives a folder in the
  // installer's own form with a closing backslash, so that a name can be appended directly.
  std::string Slash(const std::string& name) const { return tree_ / name; }

 protected:
  // The folders are filled in without a closing slash, so a table writes "$D/" where the message
  // shows one.
  std::string Text(const char* text) const { return Filled(text, Slash("Desktop"), Slash("Game")); }

  TempDir tree_;
};

// Takes one shortcut through the phases in install order: the plan, the placeholder under a
// temporary name, the placeholder under its final name, and last the link.
TEST_F(ShortcutOpTest, TheShortcutReplacesItsCommittedPlaceholderInPostflight) {
  OpList ops;
  // Has to stand before the shortcut in the list: in each phase it sets the pass and the roots
  // that the shortcut then reads.
  ops.Append(std::make_unique<PhaseRoots>(Internal("Disc"), Internal("Desktop")));
  ops.Append(Shortcut({"origin", "user", "path", "{Product}.app", "shortcut_name", "{Product}", "tooltip", "Play",
                       "uninstall", "defer"}));
  std::vector<Result> results;
  ASSERT_TRUE(ops.Validate(results));
  ASSERT_TRUE(ops.CalculateSizeAndDuration(results));
  // PhaseRoots sets no size of its own, so the whole sum is the shortcut's.
  EXPECT_EQ(ops.GetTotalDiskSpace(), 2048u);
  ASSERT_TRUE(ops.ConflictCheck(results));
  EXPECT_TRUE(results.empty());
  // Planned, not made.
  EXPECT_EQ(TestFiles::ListNames(Slash("Desktop")), "");

  // The placeholder first stands beside its final place as "Duskhaven.temp". Only
  // ResolveConflicts, after Execute, gives it the name "Duskhaven".
  ASSERT_TRUE(gConflictManager.CreateAllObjects(results));
  EXPECT_EQ(TestFiles::ListNames(Slash("Desktop")), "Duskhaven.temp");
  ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Preflight, results));
  ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Execute, results));
  ASSERT_TRUE(gConflictManager.ResolveConflicts(results));
  EXPECT_TRUE(IsPlainEmptyFile(Slash("Desktop/Duskhaven")));

  ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Postflight, results));
  EXPECT_TRUE(results.empty());  // the MESSAGE is only logged
  // Origin "user" puts the object below the install folder, and "{Product}.app" has been expanded
  // on the way.
  EXPECT_EQ(LinkTarget(Slash("Desktop/Duskhaven")), Slash("Game/Duskhaven.app"));
  EXPECT_EQ(TestFiles::ListNames(Slash("Desktop")), "Duskhaven");

  // The uninstall record lists the shortcut with its rule.
  ConflictManager::InfoMap created;
  ConflictManager::InfoMap modified;
  ConflictManager::PathSet deleted;
  // The same three containers serve as both groups of arguments. They are empty at the call, so an
  // entry found in created afterwards comes from this install.
  gConflictManager.ComputeNetChanges(created, modified, deleted, created, modified, deleted);
  const auto entry = created.find(Internal("Desktop") + "Duskhaven");
  ASSERT_NE(entry, created.end());
  EXPECT_EQ(entry->second->type, UninstallInfo::kDefer);
}

// One row for ConflictCheck. severity and planned are separate expectations, since neither follows
// from the other: a WARNING can go with a planned shortcut (an older file in the way) or with none
// (an optional one whose object is missing).
struct PlanCase {
  const char* name;
  Attributes attributes;
  std::function<void(ShortcutOpTest&)> before;  // the disk, or earlier declarations of the pass
  int severity;
  const char* message;  // $D the desktop, $G the install folder
  bool planned;
};

// Runs each row through Validate and ConflictCheck only, with no commit, and then asks the
// conflict manager whether pass 1 touches the shortcut's path.
TEST_F(ShortcutOpTest, ConflictCheckPlansTheShortcutOnlyWhenItsObjectWillBeThere) {
  const auto nothing = [](ShortcutOpTest&) {};
  const auto oldFile = [](ShortcutOpTest& t) { ASSERT_TRUE(TestFiles::Write(t.Slash("Desktop/Duskhaven"), "old")); };
  // Without an origin the object is sought under the source root, here Disc. A missing object is
  // an ERROR, and "optional" lowers it to a WARNING. The unwanted desktop shortcut names
  // Missing.app and still gives SUCCESS, so that choice is settled before the object is looked
  // for. In the already_installed row the text after the slash is shown with its symbol expanded,
  // and its "%s" must stay as written.
  const PlanCase cases[] = {
      {"an object in the install folder", {"origin", "user", "path", "Duskhaven.app"}, nothing, Result::SUCCESS, "",
       true},
      {"an object under the source root", {"path", "Readme.txt"}, nothing, Result::SUCCESS, "", true},
      {"an object in the uninstall folder", {"origin", "uninstall", "path", "Uninstaller.app"}, nothing,
       Result::SUCCESS, "", true},
      {"an object that the same pass creates", {"origin", "user", "path", "New.app"},
       [](ShortcutOpTest& t) {
         // New.app is only declared for pass 1 and never made on the disk, so the row succeeds
         // only if the check asks the plan as well as the disk.
         ASSERT_EQ(gConflictManager.AddFolder(1, (t.Internal("Game") + "New.app").c_str(), nullptr, nullptr, false)
                       .severity,
                   Result::SUCCESS);
       },
       Result::SUCCESS, "", true},
      {"an object that will not be there", {"origin", "user", "path", "Missing.app\\"}, nothing, Result::ERROR,
       "<CouldntCreateShortcut$D/Duskhaven> <FileMissing.appNotFound>", false},
      {"an optional shortcut to an object that will not be there",
       {"origin", "user", "path", "Missing.app", "optional", "1"}, nothing, Result::WARNING,
       "<CouldntCreateShortcut$D/Duskhaven> <FileMissing.appNotFound>", false},
      {"an older file in the way", {"origin", "user", "path", "Duskhaven.app"}, oldFile, Result::WARNING,
       "<File$D/DuskhavenWillBeOverwritten>", true},
      {"an older file in the way, replaced silently",
       {"origin", "user", "path", "Duskhaven.app", "conflict", "replace"}, oldFile, Result::SUCCESS, "", true},
      {"an older file in the way, with the script's expanded text",
       {"origin", "user", "path", "Duskhaven.app", "conflict", "already_installed/{Product} 100%s there"}, oldFile,
       Result::ERROR, "Duskhaven 100%s there", true},
      {"a folder in the way, optional", {"origin", "user", "path", "Duskhaven.app", "optional", "1"},
       [](ShortcutOpTest& t) { ASSERT_TRUE(TestFiles::MakeDirectories(t.Slash("Desktop/Duskhaven"))); },
       Result::WARNING, "<CouldntCreateFile$D/Duskhaven> <FolderDuskhavenAlreadyExists> (ConflictManager::AddFile)",
       false},
      {"a desktop shortcut when the user wants none",
       {"origin", "user", "path", "Missing.app", "is_desktop_shortcut", "1"},
       [](ShortcutOpTest&) { gInstallerState.desktopShortcutsAllowed = false; }, Result::SUCCESS, "", false},
      {"a desktop shortcut", {"origin", "user", "path", "Duskhaven.app", "is_desktop_shortcut", "1"}, nothing,
       Result::SUCCESS, "", true},
      {"a name that leaves the target root", {"origin", "user", "path", "Duskhaven.app", "shortcut_name", "..\\Up"},
       nothing, Result::ERROR,
       "The name \"../Up\" does not lie inside the folder \"$D/\". <ContactTechSupport> (CreateShortcut::ConflictCheck)",
       false},
      {"an absolute object path", {"origin", "user", "path", "/etc/passwd", "optional", "1"}, nothing,
       Result::WARNING,
       "The name \"/etc/passwd\" does not lie inside the folder \"$G/\". <ContactTechSupport> "
       "(CreateShortcut::ConflictCheck)",
       false},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    gConflictManager.Reset();
    ResetInstall();
    ClearShortcutPath();
    // The default name goes first so that a row with its own shortcut_name overrides it, the last
    // one being the one that counts.
    Attributes attributes{"shortcut_name", "{Product}"};
    attributes.insert(attributes.end(), c.attributes.begin(), c.attributes.end());
    std::unique_ptr<Op> op = Shortcut(attributes);
    EnterPhase();
    // Has to follow the resets above: they would undo a changed desktopShortcutsAllowed, a
    // declared folder or an old file put at the shortcut path.
    c.before(*this);
    ASSERT_EQ(op->Validate().severity, Result::SUCCESS);
    EXPECT_TRUE(IsResult(op->ConflictCheck(), c.severity, Text(c.message)));
    EXPECT_EQ(Planned(ShortcutNameOf(attributes)), c.planned);
  }
}

// One row for Postflight, with three moments at which a row can interfere: before planning,
// between planning and commit, and between commit and Postflight.
struct FinishCase {
  const char* name;
  Attributes attributes;
  std::function<void(ShortcutOpTest&)> before;     // the disk before the install
  std::function<void(ShortcutOpTest&)> planned;    // later passes, once the shortcut is planned
  std::function<void(ShortcutOpTest&)> committed;  // after the commit
  int severity;
  const char* message;  // $D the desktop, $G the install folder
  const char* link;     // what is at the shortcut path afterwards: a link's target, "file" the
                        // placeholder, "folder" a folder, "" nothing
};

// Covers what can go wrong once the files are committed. The worst severity expected is WARNING,
// and a shortcut that was not planned, or that a later pass removes, gives a silent SUCCESS.
TEST_F(ShortcutOpTest, PostflightMakesTheShortcutOrWarnsButNeverFails) {
  const auto nothing = [](ShortcutOpTest&) {};
  const FinishCase cases[] = {
      {"the shortcut", {}, nothing, nothing, nothing, Result::MESSAGE, "<CreatedShortcut$D/Duskhaven>", "$G/Duskhaven.app"},
      {"its object gone after the commit", {}, nothing, nothing,
       [](ShortcutOpTest& t) { ASSERT_EQ(rmdir(t.Slash("Game/Duskhaven.app").c_str()), 0); }, Result::WARNING,
       "<CouldntCreateShortcutDuskhaven> <File$G/Duskhaven.appNotFound> <ContactTechSupport> "
       "(CreateShortcut::Postflight)",
       "file"},
      {"a folder put in the placeholder's place", {}, nothing, nothing,
       [](ShortcutOpTest& t) {
         // The placeholder holds the name after the commit, so it has to go before a folder can
         // take its place.
         ASSERT_EQ(unlink(t.Slash("Desktop/Duskhaven").c_str()), 0);
         ASSERT_TRUE(TestFiles::MakeDirectories(t.Slash("Desktop/Duskhaven")));
       },
       Result::WARNING, "<CouldntCreateShortcutDuskhaven.app> <Folder$D/DuskhavenAlreadyExists>", "folder"},
      {"a later pass removes the shortcut file", {}, nothing,
       [](ShortcutOpTest& t) {
         // The shortcut belongs to pass 1 and this deletion to pass 2, so the later pass wins: the
         // commit leaves nothing there and Postflight must not bring it back.
         ASSERT_EQ(gConflictManager.DeleteFile(2, (t.Internal("Desktop") + "Duskhaven").c_str()).severity,
                   Result::SUCCESS);
       },
       nothing, Result::SUCCESS, "", ""},
      {"an optional shortcut that could not be planned", {"optional", "1"},
       [](ShortcutOpTest& t) { ASSERT_TRUE(TestFiles::MakeDirectories(t.Slash("Desktop/Duskhaven"))); }, nothing,
       nothing, Result::SUCCESS, "", "folder"},
      {"a desktop shortcut when the user wants none", {"is_desktop_shortcut", "1"},
       [](ShortcutOpTest&) { gInstallerState.desktopShortcutsAllowed = false; }, nothing, nothing, Result::SUCCESS,
       "", ""},
  };
  for (const FinishCase& c : cases) {
    SCOPED_TRACE(c.name);
    gConflictManager.Reset();
    ResetInstall();
    // The row whose object vanishes after the commit removes this folder, so it is made again for
    // the rows after it.
    ASSERT_TRUE(TestFiles::MakeDirectories(Slash("Game/Duskhaven.app")));
    ClearShortcutPath();
    const std::string shortcut = Slash("Desktop/Duskhaven");

    Attributes attributes{"origin", "user", "path", "Duskhaven.app", "shortcut_name", "Duskhaven"};
    attributes.insert(attributes.end(), c.attributes.begin(), c.attributes.end());
    std::unique_ptr<Op> op = Shortcut(attributes);
    EnterPhase();
    ASSERT_EQ(op->Validate().severity, Result::SUCCESS);
    c.before(*this);
    // Up to WARNING is allowed because the optional row meets a folder at its path and still has
    // to reach Postflight.
    ASSERT_LE(op->ConflictCheck().severity, Result::WARNING);
    c.planned(*this);
    Commit();
    c.committed(*this);
    // Postflight is a phase of its own, so the pass and roots are set anew, as PhaseRoots does in
    // a full run.
    EnterPhase();
    EXPECT_TRUE(IsResult(op->Postflight(), c.severity, Text(c.message)));

    const std::string link = c.link;
    if (link == "file") {
      EXPECT_TRUE(IsPlainEmptyFile(shortcut));
    } else if (link == "folder") {
      // The names alone would not do: a link to the empty Duskhaven.app folder would list nothing
      // either. The missing link target shows that it is the folder itself.
      EXPECT_EQ(TestFiles::ListNames(shortcut), "");
      EXPECT_EQ(LinkTarget(shortcut), "");
    } else if (link.empty()) {
      EXPECT_FALSE(TestFiles::Exists(shortcut));
    } else {
      EXPECT_EQ(LinkTarget(shortcut), Text(c.link));
    }
  }
}

struct ValidateCase {
  const char* name;
  Attributes attributes;
  const char* error;  // null: SUCCESS
};

// Each missing path is reported by naming the other one, shown with slashes. No phase is entered
// and no object is checked on the disk, which is left to ConflictCheck.
TEST_F(ShortcutOpTest, ValidationNeedsBothPathsAndAFileRule) {
  const ValidateCase cases[] = {
      {"both paths", {"path", "Duskhaven.app", "shortcut_name", "Duskhaven"}, nullptr},
      {"no object path", {"shortcut_name", "Games\\Duskhaven"},
       "Shortcut source path for \"Games/Duskhaven\" not specified. <ContactTechSupport> (CreateShortcut::Validate)"},
      {"an object path that expands to nothing", {"path", "{Empty}", "shortcut_name", "Duskhaven"},
       "Shortcut source path for \"Duskhaven\" not specified. <ContactTechSupport> (CreateShortcut::Validate)"},
      {"no shortcut name", {"path", "Data\\Duskhaven.app"},
       "Shortcut path for \"Data/Duskhaven.app\" not specified. <ContactTechSupport> (CreateShortcut::Validate)"},
      {"a folder's rule", {"path", "Duskhaven.app", "shortcut_name", "Duskhaven", "uninstall", "recursive"},
       "You can only use recursive uninstallation on folders. <ContactTechSupport> (UninstallInfo::ValidateForFile)"},
  };
  // With this symbol "{Empty}" is a path that was given but has no text once expanded, and it must
  // count as not specified.
  gScriptSymbols.AddSymbol("Empty", "");
  for (const ValidateCase& c : cases) {
    EXPECT_TRUE(IsOutcome(Shortcut(c.attributes)->Validate(), c.error)) << c.name;
  }
}

// The symbols hold words that would do as keywords: expanded, "{Origin}" would be the accepted
// "user". The refusal, which quotes the braces, shows that keywords are not expanded.
TEST_F(ShortcutOpTest, KeywordsAreTakenLiterallyAndUnknownAttributesRefused) {
  gScriptSymbols.AddSymbol("Origin", "user");
  gScriptSymbols.AddSymbol("Rule", "skip");
  const ValidateCase cases[] = {
      {"an origin written as a symbol", {"origin", "{Origin}"},
       "Unrecognized shortcut origin \"{Origin}\". <ContactTechSupport> (CreateShortcut::SetOrigin)"},
      {"an origin in other case", {"origin", "User"},
       "Unrecognized shortcut origin \"User\". <ContactTechSupport> (CreateShortcut::SetOrigin)"},
      {"an uninstall rule written as a symbol", {"uninstall", "{Rule}"},
       "Unrecognized uninstall type \"{Rule}\". <ContactTechSupport> (UninstallInfo::SetUninstallType)"},
      {"an unknown conflict kind", {"conflict", "overwrite"},
       "Unrecognized conflict resolution \"overwrite\". <ContactTechSupport> (ConflictResolution::Parse)"},
      {"an attribute of another element", {"target", "Duskhaven.app"},
       "Unrecognized attribute \"target\". (AttributeParser::Parse)"},
  };
  for (const ValidateCase& c : cases) {
    Result parsed;
    // A refused attribute does not withhold the operation: create reports the ERROR and still
    // fills in the object.
    std::unique_ptr<Op> op = Make(&CreateShortcut::Create, c.attributes, &parsed);
    ASSERT_NE(op, nullptr) << c.name;
    EXPECT_TRUE(IsResult(parsed, Result::ERROR, c.error)) << c.name;
  }

  // A refused origin leaves the one before it, and the attributes after it still count.
  Result parsed;
  // Two attributes are refused here, the second origin and "bogus". If the refused origin had
  // reset the first, Duskhaven.app would be sought under Disc, where it does not exist, and the
  // ConflictCheck below would fail.
  std::unique_ptr<Op> op = Make(&CreateShortcut::Create, {"origin", "user", "origin", "{Origin}", "bogus", "1", "path",
                                                          "Duskhaven.app", "shortcut_name", "Duskhaven"},
                                &parsed);
  EXPECT_EQ(parsed.severity, Result::ERROR);
  EnterPhase();
  EXPECT_TRUE(IsResult(op->ConflictCheck(), Result::SUCCESS, ""));
  EXPECT_TRUE(Planned("Duskhaven"));
}

// ConflictCheck is left out on purpose: after Preflight and Execute nothing may be planned and the
// desktop must still be empty.
TEST_F(ShortcutOpTest, OnlyPostflightWritesAndExecuteDoesNothing) {
  std::unique_ptr<Op> op = Shortcut({"origin", "user", "path", "Duskhaven.app", "shortcut_name", "Duskhaven"});
  // Works before EnterPhase, so weight and size depend on neither the pass nor the roots.
  EXPECT_EQ(op->CalculateSizeAndDuration().severity, Result::SUCCESS);
  EXPECT_EQ(op->weight, 32768.0f);
  EXPECT_EQ(op->diskBytes, 2048u);
  EnterPhase();
  EXPECT_EQ(op->Preflight().severity, Result::SUCCESS);
  EXPECT_EQ(op->Execute().severity, Result::SUCCESS);
  EXPECT_FALSE(Planned("Duskhaven"));
  EXPECT_EQ(TestFiles::ListNames(Slash("Desktop")), "");
}

}  // namespace
