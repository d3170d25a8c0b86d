// create_folder, delete, must_exist, launch_on_shutdown and pad_install_size in a scratch
// tree with the conflict manager: their attributes, their validation, what they declare in
// ConflictCheck and what the commit then does on disk, the shell's launch path after
// Postflight, the padding in the install's size. The message table is empty, so "{Name}"
// shows as "<Name>".
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ElementTesting.h"
#include "ScriptOpsTesting.h"
#include "Support/CommitFaultLayer.h"
#include "Support/TempDir.h"
#include "app/StartupState.h"
#include "app/StartupStateForTesting.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "ops/FileSystemOps.h"
#include "phases/InstallLog.h"
#include "phases/InstallerState.h"
#include "phases/OpList.h"
#include "plan/ConflictManager.h"

namespace {

using namespace ScriptOpsTesting;

// Each row that tries an unknown attribute calls it "bogus", so one text serves all five elements.
constexpr const char* kUnknownAttribute = "Unrecognized attribute \"bogus\". (AttributeParser::Parse)";

// One element planned on a tree: what ConflictCheck lists.
struct TreeCase {
  const char* what;
  // Entries in the notation of Build, made before the element is planned.
  std::vector<const char*> tree;
  Attributes attributes;
  // A Result severity. SUCCESS goes with an empty message, because Listed then returns a default
  // Result.
  int severity;
  const char* message;  // $G the target root
};

// The ops work on process-wide state (symbols, conflict manager, installer state, log, launch
// path), so it is cleared before and after each test. A test that touches the disk calls Restart,
// then Build if it needs entries, then Plan and perhaps Commit. SetUp itself makes no Game, Disc
// or Outside folder; those come from Restart.
class FileSystemOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_->Valid());
    CommitFaultLayer::Install();
    CommitFaultLayer::SkipDiskSyncs(true);
    gScriptSymbols.Clear();
    // The symbol's value equals its name, so an expanded "{Data}" reads the same as a plain Data
    // in the expected paths and messages, while one left unexpanded would still differ from them.
    gScriptSymbols.AddSymbol("Data", "Data");
    gConflictManager.Reset();
    gInstallerState.Reset();
    gInstallLog.Clear();
    gLaunchOnShutdownPath.clear();
  }
  void TearDown() override {
    // The fault layer and the globals outlive the fixture, so what is left here would reach the
    // next test.
    CommitFaultLayer::Clear();
    gScriptSymbols.Clear();
    gConflictManager.Reset();
    gInstallerState.Reset();
    gInstallLog.Clear();
    gLaunchOnShutdownPath.clear();
  }

  // Entries below the tree: "a/b.txt" a file, "a/b/" a folder, "a/l@x" a link at a/l to x.
  void Build(const std::vector<const char*>& entries) const {
    // A failed ASSERT in this loop leaves Build but not its caller: the test goes on with an
    // incomplete tree, and later failures may only be consequences of the first.
    for (const std::string entry : entries) {
      const size_t at = entry.find('@');
      // Without an '@', at is npos and substr returns the whole entry.
      const std::string name = entry.substr(0, at);
      // The search starts one character before the last, so that the closing slash of a folder
      // isn't taken for the one that separates it from its parent. "Game/Data/" has 10 characters;
      // the search starts at index 8 and finds the slash at 4, which gives the parent "Game".
      const size_t slash = name.rfind('/', name.size() - 2);
      if (slash != std::string::npos) {
        ASSERT_TRUE(TestFiles::MakeDirectories(Slash(name.substr(0, slash))));
      }
      // The link gets a full path as its target, so the target is named from the tree's top
      // wherever the link itself lies. In "Game/Full/l@Outside" the link points at Outside in the
      // tree, not at a folder beside l.
      if (at != std::string::npos) {
        ASSERT_EQ(symlink(Slash(entry.substr(at + 1)).c_str(), Slash(name).c_str()), 0) << entry;
      } else if (name.back() == '/') {
        ASSERT_TRUE(TestFiles::MakeDirectories(Slash(name)));
      } else {
        ASSERT_TRUE(TestFiles::Write(Slash(name), "content of " + name));
      }
    }
  }
  // A fresh install on a fresh tree.
  void Restart() {
    // The conflict manager must forget the objects of the previous row, or its declarations would
    // count in the next plan. The script symbols are left alone, so those that a test adds before
    // its loop hold for all its rows.
    gConflictManager.Reset();
    gInstallerState.Reset();
    // Internal, Slash and Text read tree_ at the time of the call, so paths taken before Restart
    // still name the old tree. Take them afterwards.
    tree_ = std::make_unique<TempDir>();
    ASSERT_TRUE(tree_->Valid());
    // Game serves as the target root and Disc as the source root. Outside belongs to neither, so
    // it shows whether a name or a link got out of the roots.
    for (const char* top : {"Game", "Disc", "Outside"}) ASSERT_TRUE(TestFiles::MakeDirectories(Slash(top)));
  }
  // The roots of every phase, then the operations.
  static OpList& WithRoots(OpList& ops, const std::string& source, const std::string& target) {
    // PhaseRoots goes in first because the operations run in list order and those behind it
    // resolve their names against the roots it sets. The same list is returned so that Append can
    // be chained.
    ops.Append(std::make_unique<PhaseRoots>(source, target));
    return ops;
  }
  // Validate, CalculateSizeAndDuration and ConflictCheck, as when the install is confirmed.
  static bool Plan(OpList& ops, std::vector<Result>& results) {
    // The && stops at the first phase that fails, so results ends with what that phase listed and
    // nothing is declared in ConflictCheck after a failed Validate.
    return ops.Validate(results) && ops.CalculateSizeAndDuration(results) && ops.ConflictCheck(results);
  }
  // Placeholders, then the commit, as the install road runs them around Execute.
  static void Commit() {
    // A list of its own keeps the commit's results apart from those of the plan, which the tests
    // check separately.
    std::vector<Result> results;
    // The placeholders have to be there before ResolveConflicts carries out the declared changes,
    // so these two calls keep this order.
    ASSERT_TRUE(gConflictManager.CreateAllObjects(results));
    ASSERT_TRUE(gConflictManager.ResolveConflicts(results));
    // Severities are ordered, so anything above MESSAGE fails the test even when both calls
    // returned true.
    for (const Result& result : results) EXPECT_LE(result.severity, Result::MESSAGE) << result.message;
  }

  // The closing backslash makes this the form of a root, to which a name can be added directly.
  // Use it for folders only.
  std::string Internal(const std::string& folder) const { return ToInternalPath(*tree_ / folder) + "\\"; }
  std::string Slash(const std::string& name) const { return *tree_ / name; }
  // $G the target root, $T the tree, in slash form.
  std::string Text(std::string text) const {
    // Each search begins at the front again until no token is left, so the replacement must not
    // contain the token itself. With a tree at /tmp/x, "<Folder$G/DataAlreadyExists>" becomes
    // "<Folder/tmp/x/Game/DataAlreadyExists>".
    for (size_t at; (at = text.find("$G")) != std::string::npos;) text.replace(at, 2, Slash("Game"));
    for (size_t at; (at = text.find("$T")) != std::string::npos;) text.replace(at, 2, tree_->Path());
    return text;
  }
  // Each row's element alone on its tree, planned: the phase stops only for an ERROR.
  void ExpectPlanned(Factory create, const std::vector<TreeCase>& cases) {
    for (const TreeCase& c : cases) {
      SCOPED_TRACE(c.what);
      // Restart comes before Build and Internal, since both use the tree that it creates.
      Restart();
      Build(c.tree);
      OpList ops;
      WithRoots(ops, Internal("Disc"), Internal("Game")).Append(Accepted(create, c.attributes));
      std::vector<Result> results;
      // A WARNING is listed but doesn't stop the phase, so Plan still returns true for it. Nothing
      // is committed here; the disk stays as Build left it.
      EXPECT_EQ(Plan(ops, results), c.severity != Result::ERROR);
      EXPECT_TRUE(IsResult(Listed(results), c.severity, Text(c.message)));
    }
  }
  // The one listed result, or SUCCESS when none was listed.
  static Result Listed(const std::vector<Result>& results) {
    // An element that lists two results fails here, even if the last of them is the expected one.
    EXPECT_LE(results.size(), 1u);
    return results.empty() ? Result() : results.back();
  }

  // Held by pointer so that Restart can replace it in the middle of a test. This first tree is
  // empty and is enough for tests that work on names alone.
  std::unique_ptr<TempDir> tree_ = std::make_unique<TempDir>();
};

