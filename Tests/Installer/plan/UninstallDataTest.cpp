// The uninstall record as an install leaves it: planned through real declarations on a
// folder of the test's own, written into its working file, put in place by the commit and
// read back from there. The message table holds what a test puts in it, so "{Name}" shows
// as "<Name>" otherwise.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Support/LocalizedStringsScope.h"
#include "Support/TempDir.h"
#include "app/ProductSymbolTable.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "phases/InstallerState.h"
#include "plan/ConflictManager.h"
#include "plan/UninstallData.h"
#include "plan/UninstallInfo.h"

namespace {

using Factory = Result (*)(std::unique_ptr<Op>& out, const char** attributes);

// Runs small installs in a temporary folder and checks the uninstall record they leave. A test
// queues steps with Declare and Record; Install then plans them all, creates the placeholders,
// executes the record operations and commits, so a record operation already knows what later
// passes declare. The steps work on global state, namely the conflict manager, the installer state
// and two symbol tables, which the fixture clears around each test and each table row. The later
// tests cover records that are missing, broken or impossible to write, and the attributes both
// elements take.
const UninstallInfo kNormal{UninstallInfo::kNormal, ""};
const UninstallInfo kSkip{UninstallInfo::kSkip, ""};
const UninstallInfo kDefer{UninstallInfo::kDefer, ""};
const UninstallInfo kRecursive{UninstallInfo::kRecursive, ""};

// Ends every line with CR LF, the last one too, because the record is compared as raw bytes.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The factories read name and value pairs up to a null pointer, which is added here to the
// by-value copy so that callers can pass plain lists. Whatever the factory left in op is returned,
// even after a parse error; a test that cares about the outcome passes parsed.
std::unique_ptr<Op> Make(Factory create, std::vector<const char*> attributes, Result* parsed = nullptr) {
  attributes.push_back(nullptr);
  std::unique_ptr<Op> op;
  const Result result = create(op, attributes.data());
  if (parsed != nullptr) *parsed = result;
  return op;
}

// One install at a time: steps_ keeps the script in order and dir_ the folder it works on. Begin
// replaces both, so paths and Op references taken before it must not be used afterwards.
class UninstallDataTest : public ::testing::Test {
 protected:
  void SetUp() override { Begin(); }
  void TearDown() override {
    gConflictManager.Reset();
    gInstallerState.Reset();
    gScriptSymbols.Clear();
    gProductSymbols.Clear();
  }

  // A new install on a folder of its own, for each case of a table.
  void Begin() {
    // Needed although TearDown also runs after each test: a table test calls Begin again for every
    // row, while the conflict manager still holds the plan of the row before.
    TearDown();
    steps_.clear();
    // The new folder is made before the assignment destroys the old one, so two consecutive rows
    // work under different paths.
    dir_ = std::make_unique<TempDir>();
    ASSERT_TRUE(dir_->Valid());
    // Record paths such as "Uninstall.xml" are relative and are resolved against this root, while
    // the declarations pass full paths built by P.
    gInstallerState.targetRoot = ToInternalPath(Dir() + "/");
  }

  const std::string& Dir() const { return dir_->Path(); }
  std::string P(const std::string& name) const { return ToInternalPath(*dir_ / name); }
  void MakeFile(const std::string& name, const std::string& content = "old") {
    ASSERT_TRUE(TestFiles::Write(*dir_ / name, content)) << name;
  }
  void MakeFolder(const std::string& name) { ASSERT_TRUE(TestFiles::MakeDirectories(*dir_ / name)) << name; }

  // The script in document order: declarations of other operations and the record's
  // operations, each in its pass.
  void Declare(u32 pass, std::function<Result(ConflictManager&, u32)> declare) {
    steps_.push_back({pass, std::move(declare), nullptr});
  }
  // The returned reference stays good while steps_ grows, because the vector moves the unique_ptr
  // and not the operation it owns. The parse result is not looked at here;
  // ElementsTakeOnlyANonEmptyPath covers it.
  Op& Record(u32 pass, Factory create, const char* path) {
    steps_.push_back({pass, nullptr, Make(create, {"path", path})});
    return *steps_.back().op;
  }

