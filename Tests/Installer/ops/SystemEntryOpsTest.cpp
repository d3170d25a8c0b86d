// add_remove_programs and install_directx, whose platform hooks do nothing here: what
// their validation refuses, the uninstall line, where install_directx looks for its
// installer (beside the installer, a disc in the drive, a disc the user inserts), the
// question it asks when there is none, and what it leaves for the install log. The message
// table is empty, so "{Name}" shows as "<Name>".
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ScriptOpsTesting.h"
#include "Support/InstallLogLines.h"
#include "Support/LocalizedStringsScope.h"
#include "Support/ResultExpectations.h"
#include "Support/TempDir.h"
#include "app/FrontEnd.h"
#include "app/OpticalVolumesTesting.h"
#include "app/ScriptedFrontEnd.h"
#include "app/StartupState.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "ops/SystemEntryOps.h"
#include "phases/Conditions.h"
#include "phases/InstallLog.h"
#include "phases/InstallerState.h"
#include "phases/OpList.h"

namespace {

using namespace ScriptOpsTesting;
using Kind = ScriptedFrontEnd::Kind;

// Builds a small machine in the scratch tree: the installer's folder, a mount point, a device
// folder and a folder of disc labels. A scripted front end takes the place of the user and records
// what was asked. The tree and the front end are public because the cases' set-up steps, which are
// lambdas outside the class, use them.
class SystemEntryOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    for (const char* folder : {"Installer", "mnt/DKH_DISC", "dev", "by-label"})
      ASSERT_TRUE(TestFiles::MakeDirectories(tree_ / folder));
    // The bootstrap path belongs to the whole process, so the old value is kept for TearDown. The
    // new one ends in a backslash, as a folder in internal form does here.
    savedBootstrapPath_ = gBootstrapPath;
    gBootstrapPath = ToInternalPath(tree_ / "Installer") + "\\";
    SetFrontEnd(&frontEnd_);
    gScriptSymbols.Clear();
    gScriptSymbols.AddSymbol("Product", "Duskhaven");
    gInstallerState.Reset();
    gInstallLog.Clear();
    ClearRestartConditions();
  }
  void TearDown() override {
    gInstallLog.Clear();
    // The global front end points at a member of this fixture, so it has to be detached before the
    // fixture is destroyed.
    SetFrontEnd(nullptr);
    gBootstrapPath = savedBootstrapPath_;
    gScriptSymbols.Clear();
    gInstallerState.Reset();
    ClearRestartConditions();
  }

  // The conditions are shared by the process too. They are cleared before and after each test, so
  // a true value found in between was set by the test itself.
  static void ClearRestartConditions() {
    gConditions.SetSystemCondition("PromptForRestart", false);
    gConditions.SetSystemCondition("RestartRequired", false);
  }
  // Returns copies in the order of the calls. Filtering by kind lets the questions and the disc
  // requests of one case be counted apart.
  std::vector<ScriptedFrontEnd::Call> CallsOf(Kind kind) const {
    std::vector<ScriptedFrontEnd::Call> calls;
    for (const ScriptedFrontEnd::Call& call : frontEnd_.Calls()) {
      if (call.kind == kind) calls.push_back(call);
    }
    return calls;
  }

 public:
  // For the cases' set-up steps: a disc labelled DKH_DISC in the drive, holding the check
  // file; answers the mount table that shows it.
  std::string DiscInDrive() {
    EXPECT_TRUE(TestFiles::Write(tree_ / "dev/sr0", ""));
    EXPECT_TRUE(TestFiles::Write(tree_ / "mnt/DKH_DISC/Setup.exe", "setup"));
    // The target is relative to by-label, so it leads to dev/sr0 in the same tree, the device that
    // the mount line below names.
    EXPECT_EQ(symlink("../dev/sr0", (tree_ / "by-label/DKH_DISC").c_str()), 0);
    // A line in the form of Linux's mountinfo: the mount point stands before the lone dash, the
    // file system type and the device after it. The device ties the label link to the mount point.
    return "40 22 11:0 / " + (tree_ / "mnt/DKH_DISC") + " ro,relatime shared:200 - iso9660 " + (tree_ / "dev/sr0") +
           " ro\n";
  }

  TempDir tree_;
  ScriptedFrontEnd frontEnd_;

 private:
  std::string savedBootstrapPath_;
};