// --- attributes and validation ---

struct RefusedAttributeCase {
  const char* what;
  Factory create;
  Attributes attributes;
  const char* message;  // of the ERROR that Create returns
};

TEST_F(FileSystemOpsTest, UnknownAttributesAndKeywordsAreRefusedAndTheOperationIsStillMade) {
  // "file" is a valid delete type. If the keyword were expanded, the "{Type}" row would succeed;
  // its error shows that the braces are taken literally.
  gScriptSymbols.AddSymbol("Type", "file");
  // The unknown attribute stands before the known one in some rows and after it in others, so its
  // position can't hide it. "Folder" and "Recursive" fail only by their capital letter: keywords
  // must match in case.
  const RefusedAttributeCase cases[] = {
      {"create_folder", &CreateFolder::Create, {"path", "Data", "bogus", "1"}, kUnknownAttribute},
      {"delete", &DeleteFile::Create, {"bogus", "1", "path", "a.txt"}, kUnknownAttribute},
      {"must_exist", &MustExist::Create, {"path", "a.txt", "bogus", ""}, kUnknownAttribute},
      {"launch_on_shutdown", &LaunchOnShutdown::Create, {"bogus", "x"}, kUnknownAttribute},
      {"pad_install_size", &PadInstallSize::Create, {"megabytes", "1", "bogus", "2"}, kUnknownAttribute},
      {"a delete type in another case", &DeleteFile::Create, {"type", "Folder"},
       "Unrecognized delete type \"Folder\". (DeleteFile::SetType)"},
      {"a delete type is not expanded", &DeleteFile::Create, {"type", "{Type}"},
       "Unrecognized delete type \"{Type}\". (DeleteFile::SetType)"},
      {"an item type", &MustExist::Create, {"type", "directory"},
       "Unrecognized item type \"directory\". <ContactTechSupport> (MustExist::SetItemType)"},
      {"an uninstall type", &CreateFolder::Create, {"uninstall", "Recursive"},
       "Unrecognized uninstall type \"Recursive\". <ContactTechSupport> (UninstallInfo::SetUninstallType)"},
      {"a conflict resolution", &CreateFolder::Create, {"conflict", "merge/x"},
       "Unrecognized conflict resolution \"merge/x\". <ContactTechSupport> (ConflictResolution::Parse)"},
  };
  for (const RefusedAttributeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Result parsed;
    const std::unique_ptr<Op> op = Make(c.create, c.attributes, &parsed);
    // Create reports the error and still hands over the op, so a null check alone would not notice
    // a bad attribute.
    EXPECT_NE(op, nullptr);
    EXPECT_TRUE(IsResult(parsed, Result::ERROR, c.message));
  }
}