  // The install around the record's operations: every declaration, the placeholders, the
  // record's Execute, between which betweenPhases may meddle, then the commit. The
  // results of the record's Execute.
  std::vector<Result> Install(const std::function<void()>& betweenPhases = nullptr) {
    std::vector<Result> executed;
    for (Step& step : steps_) {
      gInstallerState.pass = step.pass;
      // A declaration is handed its pass, but ConflictCheck takes no argument, so the pass has to
      // stand in gInstallerState before the call.
      const Result planned = step.op ? step.op->ConflictCheck() : step.declare(gConflictManager, step.pass);
      EXPECT_FALSE(planned.IsError()) << planned.message;
    }
    std::vector<Result> results;
    // Planning is over for all passes at this point. That is why a record executed for pass 1 can
    // leave out a file that pass 2 deletes.
    EXPECT_TRUE(gConflictManager.CreateAllObjects(results));
    if (betweenPhases) betweenPhases();
    // Only the record operations write anything. Declared files have nobody to fill them and go
    // into place as the placeholders they are.
    for (Step& step : steps_) {
      if (!step.op) continue;
      gInstallerState.pass = step.pass;
      executed.push_back(step.op->Execute());
    }
    gInstallerState.pass = 0;
    EXPECT_TRUE(gConflictManager.ResolveConflicts(results));
    // Anything the commit reports counts as a failure, even when ResolveConflicts itself returned
    // true.
    for (const Result& result : results) ADD_FAILURE() << "commit: " << result.message;
    return executed;
  }

  // Exactly one of declare and op is set; Install tells the two kinds apart by whether op is null.
  struct Step {
    u32 pass;
    std::function<Result(ConflictManager&, u32)> declare;
    std::unique_ptr<Op> op;
  };