// One row: how the surroundings are prepared, what Validate answers, which of the two windows it
// opens, and what Execute then answers on the same operation.
struct DirectXCase {
  const char* name;
  Attributes attributes;
  std::function<std::string(SystemEntryOpsTest&)> prepare;  // answers the mount table
  int severity;
  const char* message;
  bool asked;            // the "{Install}" / "{Cancel}" question
  bool discRequested;
  Result executed;
};

// Validate does the searching and asking, Execute reports what came of it. The expected order is
// the folder beside the installer, the disc in the drive, a request for the disc, and last the
// question whether to go on without DirectX.
TEST_F(SystemEntryOpsTest, InstallDirectXLooksForItsInstallerAndAsksWhenThereIsNone) {
  const auto nothing = [](SystemEntryOpsTest&) { return std::string(); };
  const auto besideTheInstaller = [](SystemEntryOpsTest& t) {
    EXPECT_TRUE(TestFiles::MakeDirectories(t.tree_ / "Installer/DirectX"));
    return std::string();
  };
  const auto discInDrive = [](SystemEntryOpsTest& t) { return t.DiscInDrive(); };
  const auto cancelled = [](SystemEntryOpsTest& t) {
    // Answer 2 is the second button, "{Cancel}". Rows that script no answer go on with the
    // install.
    t.frontEnd_.AnswerMessageWindow(2);
    return std::string();
  };
  const auto insertedDisc = [](SystemEntryOpsTest& t) {
    // This path lies outside the tree. The row expects the answer to end the search, with no
    // question after it.
    t.frontEnd_.AnswerDiscRequest("/media/disc/");
    return std::string();
  };
  const Attributes disc{"minimum_version", "9,c", "using_cd_title", "DKH_DISC", "cd_file", "Setup.exe", "cd_name",
                        "Disc 1"};
  const Result success;
  // Going on without DirectX is a MESSAGE from Execute and not an error, so it does not stop the
  // install.
  const Result goneOn(Result::MESSAGE, "<ErrorInstallingDirectX> <FolderDirectXNotFound>");
  // The rows with a bad version have the DirectX folder in place, so their refusal can only come
  // from the version. "0,5" fails for its high word 0 and "none" for its lack of digits, while "9"
  // and "9,c" pass. A disc is requested only when it is named: the row with just a cd_file goes
  // straight to the question.
  const DirectXCase cases[] = {
      {"no minimum version", {"version_string", "9.0c"}, besideTheInstaller, Result::ERROR,
       "No minimum version specified. <ContactTechSupport> (InstallDirectX::Validate)", false, false, success},
      {"a minimum version whose high word is 0", {"minimum_version", "0,5"}, besideTheInstaller, Result::ERROR,
       "No minimum version specified. <ContactTechSupport> (InstallDirectX::Validate)", false, false, success},
      {"a minimum version without digits", {"minimum_version", "none"}, besideTheInstaller, Result::ERROR,
       "No minimum version specified. <ContactTechSupport> (InstallDirectX::Validate)", false, false, success},
      {"a check file outside the disc", {"minimum_version", "9", "cd_file", "..\\Setup.exe", "cd_name", "Disc 1"},
       nothing, Result::ERROR,
       "The check file \"../Setup.exe\" does not lie inside the disc. <ContactTechSupport> (InstallDirectX::Validate)",
       false, false, success},
      {"a DirectX folder beside the installer", {"minimum_version", "{Version}"}, besideTheInstaller, Result::SUCCESS,
       "", false, false, success},
      {"its disc in the drive", disc, discInDrive, Result::SUCCESS, "", false, false, success},
      {"its disc inserted when asked for", disc, insertedDisc, Result::SUCCESS, "", false, true, success},
      {"its disc not inserted, the install goes on", disc, nothing, Result::SUCCESS, "", true, true, goneOn},
      {"its disc not inserted, the install cancelled", disc, cancelled, Result::CANCEL, "", true, true, success},
      {"no disc named", {"minimum_version", "9", "cd_file", "Setup.exe"}, nothing, Result::SUCCESS, "", true, false,
       goneOn},
      {"nowhere, the install goes on", {"minimum_version", "9"}, nothing, Result::SUCCESS, "", true, false, goneOn},
      {"nowhere, the install cancelled", {"minimum_version", "9"}, cancelled, Result::CANCEL, "", true, false,
       success},
  };
  // Without this symbol "{Version}" would hold no digits. The row passes because the text is
  // expanded to "9,c" before it is read as a version.
  gScriptSymbols.AddSymbol("Version", "9,c");
  for (const DirectXCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away what earlier rows made. The results are ignored because in most rows there is
    // nothing to remove. The device and the check file may stay, since without the label and a
    // mount line they do not count as a disc.
    rmdir((tree_ / "Installer/DirectX").c_str());
    unlink((tree_ / "by-label/DKH_DISC").c_str());
    frontEnd_.ClearCalls();
    // Has to run before the next line, which puts the answered table in force for this row. An
    // empty table means that no disc is mounted.
    const std::string mountTable = c.prepare(*this);
    const ScopedMountTable mounts(mountTable, tree_ / "by-label");
    std::unique_ptr<Op> op = Accepted(&InstallDirectX::Create, c.attributes);

    EXPECT_TRUE(IsResult(op->Validate(), c.severity, c.message));
    const auto asked = CallsOf(Kind::kMessageWindow);
    // Fatal, because asked[0] is read next and must exist.
    ASSERT_EQ(asked.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      ASSERT_EQ(asked[0].results.size(), 1u);
      EXPECT_TRUE(IsResult(asked[0].results[0], Result::WARNING, "<FolderDirectXNotFound>"));
      // The window's title and its two buttons, in the order in which the answers are numbered.
      const std::vector<std::optional<std::string>> texts{"<ConflictWarning>", "<Install>", "<Cancel>"};
      EXPECT_EQ(asked[0].arguments, texts);
    }
    const auto requested = CallsOf(Kind::kDiscRequest);
    ASSERT_EQ(requested.size(), c.discRequested ? 1u : 0u);
    if (c.discRequested) {
      const std::vector<std::optional<std::string>> wanted{"DKH_DISC", "Setup.exe", "Disc 1"};
      EXPECT_EQ(requested[0].arguments, wanted);
    }
    // Run even where Validate refused or was cancelled: only a row whose user chose to go on
    // without DirectX may leave a message.
    EXPECT_TRUE(IsResult(op->Execute(), c.executed.severity, c.executed.message));
    // The hook of this platform never asks for a restart.
    EXPECT_FALSE(gConditions.IsTrue("PromptForRestart"));
    EXPECT_FALSE(gConditions.IsTrue("RestartRequired"));
  }
}