struct ValidateCase {
  const char* what;
  Factory create;
  Attributes attributes;
  int severity;
  const char* message;
};

TEST_F(FileSystemOpsTest, ValidationRefusesWhatCannotBePlanned) {
  // Lies within the limit, so the row with "{Pad}" passes only if the amount is expanded before it
  // is read as a number.
  gScriptSymbols.AddSymbol("Pad", "12");
  // A delete without a path is an error for a file but allowed for both folder types, where it
  // names the root. The padding rows mark the limit: 4000 passes and 4001 fails, and a missing or
  // negative amount gets the same message. "Data/../../Launcher.app" goes down one folder and up
  // two, which puts it beside Game instead of in it.
  const ValidateCase cases[] = {
      {"delete of a file without a path", &DeleteFile::Create, {"type", "file"}, Result::ERROR,
       "Path not specified. <ContactTechSupport> (DeleteFile::Validate)"},
      {"delete of a folder without a path: the root", &DeleteFile::Create, {"type", "folder"}, Result::SUCCESS, ""},
      {"delete of a recursive folder without a path", &DeleteFile::Create, {"type", "recursive_folder"},
       Result::SUCCESS, ""},
      {"must_exist without a path", &MustExist::Create, {"type", "file"}, Result::ERROR,
       "Path not specified. <ContactTechSupport> (MustExist::Validate)"},
      {"must_exist without a type", &MustExist::Create, {"path", "a.txt"}, Result::ERROR,
       "Type not specified. <ContactTechSupport> (MustExist::Validate)"},
      {"create_folder with a message for a normal folder", &CreateFolder::Create,
       {"path", "Data", "option_message", "Remove {Data}?"}, Result::ERROR,
       "You can only assign a message (such as \"Remove Data?\") to a recursively uninstalled folder. "
       "<ContactTechSupport> (UninstallInfo::ValidateForFolder)"},
      {"create_folder with a message for a recursive folder", &CreateFolder::Create,
       {"path", "Data", "uninstall", "recursive", "option_message", "Remove {Data}?"}, Result::SUCCESS, ""},
      {"launch_on_shutdown without a path", &LaunchOnShutdown::Create, {}, Result::ERROR,
       "Path not specified. <ContactTechSupport> (LaunchOnShutdown::Validate)"},
      {"launch_on_shutdown that climbs out of the target root", &LaunchOnShutdown::Create,
       {"path", "Data/../../Launcher.app"}, Result::ERROR,
       "The name \"Data/../../Launcher.app\" does not lie inside the folder \"$G/\". <ContactTechSupport> "
       "(LaunchOnShutdown::Validate)"},
      {"launch_on_shutdown with an absolute path below a root", &LaunchOnShutdown::Create,
       {"path", "/usr/bin/xterm"}, Result::ERROR,
       "The name \"/usr/bin/xterm\" does not lie inside the folder \"$G/\". <ContactTechSupport> "
       "(LaunchOnShutdown::Validate)"},
      {"4000 megabytes of padding", &PadInstallSize::Create, {"megabytes", "4000"}, Result::SUCCESS, ""},
      {"padding from a symbol", &PadInstallSize::Create, {"megabytes", "{Pad}"}, Result::SUCCESS, ""},
      {"4001 megabytes of padding", &PadInstallSize::Create, {"megabytes", "4001"}, Result::ERROR,
       "Amount of padding is unspecified or too large. <ContactTechSupport> (PadInstallSize::Validate)"},
      {"negative padding", &PadInstallSize::Create, {"megabytes", "-1"}, Result::ERROR,
       "Amount of padding is unspecified or too large. <ContactTechSupport> (PadInstallSize::Validate)"},
      {"padding without an amount", &PadInstallSize::Create, {}, Result::ERROR,
       "Amount of padding is unspecified or too large. <ContactTechSupport> (PadInstallSize::Validate)"},
  };
  for (const ValidateCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<Op> op = Accepted(c.create, c.attributes);
    // Set by hand because no PhaseRoots runs here, and before Validate because launch_on_shutdown
    // checks its path against it. The Game folder isn't on disk in this test, so the check works
    // on the names.
    gInstallerState.targetRoot = Internal("Game");
    EXPECT_TRUE(IsResult(op->Validate(), c.severity, Text(c.message)));
  }
}