  std::unique_ptr<TempDir> dir_;
  std::vector<Step> steps_;
};

// The path is copied into the closure, but the rule is held by reference and first used when
// Install plans the step, so it must live until then. The constants above do, and so does a local
// of the test that calls Install; a temporary would dangle.
std::function<Result(ConflictManager&, u32)> AddFile(const std::string& path, const UninstallInfo& uninstall) {
  return [path, &uninstall](ConflictManager& cm, u32 pass) {
    return cm.AddFile(pass, path.c_str(), &uninstall, nullptr, false);
  };
}
std::function<Result(ConflictManager&, u32)> AddFolder(const std::string& path, const UninstallInfo& uninstall) {
  return [path, &uninstall](ConflictManager& cm, u32 pass) {
    return cm.AddFolder(pass, path.c_str(), &uninstall, nullptr, false);
  };
}
std::function<Result(ConflictManager&, u32)> DeleteFile(const std::string& path) {
  return [path](ConflictManager& cm, u32 pass) { return cm.DeleteFile(pass, path.c_str()); };
}
std::function<Result(ConflictManager&, u32)> DeleteFolder(const std::string& path) {
  return [path](ConflictManager& cm, u32 pass) { return cm.DeleteFolder(pass, path.c_str()); };
}

// Missing from the record are skip.txt, because of its rule, and gone.txt and passing.txt, because
// the install ends without them. Files come first and folders after them, both sorted without
// regard to case: A.txt, b.txt, then Data/c.txt, where a plain byte order would put Data before
// b.txt. A file that was there before, old.txt, is listed like a new one, and the record lists
// itself as deferred.
TEST_F(UninstallDataTest, ANewRecordListsWhatTheWholeInstallLeavesInItsExactFormat) {
  const LocalizedStringsScope messages({{"Saves&Co", "Keep <them>"}});
  gProductSymbols.AddSymbol("ProductName", "Dusk & \"Haven\"");
  // "{RecordName}" expands to this value, and its percent signs must reach both the file name and
  // the record's own entry unchanged.
  gScriptSymbols.AddSymbol("RecordName", "Uninstall%s%n.xml");
  // Longer than any fixed message buffer: the line must keep all of it.
  const std::string longMessage = "Don't \"lose\" <saves> & " + std::string(1100, 'm');
  const UninstallInfo recursiveWithMessage{UninstallInfo::kRecursive, longMessage};
  // Extra lines are finished XML: they are copied as they stand, without escaping, and follow the
  // folders.
  gInstallerState.extraUninstallLines.push_back(
      "<remove_registry_key key=\"Software\\Dusk\" value=\"Path\" flags=\"2\" />");
  MakeFile("old.txt");
  MakeFile("gone.txt");

  Declare(1, AddFolder(P("Data"), recursiveWithMessage));
  Declare(1, AddFile(P("Data/c.txt"), kNormal));
  Declare(1, AddFolder(P("Mods"), kRecursive));
  Declare(1, AddFile(P("b.txt"), kNormal));
  Declare(1, AddFile(P("A.txt"), kDefer));
  Declare(1, AddFile(P("skip.txt"), kSkip));
  Declare(1, AddFile(P("Q&A <1> \"x\".txt"), kNormal));
  Declare(1, AddFile(P("old.txt"), kNormal));
  Declare(1, DeleteFile(P("gone.txt")));
  // Made in one pass and deleted in the next: nothing is left to uninstall.
  Declare(1, AddFile(P("passing.txt"), kNormal));
  Record(1, &CreateUninstallData::Create, "{RecordName}");
  Declare(2, DeleteFile(P("passing.txt")));

  const std::vector<Result> executed = Install();
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_EQ(executed[0].severity, Result::SUCCESS) << executed[0].message;

  const std::string r = Dir();
  // The localization key is padded to 49 characters after escaping: "Saves&amp;Co" counts 12, so
  // 37 spaces follow, and one more separates the text. A normal rule gives no attributes, which
  // leaves the two spaces before the closing slash.
  const std::string expected = Lines({
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<uninstall product=\"Dusk &amp; &quot;Haven&quot;\">",
      "<localization>",
      "Saves&amp;Co" + std::string(49 - 12, ' ') + " Keep &lt;them&gt;",
      "</localization>",
      "<uninstall_file path=\"" + r + "/A.txt\" type=\"defer\" />",
      "<uninstall_file path=\"" + r + "/b.txt\"  />",
      "<uninstall_file path=\"" + r + "/Data/c.txt\"  />",
      "<uninstall_file path=\"" + r + "/old.txt\"  />",
      "<uninstall_file path=\"" + r + "/Q&amp;A &lt;1&gt; &quot;x&quot;.txt\"  />",
      "<uninstall_file path=\"" + r + "/Uninstall%s%n.xml\" type=\"defer\" />",
      "<uninstall_folder path=\"" + r + "/Data\" type=\"recursive\" option_message=\"Don't &quot;lose&quot; "
          "&lt;saves&gt; &amp; " + std::string(1100, 'm') + "\" />",
      "<uninstall_folder path=\"" + r + "/Mods\" type=\"recursive\" />",
      "<remove_registry_key key=\"Software\\Dusk\" value=\"Path\" flags=\"2\" />",
      "</uninstall>",
  });
  EXPECT_EQ(TestFiles::Read(*dir_ / "Uninstall%s%n.xml"), expected);
  EXPECT_FALSE(TestFiles::Exists(*dir_ / "passing.txt"));
}

// Paths are compared without regard to case: deleting gone.txt drops the entry Gone.TXT, and
// adding new.txt finds NEW.TXT already listed, so that entry keeps its spelling and its defer
// rule. GoneDir goes with everything nested in its element, three lines of the old record that
// leave one empty line. The XML comment is not carried over. What is new goes before the closing
// tag: files, folders, then extra lines.
TEST_F(UninstallDataTest, AnUpdateDropsWhatTheInstallDeletesAndAppendsWhatItCreatesOnce) {
  const std::string r = Dir();
  MakeFile("kept.txt");
  MakeFile("gone.txt");
  MakeFolder("GoneDir");
  MakeFile("GoneDir/inside.txt");
  MakeFile("Uninstall.xml",
           Lines({
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
               "<!-- from the first install -->",
               "<uninstall product=\"Old &amp; Gold\">",
               "<localization>",
               "Saves                                             Keep &lt;them&gt;",
               "</localization>",
               "<uninstall_file path=\"" + r + "/kept.txt\"  />",
               "<uninstall_file path=\"" + r + "/Gone.TXT\"  />",
               "<uninstall_folder path=\"" + r + "/GoneDir\" type=\"recursive\"><note>all of <b>it</b>",
               "<uninstall_file path=\"" + r + "/GoneDir/inside.txt\" /></note>",
               "</uninstall_folder>",
               "<uninstall_file path=\"" + r + "/NEW.TXT\" type=\"defer\" />",
               "<remove_registry_key key=\"K &amp; L\" value=\"V\" flags=\"1\" />",
               "</uninstall>",
           }));
  // The first line already stands in the old record and must not appear twice. The second differs
  // only in its value, "W" for "V", and is appended.
  gInstallerState.extraUninstallLines = {"<remove_registry_key key=\"K &amp; L\" value=\"V\" flags=\"1\" />",
                                         "<remove_registry_key key=\"K &amp; L\" value=\"W\" flags=\"1\" />"};

  Declare(1, DeleteFile(P("gone.txt")));
  Declare(1, DeleteFolder(P("GoneDir")));
  Declare(1, AddFile(P("kept.txt"), kNormal));
  Declare(1, AddFile(P("new.txt"), kNormal));
  Declare(1, AddFile(P("added & more.txt"), kDefer));
  Declare(1, AddFolder(P("NewDir"), kNormal));
  Record(1, &UpdateUninstallData::Create, "Uninstall.xml");

  const std::vector<Result> executed = Install();
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_EQ(executed[0].severity, Result::SUCCESS) << executed[0].message;

  // The line ends around a dropped entry stay; an element written back that had no
  // content is closed the short way.
  const std::string expected = Lines({
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<uninstall product=\"Old &amp; Gold\">",
      "<localization>",
      "Saves                                             Keep &lt;them&gt;",
      "</localization>",
      "<uninstall_file path=\"" + r + "/kept.txt\" />",
      "",
      "",
      "<uninstall_file path=\"" + r + "/NEW.TXT\" type=\"defer\" />",
      "<remove_registry_key key=\"K &amp; L\" value=\"V\" flags=\"1\" />",
      "<uninstall_file path=\"" + r + "/added &amp; more.txt\" type=\"defer\" />",
      "<uninstall_folder path=\"" + r + "/NewDir\"  />",
      "<remove_registry_key key=\"K &amp; L\" value=\"W\" flags=\"1\" />",
      "</uninstall>",
  });
  EXPECT_EQ(TestFiles::Read(*dir_ / "Uninstall.xml"), expected);
  EXPECT_FALSE(TestFiles::Exists(*dir_ / "GoneDir"));
}

// The folder holds no record before this install, so the update in pass 2 can only read the
// working file that pass 1 wrote.
TEST_F(UninstallDataTest, AnUpdateOfARecordThatAnEarlierPassWroteReadsItFromThere) {
  Declare(1, AddFile(P("first.txt"), kNormal));
  Record(1, &CreateUninstallData::Create, "Uninstall.xml");
  Declare(2, DeleteFile(P("first.txt")));
  Declare(2, AddFile(P("second.txt"), kNormal));
  // By now second.txt is in the pass 1 record and first.txt is not, since both were planned before
  // anything was written. The update therefore has nothing to add or drop.
  Record(2, &UpdateUninstallData::Create, "Uninstall.xml");

  const std::vector<Result> executed = Install();
  ASSERT_EQ(executed.size(), 2u);
  for (const Result& result : executed) EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;

  // The first pass's record already knew the whole install; the update keeps it as it is.
  const std::string r = Dir();
  // No ProductName symbol is set here, so the product attribute shows the default name. The single
  // space before each closing slash tells that the update wrote the entries back.
  EXPECT_EQ(TestFiles::Read(*dir_ / "Uninstall.xml"),
            Lines({
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                "<uninstall product=\"Quorvane Updater\">",
                "<localization>",
                "</localization>",
                "<uninstall_file path=\"" + r + "/second.txt\" />",
                "<uninstall_file path=\"" + r + "/Uninstall.xml\" type=\"defer\" />",
                "</uninstall>",
            }));
}

TEST_F(UninstallDataTest, AnUpdateThatCannotBeDoneWarnsAndLeavesTheOldRecordAsItWas) {
  const std::string intact = Lines({
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<uninstall product=\"Old\">",
      "<uninstall_file path=\"/somewhere/else.txt\"  />",
      "</uninstall>",
  });
  struct Case {
    const char* title;
    std::string old;  // the record on disk before the install
    // Between the placeholders and Execute, with the old record and the new one's
    // working file.
    std::function<void(const std::string& record, const std::string& working)> meddle;
    const char* says;  // a part of the warning
    bool recordStays;
  };
  // For the rows in which the old content is itself the trouble and nothing has to change between
  // the phases.
  const auto leave = [](const std::string&, const std::string&) {};
  const Case cases[] = {
      {"a broken record", "<?xml version=\"1.0\"?>\r\n<uninstall>\r\n<uninstall_file path=\"x\"\r\n", leave,
       "Expat: ", true},
      {"an empty record", "", leave, "Expat: ", true},
      {"a record gone since the install was planned", intact,
       [](const std::string& record, const std::string&) { ::unlink(record.c_str()); }, "Uninstall.xml", false},
      {"a new record that cannot be written", intact,
       [](const std::string&, const std::string& working) {
         ::unlink(working.c_str());
         // A folder under the working name makes opening it for writing fail for every user, while
         // permission bits would not stop a test that runs as root.
         TestFiles::MakeDirectories(working);
       },
       ".temp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Begin();
    const std::string record = *dir_ / "Uninstall.xml";
    MakeFile("Uninstall.xml", c.old);
    Declare(1, AddFile(P("new.txt"), kNormal));
    Record(1, &UpdateUninstallData::Create, "Uninstall.xml");

    const std::vector<Result> executed = Install([&] {
      const std::string working = ToPosixPath(gConflictManager.GetWorkingPathForPath(1, P("Uninstall.xml").c_str()));
      // If both were the same path, removing the working file would remove the old record, and the
      // last row would show nothing.
      EXPECT_NE(working, record);
      c.meddle(record, working);
    });
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0].severity, Result::WARNING);
    EXPECT_NE(executed[0].message.find(c.says), std::string::npos) << executed[0].message;

    // Never an empty or half-written record in the old one's place; the rest of the
    // install goes in.
    EXPECT_EQ(TestFiles::Exists(record), c.recordStays);
    if (c.recordStays) {
      EXPECT_EQ(TestFiles::Read(record), c.old);
    }
    EXPECT_TRUE(TestFiles::Exists(*dir_ / "new.txt"));
  }
}