// Through the phases: the user's answer in Validate is what Execute leaves in the log.
TEST_F(SystemEntryOpsTest, ADirectXThatIsNowhereIsLoggedOnceTheInstallRuns) {
  // The key keeps its "%s", and the name goes into the translated text: "The folder %s is
  // missing." becomes "The folder DirectX is missing.". Where the table is empty, the same message
  // shows as "<FolderDirectXNotFound>".
  const LocalizedStringsScope strings{{"ErrorInstallingDirectX", "DirectX was not installed."},
                                      {"Folder%sNotFound", "The folder %s is missing."}};
  // No disc is mounted, none is named and there is no DirectX folder, so the search has to end in
  // the question.
  const ScopedMountTable mounts("", tree_ / "by-label");
  gInstallLog.Clear();
  OpList ops;
  ops.Append(Accepted(&InstallDirectX::Create, {"minimum_version", "9,c", "version_string", "9.0c"}));
  std::vector<Result> results;
  ASSERT_TRUE(ops.Validate(results));
  ASSERT_TRUE(ops.CalculateSizeAndDuration(results));
  ASSERT_TRUE(ops.ConflictCheck(results));
  // The question belongs to Validate, and the two phases after it must not repeat it. The log
  // stays empty until Execute.
  EXPECT_EQ(CallsOf(Kind::kMessageWindow).size(), 1u);
  EXPECT_TRUE(gInstallLog.IsEmpty());
  ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Execute, results));
  ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Postflight, results));
  EXPECT_TRUE(results.empty());  // a MESSAGE is logged, not listed
  EXPECT_EQ(ops.GetTotalDiskSpace(), 0u);
  const std::vector<std::string> logged{"DirectX was not installed. The folder DirectX is missing."};
  // Exactly one line, with the two texts of the message joined by a space. Postflight must not add
  // another.
  EXPECT_EQ(TakeInstallLogLines(tree_ / "log.html"), logged);
}