// --- create_folder ---

TEST_F(FileSystemOpsTest, CreateFolderIsPlannedInConflictCheckAndMadeWhenTheInstallIsConfirmed) {
  // The test looks at the disk on both sides of the commit: planning alone may not create
  // anything, and the commit must create what was planned.
  Restart();
  OpList ops;
  WithRoots(ops, Internal("Disc"), Internal("Game"))
      .Append(Accepted(&CreateFolder::Create, {"path", "{Data}\\Maps", "uninstall", "recursive", "option_message",
                                               "Remove the maps?"}));
  std::vector<Result> results;
  ASSERT_TRUE(Plan(ops, results));
  EXPECT_TRUE(results.empty());
  // Nothing on disk before the confirmation.
  EXPECT_EQ(TestFiles::ListNames(Slash("Game")), "");
  Commit();
  // The element names only Data\Maps; its missing parent Data is made along with it.
  EXPECT_EQ(TestFiles::ListNames(Slash("Game")), "Data");
  EXPECT_EQ(TestFiles::ListNames(Slash("Game/Data")), "Maps");

  // The uninstall record gets the folder with its rule and question.
  const UninstallInfo* rule = ElementTesting::PlannedRule(Internal("Game") + "Data\\Maps");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->type, UninstallInfo::kRecursive);
  EXPECT_EQ(rule->message, "Remove the maps?");
}


TEST_F(FileSystemOpsTest, CreateFolderMeetsWhatIsThereAsItsResolutionSays) {
  // With no conflict attribute an existing folder gives a warning; overlay_folders accepts it
  // silently. For already_installed the text behind the slash is the message, with its symbols
  // expanded. An empty path names the target root, which exists, so it draws the same warning as
  // any other folder that is there.
  const std::vector<TreeCase> cases = {
      {"a folder that is there, with the default warning", {"Game/Data/"}, {"path", "Data"}, Result::WARNING,
       "<Folder$G/DataAlreadyExists>"},
      {"a folder that is there, overlaid", {"Game/Data/a.txt"}, {"path", "Data", "conflict", "overlay_folders"},
       Result::SUCCESS, ""},
      {"a folder that is there, already installed",
       {"Game/Data/"},
       {"path", "Data", "conflict", "already_installed/{Data} is installed"},
       Result::ERROR,
       "Data is installed"},
      {"the target root itself", {}, {"path", ""}, Result::WARNING, "<Folder$GAlreadyExists>"},
      {"a name that climbs out of the target root", {}, {"path", "..\\Outside\\New"}, Result::ERROR,
       "The name \"../Outside/New\" does not lie inside the folder \"$G/\". <ContactTechSupport> "
       "(CreateFolder::ConflictCheck)"},
  };
  // ExpectPlanned leaves the tree of its last row in place and the check below looks at that tree,
  // so the row that climbs out has to stay last.
  ExpectPlanned(&CreateFolder::Create, cases);
  // The refused name planned nothing outside.
  EXPECT_EQ(TestFiles::ListNames(Slash("Outside")), "");
}

// --- delete ---