// The update bows out while planning, so no placeholder appears under the record's name, and
// Execute must then succeed for a path that was not planned.
TEST_F(UninstallDataTest, AnUpdateWithNothingToUpdatePlansNothingAndSucceeds) {
  struct Case {
    const char* title;
    bool targetRoot;
    bool folderAtRecord;
  } const cases[] = {
      {"no target root", false, false},
      {"no record", true, false},
      {"a folder where the record would be", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Begin();
    if (c.folderAtRecord) MakeFolder("Uninstall.xml");
    // P builds full paths from dir_, so new.txt can still be planned without a root; only the
    // relative record path depends on it.
    if (!c.targetRoot) gInstallerState.targetRoot.clear();
    Declare(1, AddFile(P("new.txt"), kNormal));
    Record(1, &UpdateUninstallData::Create, "Uninstall.xml");

    const std::vector<Result> executed = Install();
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0].severity, Result::SUCCESS) << executed[0].message;
    // The listing shows that nothing was added beside new.txt: no record, no working file. The
    // folder named like a record stays where it was.
    EXPECT_EQ(TestFiles::ListNames(Dir()), c.folderAtRecord ? "Uninstall.xml new.txt" : "new.txt");
  }
}

// Runs the phases by hand because Install would go on to commit. A new record that fails is an
// error, where an update only warns.
TEST_F(UninstallDataTest, ANewRecordThatCannotBeWrittenFailsTheInstall) {
  Record(1, &CreateUninstallData::Create, "Uninstall.xml");
  gInstallerState.pass = 1;
  ASSERT_FALSE(steps_[0].op->ConflictCheck().IsError());
  std::vector<Result> results;
  ASSERT_TRUE(gConflictManager.CreateAllObjects(results));
  const std::string working = gConflictManager.GetWorkingPathForPath(1, P("Uninstall.xml").c_str());
  // Removing the placeholder is enough to make Execute fail: it does not make the file anew.
  ASSERT_EQ(::unlink(ToPosixPath(working).c_str()), 0);

  const Result result = steps_[0].op->Execute();
  EXPECT_EQ(result.severity, Result::ERROR);
  EXPECT_NE(result.message.find(ToPosixPath(working)), std::string::npos) << result.message;
}