struct ValidateCase {
  const char* name;
  Attributes attributes;
  const char* error;  // null: SUCCESS
};

// The rows leave out one name at a time. With nothing given, the product name is the one reported,
// so it is checked first.
TEST_F(SystemEntryOpsTest, AddRemoveProgramsNeedsAllThreeNamesAndListsTheProduct) {
  const ValidateCase cases[] = {
      {"nothing", {}, "Product name left unspecified. <ContactTechSupport> (CreateAddRemoveProgramsEntry::Validate)"},
      {"no icon", {"product", "{Product}", "uninstaller_path", "Uninstaller.app"},
       "Path to icon file left unspecified. <ContactTechSupport> (CreateAddRemoveProgramsEntry::Validate)"},
      {"no uninstaller", {"product", "{Product}", "icon_path", "Duskhaven.app"},
       "Path to uninstaller left unspecified. <ContactTechSupport> (CreateAddRemoveProgramsEntry::Validate)"},
      {"all three", {"product", "{Product} \"Gold\" & <more>", "icon_path", "Duskhaven.app", "uninstaller_path",
                     "Uninstaller.app"},
       nullptr},
  };
  for (const ValidateCase& c : cases) {
    // Validate itself adds the uninstall line to the shared state, so lines of an earlier row
    // would be compared with this one's.
    gInstallerState.Reset();
    std::unique_ptr<Op> op = Accepted(&CreateAddRemoveProgramsEntry::Create, c.attributes);
    EXPECT_TRUE(IsOutcome(op->Validate(), c.error)) << c.name;
    if (c.error != nullptr) {
      EXPECT_TRUE(gInstallerState.extraUninstallLines.empty()) << c.name;
      continue;
    }
    // The product is expanded first and then escaped for an XML attribute: {Product} "Gold" &
    // <more> turns into Duskhaven &quot;Gold&quot; &amp; &lt;more&gt;.
    const std::vector<std::string> lines{
        "<uninstall_add_remove_programs product=\"Duskhaven &quot;Gold&quot; &amp; &lt;more&gt;\" />"};
    EXPECT_EQ(gInstallerState.extraUninstallLines, lines) << c.name;

    // The system's program list does not exist here: the entry is only a weight and a
    // hook that succeeds.
    EXPECT_EQ(op->CalculateSizeAndDuration().severity, Result::SUCCESS);
    EXPECT_EQ(op->weight, 32768.0f);
    EXPECT_EQ(op->diskBytes, 1024u);
    EXPECT_TRUE(IsResult(op->Execute(), Result::SUCCESS, ""));
    EXPECT_TRUE(IsResult(op->Postflight(), Result::SUCCESS, ""));
  }
}

// The refused attribute stands between or before good ones. Validate succeeds afterwards only if
// parsing went on past it, since each operation here refuses to run without the later attributes.
TEST_F(SystemEntryOpsTest, UnknownAttributesAreRefusedAndTheRestApplied) {
  Result parsed;
  std::unique_ptr<Op> entry = Make(&CreateAddRemoveProgramsEntry::Create,
                                   {"product", "Duskhaven", "icon", "x", "icon_path", "Duskhaven.app",
                                    "uninstaller_path", "Uninstaller.app"},
                                   &parsed);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(IsResult(parsed, Result::ERROR, "Unrecognized attribute \"icon\". (AttributeParser::Parse)"));
  EXPECT_TRUE(IsResult(entry->Validate(), Result::SUCCESS, ""));

  // With the folder beside the installer the search ends at once, so the result of Validate does
  // not rest on an answer from the front end.
  ASSERT_TRUE(TestFiles::MakeDirectories(tree_ / "Installer/DirectX"));
  std::unique_ptr<Op> directX = Make(&InstallDirectX::Create, {"cd_title", "x", "minimum_version", "9"}, &parsed);
  ASSERT_NE(directX, nullptr);
  EXPECT_TRUE(IsResult(parsed, Result::ERROR, "Unrecognized attribute \"cd_title\". (AttributeParser::Parse)"));
  EXPECT_TRUE(IsResult(directX->Validate(), Result::SUCCESS, ""));
}

}  // namespace