struct DeleteCase {
  const char* what;
  // In the notation of Build, as in TreeCase.
  std::vector<const char*> tree;
  // The earlier ones must list nothing, since Listed accepts one result at most for the whole
  // pass.
  std::vector<Attributes> deletes;  // in one pass, in order; the last one's result is checked
  int severity;
  const char* message;  // $G the target root, $T the tree
  // Empty in the ERROR rows, where the plan stops and no commit follows.
  std::vector<const char*> gone;  // after the commit
  // In the ERROR rows these show that planning touched nothing, in the others that the commit left
  // undeclared files and link targets alone.
  std::vector<const char*> kept;
};

// Each row runs a whole pass: fresh tree, declarations in ConflictCheck, then the commit if the
// plan went through. The disk is checked either way, so a delete that reports the right result but
// removes too much still fails.
TEST_F(FileSystemOpsTest, DeleteWalksItsDecisionTreeAndTheCommitDeletesOnlyWhatWasDeclared) {
  // Without a type, delete means a file. "optional" turns a missing item, one of the wrong kind or
  // a folder that isn't empty into SUCCESS, but not a name outside the root. A "warning" is given
  // only if there is something to delete; a missing folder that isn't optional gets its own
  // message instead. In the row that empties Full first, a.txt and Sub are still on disk during
  // ConflictCheck; Full counts as empty because both were declared deleted before it, so the order
  // of the three matters.
  const DeleteCase cases[] = {
      // type file
      {"a file", {"Game/a.txt"}, {{"path", "a.txt"}}, Result::SUCCESS, "", {"Game/a.txt"}, {}},
      {"a missing file", {}, {{"path", "a.txt"}}, Result::WARNING,
       "<RequiredFile$G/a.txtMissing> (ConflictManager::DeleteFile/missing)", {}, {}},
      {"a missing optional file", {}, {{"path", "a.txt", "optional", "1"}}, Result::SUCCESS, "", {}, {}},
      {"an optional file with a warning", {"Game/a.txt"},
       {{"path", "a.txt", "optional", "1", "warning", "{Data} goes"}}, Result::WARNING, "Data goes", {"Game/a.txt"},
       {}},
      {"a missing optional file with a warning: nothing", {},
       {{"path", "a.txt", "optional", "1", "warning", "{Data} goes"}}, Result::SUCCESS, "", {}, {}},
      {"a file that is a folder", {"Game/Data/a.txt"}, {{"type", "file", "path", "Data"}}, Result::ERROR,
       "<RequiredFile$G/DataMissing> (ConflictManager::DeleteFile/folder)", {}, {"Game/Data/a.txt"}},
      {"an optional file that is a folder", {"Game/Data/a.txt"}, {{"path", "Data", "optional", "1"}}, Result::SUCCESS,
       "", {}, {"Game/Data/a.txt"}},
      {"a file below the source root", {"Disc/a.txt", "Game/a.txt"}, {{"path", "a.txt", "__use_source_path__", "1"}},
       Result::SUCCESS, "", {"Disc/a.txt"}, {"Game/a.txt"}},
      // type folder
      {"an empty folder", {"Game/Empty/"}, {{"type", "folder", "path", "Empty"}}, Result::SUCCESS, "", {"Game/Empty"},
       {}},
      {"a folder that still holds a file", {"Game/Full/a.txt"}, {{"type", "folder", "path", "Full"}}, Result::ERROR,
       "<ErrorDeletingFolder$G/Full> <ContactTechSupport> (DeleteFile::ConflictCheck/not empty)", {},
       {"Game/Full/a.txt"}},
      {"an optional folder that still holds a file", {"Game/Full/a.txt"},
       {{"type", "folder", "path", "Full", "optional", "1"}}, Result::SUCCESS, "", {}, {"Game/Full/a.txt"}},
      {"a folder that the pass empties first", {"Game/Full/a.txt", "Game/Full/Sub/"},
       {{"path", "Full\\a.txt"}, {"type", "folder", "path", "Full\\Sub"}, {"type", "folder", "path", "Full"}},
       Result::SUCCESS, "", {"Game/Full"}, {}},
      {"a missing folder", {}, {{"type", "folder", "path", "None", "warning", "{Data} goes"}}, Result::WARNING,
       "<RequiredFolder$G/NoneMissing> <ContactTechSupport> (ConflictManager::DeleteFolder/missing)", {}, {}},
      {"a missing optional folder", {}, {{"type", "folder", "path", "None", "optional", "1"}}, Result::SUCCESS, "", {},
       {}},
      {"an empty folder with a warning", {"Game/Empty/"}, {{"type", "folder", "path", "Empty", "warning", "W"}},
       Result::WARNING, "W", {"Game/Empty"}, {}},
      {"the target root itself", {}, {{"type", "folder"}}, Result::SUCCESS, "", {"Game"}, {}},
      // type recursive_folder
      {"a folder with everything in it", {"Game/Full/a.txt", "Game/Full/Sub/b.txt"},
       {{"type", "recursive_folder", "path", "Full"}}, Result::SUCCESS, "", {"Game/Full"}, {}},
      {"a missing recursive folder", {}, {{"type", "recursive_folder", "path", "None"}}, Result::WARNING,
       "<RequiredFolder$G/NoneMissing> <ContactTechSupport> (ConflictManager::DeleteFolder/missing)", {}, {}},
      {"an optional recursive folder that is a file", {"Game/a.txt"},
       {{"type", "recursive_folder", "path", "a.txt", "optional", "1"}}, Result::SUCCESS, "", {}, {"Game/a.txt"}},
      {"a recursive folder that is a file", {"Game/a.txt"}, {{"type", "recursive_folder", "path", "a.txt"}},
       Result::ERROR, "<ErrorDeletingFolder$G/a.txt> <Filea.txtAlreadyExists> (ConflictManager::DeleteFolder/file)",
       {}, {"Game/a.txt"}},
      // symbolic links are removed themselves, never followed
      {"a folder that holds a link to a folder outside", {"Outside/keep.txt", "Game/Full/a.txt", "Game/Full/l@Outside"},
       {{"type", "recursive_folder", "path", "Full"}}, Result::SUCCESS, "", {"Game/Full"}, {"Outside/keep.txt"}},
      {"a link to a folder that holds a file", {"Outside/keep.txt", "Game/l@Outside"},
       {{"type", "folder", "path", "l"}}, Result::SUCCESS, "", {"Game/l"}, {"Outside/keep.txt"}},
      {"a link to a folder, recursively", {"Outside/Sub/keep.txt", "Game/l@Outside"},
       {{"type", "recursive_folder", "path", "l"}}, Result::SUCCESS, "", {"Game/l"}, {"Outside/Sub/keep.txt"}},
      // names that leave the root
      {"a name that climbs out", {"Outside/a.txt"}, {{"path", "..\\Outside\\a.txt"}}, Result::ERROR,
       "The name \"../Outside/a.txt\" does not lie inside the folder \"$G/\". <ContactTechSupport> "
       "(DeleteFile::ConflictCheck)",
       {}, {"Outside/a.txt"}},
      {"an absolute name, optional too", {"Outside/Sub/a.txt"},
       {{"type", "recursive_folder", "path", "$T/Outside/Sub", "optional", "1"}}, Result::ERROR,
       "The name \"$T/Outside/Sub\" does not lie inside the folder \"$G/\". <ContactTechSupport> "
       "(DeleteFile::ConflictCheck)",
       {}, {"Outside/Sub/a.txt"}},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    Build(c.tree);
    OpList ops;
    WithRoots(ops, Internal("Disc"), Internal("Game"));
    std::vector<std::string> paths;  // the $T names, kept alive for the attribute lists
    // Taken by value: the loop below overwrites values, and the table is const.
    for (Attributes attributes : c.deletes) {
      for (const char*& value : attributes) {
        // "$T" can be replaced only now, because the tree's path changes with each Restart. Only
        // the values that hold the token are swapped; the others keep pointing at their literals.
        if (std::string(value).find("$T") != std::string::npos) value = paths.emplace_back(Text(value)).c_str();
      }
      ops.Append(Accepted(&DeleteFile::Create, attributes));
    }
    std::vector<Result> results;
    const bool planned = Plan(ops, results);
    EXPECT_EQ(planned, c.severity != Result::ERROR);
    EXPECT_TRUE(IsResult(Listed(results), c.severity, Text(c.message)));
    // A plan that ended in an ERROR is never committed, as an install that can't be confirmed
    // wouldn't be.
    if (planned) Commit();
    for (const char* name : c.gone) EXPECT_FALSE(TestFiles::Exists(Slash(name))) << name;
    for (const char* name : c.kept) EXPECT_TRUE(TestFiles::Exists(Slash(name))) << name;
  }
}