// A missing or empty path passes the parser and is caught by Validate. Attribute names are matched
// with their case, so "Path" is refused, yet Validate succeeds in that row because the correct
// "path" before it had already been taken.
TEST_F(UninstallDataTest, ElementsTakeOnlyANonEmptyPath) {
  struct Case {
    Factory create;
    std::vector<const char*> attributes;
    const char* parsed;     // null: success
    const char* validated;  // null: success
  } const cases[] = {
      {&CreateUninstallData::Create, {"path", "Uninstall.xml"}, nullptr, nullptr},
      {&CreateUninstallData::Create, {"path", ""}, nullptr,
       "Path not specified. <ContactTechSupport> (CreateUninstallData::Validate)"},
      {&UpdateUninstallData::Create, {}, nullptr,
       "Path not specified. <ContactTechSupport> (UpdateUninstallData::Validate)"},
      {&UpdateUninstallData::Create, {"path", "Uninstall.xml", "Path", "x"},
       "Unrecognized attribute \"Path\". (AttributeParser::Parse)", nullptr},
  };
  for (const Case& c : cases) {
    Result parsed;
    const std::unique_ptr<Op> op = Make(c.create, c.attributes, &parsed);
    // Holds for the row with the parse error as well; without an operation the Validate call below
    // would go through a null pointer.
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(parsed.severity, c.parsed ? Result::ERROR : Result::SUCCESS);
    if (c.parsed) {
      EXPECT_EQ(parsed.message, c.parsed);
    }
    const Result validated = op->Validate();
    EXPECT_EQ(validated.severity, c.validated ? Result::ERROR : Result::SUCCESS);
    if (c.validated) {
      EXPECT_EQ(validated.message, c.validated);
    }
  }
}

}  // namespace