TEST_F(FileSystemOpsTest, DeleteOfAFolderPassesOnTheTestsOwnError) {
  // Without a target scope the names are full paths; a relative one is refused by the
  // emptiness test, and only optional makes that no error.
  struct Case {
    Attributes attributes;
    int severity;
    const char* message;
  };
  // Both rows fail the same emptiness test, because "Relative\\Folder" isn't a full path and no
  // root completes it. The only difference is "optional", which drops the error.
  const Case cases[] = {
      {{"type", "folder", "path", "Relative\\Folder"}, Result::ERROR,
       "<FileRelative/FolderNotFound> <ContactTechSupport> (IsAbsolutePath/path is not absolute)"},
      {{"type", "folder", "path", "Relative\\Folder", "optional", "1"}, Result::SUCCESS, ""},
  };
  for (const Case& c : cases) {
    Restart();
    OpList ops;
    // Empty roots stand for having no scope, so names are used as they are given.
    WithRoots(ops, "", "").Append(Accepted(&DeleteFile::Create, c.attributes));
    std::vector<Result> results;
    EXPECT_EQ(Plan(ops, results), c.severity == Result::SUCCESS);
    EXPECT_TRUE(IsResult(Listed(results), c.severity, c.message));
  }
}

// No a.txt exists here, so the weight of 1024 can't come from a file's size. The delete counts in
// the progress but asks for no disk space.
TEST_F(FileSystemOpsTest, DeleteWeighsItsDeclarationAndWritesNothing) {
  const std::unique_ptr<Op> op = Accepted(&DeleteFile::Create, {"path", "a.txt"});
  ASSERT_EQ(op->CalculateSizeAndDuration().severity, Result::SUCCESS);
  EXPECT_EQ(op->weight, 1024.0f);
  EXPECT_EQ(op->diskBytes, 0u);
}

// --- must_exist ---

TEST_F(FileSystemOpsTest, MustExistTestsTheDiskAsTheInstallFoundIt) {
  // The default messages quote the path as the script gives it, expanded but without the root,
  // unlike those of delete. "warning" and "error" set the same message and severity, so the later
  // one wins. The name that climbs out is refused although the file it leads to exists.
  const std::vector<TreeCase> cases = {
      {"a file", {"Game/Data/a.txt"}, {"type", "file", "path", "{Data}\\a.txt"}, Result::SUCCESS, ""},
      {"a folder", {"Game/Data/"}, {"type", "folder", "path", "Data"}, Result::SUCCESS, ""},
      {"a missing file", {}, {"type", "file", "path", "Data\\a.txt"}, Result::ERROR, "<RequiredFileData/a.txtMissing>"},
      {"a folder that is a file", {"Game/Data"}, {"type", "folder", "path", "Data"}, Result::ERROR,
       "<RequiredFolderDataMissing>"},
      {"a file that is a folder", {"Game/Data/"}, {"type", "file", "path", "Data"}, Result::ERROR,
       "<RequiredFileDataMissing>"},
      {"a missing file with a warning", {}, {"type", "file", "path", "a.txt", "warning", "{Data} is gone"},
       Result::WARNING, "Data is gone"},
      {"a missing file with an error", {}, {"type", "file", "path", "a.txt", "error", "{Data} is gone"}, Result::ERROR,
       "Data is gone"},
      {"warning, then error: the error", {}, {"type", "file", "path", "a.txt", "warning", "w", "error", "e"},
       Result::ERROR, "e"},
      {"error, then warning: the warning", {}, {"type", "file", "path", "a.txt", "error", "e", "warning", "w"},
       Result::WARNING, "w"},
      {"a name that climbs out", {"Outside/a.txt"}, {"type", "file", "path", "../Outside/a.txt"}, Result::ERROR,
       "The name \"../Outside/a.txt\" does not lie inside the folder \"$G/\". <ContactTechSupport> "
       "(MustExist::ConflictCheck)"},
  };
  ExpectPlanned(&MustExist::Create, cases);
}

// create_folder comes first in the list and must_exist still fails, because it asks the disk and
// the folder isn't made until the commit. Delete works the other way: its folder check does count
// what was declared earlier in the pass.
TEST_F(FileSystemOpsTest, MustExistDoesNotCountWhatTheInstallCreates) {
  Restart();
  OpList ops;
  WithRoots(ops, Internal("Disc"), Internal("Game"));
  ops.Append(Accepted(&CreateFolder::Create, {"path", "Data"}));
  ops.Append(Accepted(&MustExist::Create, {"type", "folder", "path", "Data"}));
  std::vector<Result> results;
  EXPECT_FALSE(Plan(ops, results));
  EXPECT_TRUE(IsResult(Listed(results), Result::ERROR, "<RequiredFolderDataMissing>"));
}

// --- launch_on_shutdown ---

TEST_F(FileSystemOpsTest, LaunchOnShutdownHandsThePathToTheShellOnlyInPostflight) {
  // The cast gives both elements the type const char*; a bare nullptr beside a string literal
  // would leave the list's type undeduced. Null is the round without the option.
  for (const char* skip : {static_cast<const char*>(nullptr), "1"}) {
    SCOPED_TRACE(skip != nullptr ? "skippostlaunch" : "launch");
    ScopedStartupOption option(StartupOption::kSkipPostLaunch, skip);
    Restart();
    // Restart doesn't touch this path, and the first round leaves one in it, which would make the
    // second round fail.
    gLaunchOnShutdownPath.clear();
    OpList ops;
    WithRoots(ops, Internal("Disc"), Internal("Game"));
    ops.Append(Accepted(&LaunchOnShutdown::Create, {"path", "Old Launcher.app"}));
    // A later one replaces an earlier one.
    ops.Append(Accepted(&LaunchOnShutdown::Create, {"path", "{Data}\\Duskhaven Launcher.app"}));
    std::vector<Result> results;
    ASSERT_TRUE(Plan(ops, results));
    // The phases run in the install's order. The path must still be empty after Execute, so that
    // nothing is handed over for an install that fails before Postflight.
    ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Preflight, results));
    ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Execute, results));
    EXPECT_EQ(gLaunchOnShutdownPath, "");
    ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Postflight, results));
    EXPECT_TRUE(results.empty());
    // The path is handed over in slash form and in full, while the script gave it relative to the
    // target root and with a backslash.
    EXPECT_EQ(gLaunchOnShutdownPath, skip != nullptr ? "" : Slash("Game/Data/Duskhaven Launcher.app"));
  }
}

// The option suppresses the launch, not the check, so a faulty script is reported whether or not
// the option is set.
TEST_F(FileSystemOpsTest, LaunchOnShutdownStillValidatesWithSkipPostLaunch) {
  ScopedStartupOption option(StartupOption::kSkipPostLaunch, "1");
  OpList ops;
  WithRoots(ops, Internal("Disc"), Internal("Game")).Append(Accepted(&LaunchOnShutdown::Create, {}));
  std::vector<Result> results;
  EXPECT_FALSE(ops.Validate(results));
  EXPECT_TRUE(IsResult(Listed(results), Result::ERROR,
                       "Path not specified. <ContactTechSupport> (LaunchOnShutdown::Validate)"));
}

TEST_F(FileSystemOpsTest, LaunchOnShutdownFailsAfterTheCommitOnlyAsAWarning) {
  // A target root that differs in Postflight from the one validated: the name still may
  // not leave it, and after the commit that is a warning.
  const std::unique_ptr<Op> op = Accepted(&LaunchOnShutdown::Create, {"path", "/usr/bin/xterm"});
  // SetUp leaves the target root empty, and no PhaseRoots runs here, so Validate has no folder to
  // hold the name against.
  ASSERT_EQ(op->Validate().severity, Result::SUCCESS);  // no root: a full path
  // Changed between the two phases on purpose. With this root Validate would return an ERROR for
  // the same name, as the validation table above shows.
  gInstallerState.targetRoot = Internal("Game");
  EXPECT_TRUE(IsResult(op->Postflight(), Result::WARNING,
                       Text("The name \"/usr/bin/xterm\" does not lie inside the folder \"$G/\". "
                            "<ContactTechSupport> (LaunchOnShutdown::Postflight)")));
  // The refused path isn't handed over, so the warning has no launch behind it.
  EXPECT_EQ(gLaunchOnShutdownPath, "");
}

// --- pad_install_size ---

TEST_F(FileSystemOpsTest, PadInstallSizeAddsToTheSpaceTheInstallNeeds) {
  OpList ops;
  WithRoots(ops, Internal("Disc"), Internal("Game"));
  // The limit of 4000 applies to each element, not to their sum: 4000 and 3 both validate and add
  // up to 4003. Unlike launch_on_shutdown, a later padding doesn't replace an earlier one.
  ops.Append(Accepted(&PadInstallSize::Create, {"megabytes", "4000"}));
  ops.Append(Accepted(&PadInstallSize::Create, {"megabytes", "3"}));
  // Adds nothing to the total. ConflictCheck, which would warn about the missing file, isn't run
  // here.
  ops.Append(Accepted(&DeleteFile::Create, {"path", "a.txt"}));
  std::vector<Result> results;
  ASSERT_TRUE(ops.Validate(results));
  ASSERT_TRUE(ops.CalculateSizeAndDuration(results));
  // 4003 megabytes of 1048576 bytes each are 4197449728 bytes.
  EXPECT_EQ(ops.GetTotalDiskSpace(), 4003ull * 1048576);
  std::unique_ptr<Op> alone = Accepted(&PadInstallSize::Create, {"megabytes", "4000"});
  ASSERT_EQ(alone->CalculateSizeAndDuration().severity, Result::SUCCESS);
  // Padding takes space but no time, the reverse of a delete.
  EXPECT_EQ(alone->weight, 0.0f);
  // The product is 4194304000, which fits an unsigned 32-bit integer but not a signed one, so the
  // u suffixes are needed.
  EXPECT_EQ(alone->diskBytes, 4000u * 1048576u);
}

}  // namespace
