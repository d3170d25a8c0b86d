// The install script reader: which operations each element makes and in what order, the
// sections that `if` skips, `replace` and the symbols each load starts from, the
// deprecated elements and what they become, unknown elements and attributes, and loads
// from disk and from an archive.
#include <gtest/gtest.h>
#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Support/TempDir.h"
#include "app/ProductSymbolTable.h"
#include "base/GlobalSymbols.h"
#include "base/VRKArchive.h"
#include "ops/FolderScopes.h"
#include "ops/MessageOps.h"
#include "phases/Conditions.h"
#include "phases/InstallLog.h"
#include "phases/InstallerState.h"
#include "phases/OpList.h"
#include "repack/RepackOp.h"
#include "script/DeprecatedElements.h"
#include "script/FileListParser.h"
#include "script/InstallerFileList.h"
#include "Installer/tables/TablesTesting.h"

namespace {

using Names = std::vector<std::string>;

// Works on the dynamic type behind the reference, so a list of Op pointers yields names like
// "OpenPass". __cxa_demangle returns a malloc buffer that the caller must free; on failure it
// returns null, the mangled name is used instead, and freeing null does nothing.
std::string ClassName(const Op& op) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(op).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : typeid(op).name();
  std::free(demangled);
  return name;
}

// An operation as a case names it: its class, and for a message operation the text it
// will speak, so that expansion is visible.
std::string Describe(Op& op) {
  // Operations outside the MessageOp family get the class name alone, which is why a progress
  // element shows up below as plain "ProgressOp" while a warn shows as "WarnOp:w".
  std::string name = ClassName(op);
  if (auto* message = dynamic_cast<MessageOp*>(&op)) name += ":" + message->Validate().message;
  return name;
}

// The reader over a real op list, noting each operation it appends and each element that
// reaches its tables, the rewritten ones included ("/name" for an end tag).
class RecordingReader : public FileListParser {
 public:
  // The base class is constructed before the members, so list does not exist yet when it is passed
  // on. The base constructor can bind to it but must not use it.
  RecordingReader() : FileListParser(list) {}

  // The document goes in as pointer and length, so the length has to fit an int.
  Result Read(const std::string& document) {
    return LoadXMLFromMemory(document.data(), static_cast<int>(document.size()));
  }
  template <typename T>
  Result Create(const char** attributes) {
    // Gives a test direct access to the inherited CreateOp with a factory type of its own, without
    // reading a document that leads there.
    return CreateOp<T>(attributes);
  }

  // Owns the operations that ops points to, so those pointers are good for as long as this list
  // keeps its contents. Both go together with the reader.
  OpList list;
  std::vector<Op*> ops;  // owned by the list
  // Start and end tags in the order they arrive, whether or not they make an operation; tags
  // inside a skipped branch are noted too.
  Names elements;

  Names Described() const {
    Names names;
    // Runs after the reading is over, so a message's text here is what the operation kept, not
    // what the symbols say at this moment.
    for (Op* op : ops) names.push_back(Describe(*op));
    return names;
  }

 protected:
  void AppendOp(std::unique_ptr<Op> op) override {
    // The raw pointer must be taken before the move below, which leaves op empty. Handing over the
    // unique_ptr does not relocate the operation, so the pointer still refers to it afterwards.
    ops.push_back(op.get());
    FileListParser::AppendOp(std::move(op));
  }
  Result StartElement(const char* name, const char** attributes) override {
    // Noted before the base class acts. A deprecated element is fed back through this same virtual
    // method as its replacements, so "move" comes before the "delete" and "repack_into" it turns
    // into.
    elements.push_back(name);
    return FileListParser::StartElement(name, attributes);
  }
  Result EndElement(const char* name) override {
    // Noted before the base class runs, as for start tags. The slash keeps an end tag apart from a
    // start tag of the same name in the one list.
    elements.push_back(std::string("/") + name);
    return FileListParser::EndElement(name);
  }
};

// A message that names the element's line: before, the line, after.
::testing::AssertionResult NamesALine(const Result& result, int severity, const std::string& before,
                                      const std::string& after, unsigned line) {
  const std::string expected = before + std::to_string(line) + after;
  if (result.severity == severity && result.message == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected severity " << severity << " \"" << expected << "\", got "
                                       << result.severity << " \"" << result.message << "\"";
}

// The warning texts are split where the line number goes, so that NamesALine can insert the number
// each case expects.
const std::string kMoveWarningStart = "The <move> tag is deprecated. (Used on line ";
const std::string kMoveWarningEnd =
    " of the installer file list.) <ContactTechSupport> (FileListParser::SynthesizeMoveOp)";
const std::string kCopyWarningStart = "The <copy> and <extract> tags are deprecated. (Used on line ";
const std::string kCopyWarningEnd =
    " of the installer file list.) <ContactTechSupport> (FileListParser::SynthesizeCopyOp)";

// The reader works on global tables for symbols, conditions and state, so whatever one test leaves
// there would change the next. Cleaning both before and after protects these tests from others and
// others from these.
class FileListParserTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    gScriptSymbols.Clear();
    // The one script symbol every test starts with. It is a default, so a load that begins from
    // the defaults gets "Duskhaven" back even after an earlier script replaced it.
    gScriptSymbols.AddSymbol("Product", "Duskhaven");
    gProductSymbols.Clear();
    gConditions.ClearInstallConditions();
    // "Yes" is the condition that holds in these tests. "No" is not set at all, and an `if` on it
    // therefore counts as false.
    gConditions.SetInstallCondition("Yes", true);
    gInstallerState.Reset();
    gInstallLog.Clear();
  }
};

// One document with the operations and the severity it should give. The document pointer does not
// own its text, so a string built at run time has to outlive the case. The message is not compared
// here; tests that care about it have tables of their own.
struct DocumentCase {
  const char* what;
  const char* document;
  Names ops;
  int severity;
};

void ExpectDocument(const DocumentCase& c) {
  RecordingReader reader;
  const Result result = reader.Read(c.document);
  EXPECT_EQ(result.severity, c.severity) << c.what << ": " << result.message;
  EXPECT_EQ(reader.Described(), c.ops) << c.what;
  // Equal counts show that every operation in the list went through AppendOp, so the recorded
  // names are the complete contents and not just a part.
  EXPECT_EQ(reader.list.Count(), reader.ops.size()) << c.what;
}

// An element with a scope makes one operation at its start tag and another at its end tag, so
// nested scopes close in reverse: base, source, target gives CloseTargetPath, CloseSourcePath,
// CloseBase. Simple elements make theirs at the start tag. The "Win32" condition is not set here,
// so the end of an install adds nothing except EndInstall.
TEST_F(FileListParserTest, EveryWiredElementMakesItsOperationsInDocumentOrder) {
  const DocumentCase cases[] = {
      {"install", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<install/>", {"BeginInstall", "OpenPass", "EndInstall"},
       Result::SUCCESS},
      {"multipass_install and its passes, which have no end",
       "<multipass_install><pass/><pass></pass></multipass_install>",
       {"BeginInstall", "OpenPass", "OpenPass", "EndInstall"},
       Result::SUCCESS},
      {"the folder scopes, nested",
       "<disc name='Disc 1' with_title='DKH1'><base path='Data'><source location='user'><target location='user'>"
       "<nonfatal><log message='inside'/></nonfatal></target></source></base></disc>",
       {"RequestCD", "OpenBase", "OpenSourcePath", "OpenTargetPath", "BeginNonfatal", "LogOp:inside", "EndNonfatal",
        "CloseTargetPath", "CloseSourcePath", "CloseBase", "CloseDisc"},
       Result::SUCCESS},
      {"archives, repack targets and repacks",
       "<install><archive path='Data\\base.vrk'><repack_into type='file'><repack input0='a.txt' to='b.txt'/>"
       "</repack_into></archive></install>",
       {"BeginInstall", "OpenPass", "OpenArchive", "OpenRepackTarget", "RepackOp", "CloseRepackTarget", "CloseArchive",
        "EndInstall"},
       Result::SUCCESS},
      {"file-system operations",
       "<install><create_folder path='Data'/><delete type='file' path='old.txt'/>"
       "<must_exist type='file' path='Duskhaven.app'/><launch_on_shutdown path='Duskhaven.app'/>"
       "<pad_install_size megabytes='10'/></install>",
       {"BeginInstall", "OpenPass", "CreateFolder", "DeleteFile", "MustExist", "LaunchOnShutdown", "PadInstallSize",
        "EndInstall"},
       Result::SUCCESS},
      {"shortcuts, registry values and system entries",
       "<install><create_shortcut origin='user' path='Duskhaven.app' shortcut_name='Duskhaven'/>"
       "<registry_key where='machine' key_name='Duskhaven' value_name='InstallPath' target_path='Duskhaven.app'/>"
       "<remove_registry_key key='Duskhaven' value='Patch' flags='4'/>"
       "<add_remove_programs product='Duskhaven' icon_path='Duskhaven.app' uninstaller_path='Uninstaller.app'/>"
       "<install_directx minimum_version='9,c' version_string='9.0c'/></install>",
       {"BeginInstall", "OpenPass", "CreateShortcut", "CreateRegistryKey", "RemoveRegistryKey",
        "CreateAddRemoveProgramsEntry", "InstallDirectX", "EndInstall"},
       Result::SUCCESS},
      {"messages, each expanded once",
       "<install><flunk message='no {Product}'/><warn message='w'/><log message='l'/><progress message='p'/></install>",
       {"BeginInstall", "OpenPass", "FlunkOp:no Duskhaven", "WarnOp:w", "LogOp:l", "ProgressOp", "EndInstall"},
       Result::SUCCESS},
      {"uninstall data",
       "<install><create_uninstall_data path='Uninstall.xml'/><update_uninstall_data path='Uninstall.xml'/></install>",
       {"BeginInstall", "OpenPass", "CreateUninstallData", "UpdateUninstallData", "EndInstall"},
       Result::SUCCESS},
      {"elements that make nothing, text and comments",
       "<install>text<!-- a comment --><replace symbol='A' with='B'/><if true_condition='Yes'><then></then>"
       "<else/></if>more text</install>",
       {"BeginInstall", "OpenPass", "EndInstall"},
       Result::SUCCESS},
      {"no nesting is checked: any element holds any other",
       "<warn message='outer'><disc name='d' with_title='t'/><install/></warn>",
       {"WarnOp:outer", "RequestCD", "CloseDisc", "BeginInstall", "OpenPass", "EndInstall"},
       Result::SUCCESS},
  };
  // Each case gets a new reader, but the global tables are cleaned per test and not per case. The
  // symbol A that one case sets is still there for the cases after it, none of which uses it.
  for (const DocumentCase& c : cases) ExpectDocument(c);
}

// With the "Win32" condition set, the end tag of install puts three operations ahead of
// EndInstall: a target path scope, the uninstall data, and the end of that scope.
TEST_F(FileListParserTest, AnOtherPlatformsInstallAlsoWritesItsUninstallRecord) {
  gConditions.SetInstallCondition("Win32", true);
  {
    RecordingReader reader;
    EXPECT_EQ(reader.Read("<install/>").severity, Result::SUCCESS);
    EXPECT_EQ(reader.Described(), (Names{"BeginInstall", "OpenPass", "OpenTargetPath", "CreateUninstallData",
                                         "CloseTargetPath", "EndInstall"}));
    // Stops the test if the count is wrong, because the next line indexes the vector. Position 2
    // follows BeginInstall and OpenPass, and the recorded names above have it as the
    // OpenTargetPath.
    ASSERT_EQ(reader.ops.size(), 6u);
    EXPECT_EQ(static_cast<OpenTargetPath*>(reader.ops[2])->GetLocation(), OpenSourceOrTargetPath::kUninstall);
  }
  // The presence of this product symbol decides between the two forms: without it the record is
  // created, with it the existing one is updated. The operations around it stay the same.
  gProductSymbols.AddSymbol("BaseUninstallRegistryKey", "Duskhaven");
  RecordingReader updating;
  EXPECT_EQ(updating.Read("<install/>").severity, Result::SUCCESS);
  EXPECT_EQ(updating.Described(), (Names{"BeginInstall", "OpenPass", "OpenTargetPath", "UpdateUninstallData",
                                         "CloseTargetPath", "EndInstall"}));
  // A multipass install has no such ending.
  RecordingReader multipass;
  EXPECT_EQ(multipass.Read("<multipass_install/>").severity, Result::SUCCESS);
  EXPECT_EQ(multipass.Described(), (Names{"BeginInstall", "EndInstall"}));
}

TEST_F(FileListParserTest, SkippedSectionsCreateNothing) {
  // Builds one false `if` holding forty true ones. If an inner true condition could switch
  // creation on again, the warning in the middle would appear.
  std::string deep = "<install><if true_condition='No'>";
  for (int i = 0; i < 40; ++i) deep += "<if true_condition='Yes'>";
  deep += "<warn message='deep'/>";
  for (int i = 0; i < 40; ++i) deep += "</if>";
  // The last closing tag ends the false `if` itself: 40 inner ends plus this one match the 41
  // starts, so the reader is back in the install and "after" must be created.
  deep += "</if><warn message='after'/></install>";

  // A section counts as skipped when any level around it is skipped, whatever its own condition
  // says. An else turns its own `if` around, and its end tag turns it back: in the second case "a"
  // and "c" are dropped and "b" is kept. In a skipped section no factory looks at the attributes,
  // so a wrong one goes unreported.
  const DocumentCase cases[] = {
      {"a false if",
       "<install><if true_condition='No'><warn message='a'/><repack input0='a'/><install/></if></install>",
       {"BeginInstall", "OpenPass", "EndInstall"},
       Result::SUCCESS},
      {"the else of a false if, and after it the true branch again",
       "<install><if true_condition='No'><warn message='a'/><else><warn message='b'/></else><warn message='c'/>"
       "</if></install>",
       {"BeginInstall", "OpenPass", "WarnOp:b", "EndInstall"},
       Result::SUCCESS},
      {"then of a true if, its else skipped",
       "<install><if true_condition='Yes'><then><warn message='a'/></then><else><warn message='b'/></else></if>"
       "</install>",
       {"BeginInstall", "OpenPass", "WarnOp:a", "EndInstall"},
       Result::SUCCESS},
      {"a true if inside a false one, its else too",
       "<install><if true_condition='No'><if true_condition='Yes'><warn message='a'/><else><warn message='b'/>"
       "</else></if></if><warn message='c'/></install>",
       {"BeginInstall", "OpenPass", "WarnOp:c", "EndInstall"},
       Result::SUCCESS},
      {"forty true levels inside a false one", deep.c_str(), {"BeginInstall", "OpenPass", "WarnOp:after", "EndInstall"},
       Result::SUCCESS},
      {"a refused attribute inside a skipped branch is not seen",
       "<install><if true_condition='No'><flunk colour='red'/></if></install>",
       {"BeginInstall", "OpenPass", "EndInstall"},
       Result::SUCCESS},
      {"a replace inside a skipped branch sets nothing",
       "<install><if true_condition='No'><replace symbol='Product' with='Other'/></if>"
       "<warn message='{Product}'/></install>",
       {"BeginInstall", "OpenPass", "WarnOp:Duskhaven", "EndInstall"},
       Result::SUCCESS},
  };
  for (const DocumentCase& c : cases) ExpectDocument(c);

  // Inside a skipped branch the deprecation warning is still given, and an unknown
  // element is still refused.
  RecordingReader moved;
  const Result warned = moved.Read("<install>\n<if true_condition='No'>\n<move from='a' to='b'/></if></install>");
  EXPECT_TRUE(NamesALine(warned, Result::WARNING, kMoveWarningStart, kMoveWarningEnd, 3));
  EXPECT_EQ(moved.Described(), (Names{"BeginInstall", "OpenPass", "EndInstall"}));
  // The move is seen, but none of its replacements is: in a skipped branch the rewritten elements
  // are not fed back to the reader.
  EXPECT_EQ(moved.elements, (Names{"install", "if", "move", "/move", "/if", "/install"}));

  RecordingReader copied;
  // An `if` without a condition is skipped like a false one: the extract gives its warning and
  // leaves no operation.
  EXPECT_TRUE(NamesALine(copied.Read("<if><extract from='a'/></if>"), Result::WARNING, kCopyWarningStart,
                         kCopyWarningEnd, 1));
  EXPECT_TRUE(copied.ops.empty());

  RecordingReader unknown;
  // The element name is looked up before the skipping takes effect, so a misspelt element is
  // reported even in a branch that does not apply on this machine.
  const Result refused = unknown.Read("<install><if true_condition='No'><bogus/></if></install>");
  EXPECT_EQ(refused.severity, Result::ERROR);
  EXPECT_EQ(refused.message, "Unrecognized attribute \"bogus\". (AttributeParser::Parse)");
}

TEST_F(FileListParserTest, ReplaceSetsASymbolForTheElementsThatFollow) {
  RecordingReader reader;
  // The steps are ordered so that each warning shows the state of the symbol at that point: unset,
  // set, set to text that itself looks like a symbol, set to nothing, and set to text with percent
  // signs.
  EXPECT_EQ(reader.Read("<install><warn message='{X}'/><replace symbol='X' with='Y'/><warn message='{X}'/>"
                        "<replace symbol='Edition' with='{Product}'/><warn message='{Edition}'/>"
                        "<replace symbol='X'/><warn message='[{X}]'/>"
                        "<replace symbol='Format' with='%s%n%s'/><warn message='{Format}'/></install>")
                .severity,
            Result::SUCCESS);
  // Before the replace the name is no symbol yet; the value is stored verbatim and the
  // op's one expansion inserts it as it stands; an absent "with" is the empty text; a
  // value is never a format.
  EXPECT_EQ(reader.Described(), (Names{"BeginInstall", "OpenPass", "WarnOp:{X}", "WarnOp:Y", "WarnOp:{Product}",
                                       "WarnOp:[]", "WarnOp:%s%n%s", "EndInstall"}));
  // What the document set lives in the global table and not in the reader. This puts the defaults
  // back before the refusals below.
  gScriptSymbols.RestoreDefaults();

  struct Case {
    const char* document;
    const char* message;
  };
  // A missing symbol and an empty one give the same message, which ends in a line break; the
  // comparison is exact, so the break counts.
  const Case refusals[] = {
      {"<replace with='Y'/>",
       "A replace tag is missing its symbol. <ContactTechSupport> (FileListParser::CreateSymbol)\n"},
      {"<replace symbol='' with='Y'/>",
       "A replace tag is missing its symbol. <ContactTechSupport> (FileListParser::CreateSymbol)\n"},
      {"<replace symbol='Product' with='Y' scope='all'/>",
       "Unrecognized attribute \"scope\". (AttributeParser::Parse)"},
  };
  for (const Case& c : refusals) {
    RecordingReader refused;
    const Result result = refused.Read(c.document);
    EXPECT_EQ(result.severity, Result::ERROR) << c.document;
    EXPECT_EQ(result.message, c.message) << c.document;
    // In the last case symbol and with are both valid and come before the refused attribute, yet
    // Product keeps its value. The symbol is stored after all attributes have been accepted, not
    // while they are read.
    EXPECT_EQ(gScriptSymbols.Substitute("{Product}"), "Duskhaven") << c.document;
  }
}

// The rewritten elements as a case writes them: "name a=1 b=2", "/name" for an end tag.
std::string Render(const ElementRewrite& rewrite) {
  std::string text;
  for (const SynthesizedElement& element : rewrite.elements) {
    if (!text.empty()) text += " | ";
    text += element.isEnd ? std::string("/") + element.name : element.name;
    // Names and values alternate in one flat vector, so the step is 2. Writing the bound as i + 1
    // < size also covers an element without attributes, where size - 1 would wrap around.
    for (size_t i = 0; i + 1 < element.attributes.size(); i += 2) {
      text += " " + element.attributes[i] + "=" + element.attributes[i + 1];
    }
    // Array() gives the form that StartElement takes: the same strings followed by a null pointer
    // that marks the end, hence one entry more than the attributes.
    const std::vector<const char*> array = element.Array();
    EXPECT_EQ(array.size(), element.attributes.size() + 1);
    EXPECT_EQ(array.back(), nullptr);
  }
  return text;
}

TEST_F(FileListParserTest, DeprecatedElementsBecomeTheirReplacementsWithOneExpansionEach) {
  // Data refers to Root, so the number of expansions can be read off the result: "{Data}a.txt"
  // becomes "{Root}Data\a.txt" after one and "Install\Data\a.txt" after two.
  gScriptSymbols.AddSymbol("Data", "{Root}Data\\");
  gScriptSymbols.AddSymbol("Root", "Install\\");
  gScriptSymbols.AddSymbol("On", "1");
  using Rewrite = ElementRewrite (*)(const char**);
  struct Case {
    const char* what;
    Rewrite rewrite;
    // Written without the closing null; the loop below adds it.
    std::vector<const char*> attributes;
    const char* elements;
  };
  // The rewritten attributes have a fixed order, whatever order the script used: optional before
  // from still gives path, then optional. For a copy, conflict, uninstall and type_and_creator go
  // to the repack_into, the last as options=type_and_creator/value, while input, to and size go to
  // the repack. A copy's from and input0 fill the same place, so the later one wins.
  const Case cases[] = {
      {"move, optional", &RewriteMove, {"from", "a.txt", "to", "b.txt", "optional", "1"},
       "delete type=file path=a.txt optional=1 __use_source_path__=1 | repack_into type=file | nonfatal | "
       "repack input0=a.txt to=b.txt size=1? | /nonfatal | /repack_into"},
      {"move without optional", &RewriteMove, {"from", "a.txt", "to", "b.txt"},
       "delete type=file path=a.txt __use_source_path__=1 | repack_into type=file | "
       "repack input0=a.txt to=b.txt size=1? | /repack_into"},
      {"move, optional 0 is passed on yet not optional", &RewriteMove, {"optional", "0", "to", "b.txt"},
       "delete type=file optional=0 __use_source_path__=1 | repack_into type=file | repack to=b.txt size=1? | "
       "/repack_into"},
      {"move, optional through a symbol", &RewriteMove, {"optional", "{On}", "from", "a"},
       "delete type=file path=a optional=1 __use_source_path__=1 | repack_into type=file | nonfatal | "
       "repack input0=a size=1? | /nonfatal | /repack_into"},
      {"move, expanded one level", &RewriteMove, {"from", "{Data}a.txt", "to", "{Root}b.txt"},
       "delete type=file path={Root}Data\\a.txt __use_source_path__=1 | repack_into type=file | "
       "repack input0={Root}Data\\a.txt to=Install\\b.txt size=1? | /repack_into"},
      {"copy, every attribute", &RewriteCopy,
       {"from", "a", "to", "b", "size", "12", "type_and_creator", "TEXT/ttxt", "conflict", "replace/new", "uninstall",
        "skip"},
       "repack_into type=file conflict=replace/new uninstall=skip options=type_and_creator/TEXT/ttxt | "
       "repack input0=a to=b size=12 | /repack_into"},
      {"copy, input0 after from wins", &RewriteCopy, {"from", "a", "input0", "c", "to", "b"},
       "repack_into type=file | repack input0=c to=b | /repack_into"},
      {"copy, from after input0 wins", &RewriteCopy, {"input0", "c", "from", "a"},
       "repack_into type=file | repack input0=a | /repack_into"},
      {"copy, expanded one level", &RewriteCopy, {"from", "{Data}x", "type_and_creator", "{Data}"},
       "repack_into type=file options=type_and_creator/{Root}Data\\ | repack input0={Root}Data\\x | /repack_into"},
      {"copy without attributes", &RewriteCopy, {}, "repack_into type=file | repack | /repack_into"},
  };
  for (const Case& c : cases) {
    // The cases are const, so the terminating null goes on a copy. For the case without attributes
    // the array is then just that null.
    std::vector<const char*> attributes = c.attributes;
    attributes.push_back(nullptr);
    const ElementRewrite rewrite = c.rewrite(attributes.data());
    EXPECT_EQ(rewrite.refusal.severity, Result::SUCCESS) << c.what << ": " << rewrite.refusal.message;
    EXPECT_EQ(Render(rewrite), c.elements) << c.what;
  }

  // An attribute the element does not have refuses it at once, whatever comes after.
  const char* moveAttributes[] = {"from", "a", "optinal", "1", "to", "b", nullptr};
  const ElementRewrite move = RewriteMove(moveAttributes);
  EXPECT_EQ(move.refusal.severity, Result::ERROR);
  EXPECT_EQ(move.refusal.message,
            "Unrecognized attribute \"optinal\". <ContactTechSupport> (FileListParser::SynthesizeMoveOp)");
  EXPECT_TRUE(move.elements.empty());
  const char* copyAttributes[] = {"path", "a", nullptr};
  const ElementRewrite copy = RewriteCopy(copyAttributes);
  EXPECT_EQ(copy.refusal.message,
            "Unrecognized attribute \"path\". <ContactTechSupport> (FileListParser::SynthesizeCopyOp)");
  EXPECT_TRUE(copy.elements.empty());
}

// Follows the rewritten elements through the reader itself. They arrive between the start and end
// tag of the deprecated element, and the result is a warning although every operation is made. No
// end tag is fed for delete or repack, since nothing is created at their end.
TEST_F(FileListParserTest, DeprecatedElementsAreReadAsTheElementsTheyBecome) {
  struct Case {
    const char* what;
    const char* document;
    Names elements;
    Names ops;
    // References to the constants near the top of the file, which live as long as the program, so
    // the table copies no text and nothing dangles.
    const std::string& warningStart;
    const std::string& warningEnd;
  };
  const Case cases[] = {
      {"move, optional", "<install><move from='a' to='b' optional='1'/></install>",
       {"install", "move", "delete", "repack_into", "nonfatal", "repack", "/nonfatal", "/repack_into", "/move",
        "/install"},
       {"BeginInstall", "OpenPass", "DeleteFile", "OpenRepackTarget", "BeginNonfatal", "RepackOp", "EndNonfatal",
        "CloseRepackTarget", "EndInstall"},
       kMoveWarningStart,
       kMoveWarningEnd},
      {"move", "<install><move from='a' to='b'/></install>",
       {"install", "move", "delete", "repack_into", "repack", "/repack_into", "/move", "/install"},
       {"BeginInstall", "OpenPass", "DeleteFile", "OpenRepackTarget", "RepackOp", "CloseRepackTarget", "EndInstall"},
       kMoveWarningStart,
       kMoveWarningEnd},
      {"copy and extract", "<install><copy from='a' to='b'/><extract from='c' to='d'/></install>",
       {"install", "copy", "repack_into", "repack", "/repack_into", "/copy", "extract", "repack_into", "repack",
        "/repack_into", "/extract", "/install"},
       {"BeginInstall", "OpenPass", "OpenRepackTarget", "RepackOp", "CloseRepackTarget", "OpenRepackTarget",
        "RepackOp", "CloseRepackTarget", "EndInstall"},
       kCopyWarningStart,
       kCopyWarningEnd},
  };
  for (const Case& c : cases) {
    RecordingReader reader;
    EXPECT_TRUE(NamesALine(reader.Read(c.document), Result::WARNING, c.warningStart, c.warningEnd, 1)) << c.what;
    EXPECT_EQ(reader.elements, c.elements) << c.what;
    EXPECT_EQ(reader.Described(), c.ops) << c.what;
  }

  // The rewrite's expansion and the operation's own: one level deeper than the same
  // value written in the element itself.
  gScriptSymbols.AddSymbol("Data", "{Root}Data\\");
  gScriptSymbols.AddSymbol("Root", "Install\\");
  RecordingReader expanded;
  expanded.Read("<install><repack_into type='file'><repack input0='{Data}a.txt' to='{Data}b.txt'/></repack_into>"
                "<move from='{Data}a.txt' to='{Data}b.txt'/></install>");
  // The ten are BeginInstall, OpenPass, then three for the written repack_into (2 to 4), four for
  // the move (5 to 8) and EndInstall. The two repacks are therefore at 3 and 7.
  ASSERT_EQ(expanded.ops.size(), 10u);
  const auto* direct = dynamic_cast<RepackOp*>(expanded.ops[3]);
  const auto* moved = dynamic_cast<RepackOp*>(expanded.ops[7]);
  ASSERT_NE(direct, nullptr);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(direct->GetInput0(), "{Root}Data\\a.txt");
  EXPECT_EQ(direct->GetTo(), "{Root}Data\\b.txt");
  // The move's path is expanded twice: the rewrite turns "{Data}a.txt" into "{Root}Data\a.txt",
  // and the repack operation turns that into "Install\Data\a.txt". The written repack above stops
  // after the first step.
  EXPECT_EQ(moved->GetInput0(), "Install\\Data\\a.txt");
  EXPECT_EQ(moved->GetTo(), "Install\\Data\\b.txt");
  // The rewrite gives a move's repack the size "1?", and the operation made from it reports its
  // size as approximate.
  EXPECT_TRUE(moved->IsApproximate());

  // A refused deprecated element makes nothing at all.
  RecordingReader refused;
  // Here the error replaces the deprecation warning as the result. The "/move" recorded below
  // comes from the document's own end tag, not from the rewrite.
  const Result result = refused.Read("<install><move from='a' into='b' optional='1'/></install>");
  EXPECT_EQ(result.severity, Result::ERROR);
  EXPECT_EQ(result.message, "Unrecognized attribute \"into\". <ContactTechSupport> (FileListParser::SynthesizeMoveOp)");
  EXPECT_EQ(refused.Described(), (Names{"BeginInstall", "OpenPass", "EndInstall"}));
  EXPECT_EQ(refused.elements, (Names{"install", "move", "/move", "/install"}));
}

TEST_F(FileListParserTest, UnknownElementsAndAttributes) {
  // An error does not stop the reading. An unknown element makes nothing itself, but its children
  // are handled as usual, so "inside" is created. "<Install/>" leaves the list empty because its
  // end tag is just as unknown as its start tag, so there is no EndInstall.
  const DocumentCase cases[] = {
      {"an unknown element, and the reading goes on",
       "<install><bogus><warn message='inside'/></bogus><warn message='after'/></install>",
       {"BeginInstall", "OpenPass", "WarnOp:inside", "WarnOp:after", "EndInstall"},
       Result::ERROR},
      {"an unknown outermost element", "<script><log message='l'/></script>", {"LogOp:l"}, Result::ERROR},
      {"a refused attribute still appends its operation", "<install><flunk message='m' colour='red'/></install>",
       {"BeginInstall", "OpenPass", "FlunkOp:m", "EndInstall"},
       Result::ERROR},
      {"element names are matched case-sensitively", "<Install/>", {}, Result::ERROR},
  };
  for (const DocumentCase& c : cases) ExpectDocument(c);

  struct Case {
    const char* document;
    const char* message;
  };
  // Element names and attributes are refused by the same AttributeParser::Parse, so the text says
  // "attribute" for an unknown element as well.
  const Case messages[] = {
      {"<install><bogus/></install>", "Unrecognized attribute \"bogus\". (AttributeParser::Parse)"},
      {"<install><flunk colour='red'/></install>", "Unrecognized attribute \"colour\". (AttributeParser::Parse)"},
      // Of equal severities the later wins.
      {"<install><flunk colour='red'/><warn size='2'/></install>",
       "Unrecognized attribute \"size\". (AttributeParser::Parse)"},
      // Both operations of install refuse the attribute and neither is made; the later
      // refusal is kept, and the end tag still closes the install.
      {"<install version='2'/>", "Unrecognized attribute. <ContactTechSupport> (OpenPass::Create)"},
      {"<multipass_install version='2'/>", "Unrecognized attribute. <ContactTechSupport> (BeginInstall::Create)"},
  };
  for (const Case& c : messages) {
    RecordingReader reader;
    const Result result = reader.Read(c.document);
    EXPECT_EQ(result.severity, Result::ERROR) << c.document;
    EXPECT_EQ(result.message, c.message) << c.document;
  }
  RecordingReader install;
  install.Read("<install version='2'/>");
  // The flunk above is appended in spite of its refused attribute, but BeginInstall and OpenPass
  // are not made at all, so the end tag's operation stands alone. Callers have to check the result
  // before they use the list.
  EXPECT_EQ(install.Described(), (Names{"EndInstall"}));
}

// A factory that makes nothing and says so with the given severity.
template <int severity>
struct MakesNothing {
  // Has the signature CreateOp expects of an operation's factory, and leaves the pointer it should
  // fill as it was, which is null.
  static Result Create(std::unique_ptr<Op>&, const char**) { return Result(severity, "said"); }
};

// Covers a factory that returns without an operation. Success or a mere message would hide that,
// so CreateOp turns both into an error with the current line, which is 1 as nothing has been read.
// A warning is passed on unchanged, and in no case is anything appended.
TEST_F(FileListParserTest, AFactoryThatMakesNothingWithoutAnErrorIsOne) {
  const char* none[] = {nullptr};
  RecordingReader reader;
  const std::string before = "Unknown XML parse error on line ";
  const std::string after = ". <ContactTechSupport> (FileListParser::CreateOp)";
  EXPECT_TRUE(NamesALine(reader.Create<MakesNothing<Result::SUCCESS>>(none), Result::ERROR, before, after, 1));
  EXPECT_TRUE(NamesALine(reader.Create<MakesNothing<Result::MESSAGE>>(none), Result::ERROR, before, after, 1));
  const Result warning = reader.Create<MakesNothing<Result::WARNING>>(none);
  EXPECT_EQ(warning.severity, Result::WARNING);
  EXPECT_EQ(warning.message, "said");
  EXPECT_TRUE(reader.ops.empty());
}

class FileListLoadTest : public FileListParserTest {
 protected:
  // The warnings the loaded script gives when it is validated.
  static std::vector<std::string> Warnings(OpList& ops) {
    // The load functions fill a plain OpList, so there is no recording reader to ask. Validating
    // the list makes each warn operation give its text, and the other operations in these scripts
    // add no result, so the expected vectors hold the warnings alone.
    std::vector<Result> results;
    ops.Validate(results);
    std::vector<std::string> texts;
    for (const Result& result : results) texts.push_back(result.message);
    return texts;
  }
  TempDir dir_;
};

TEST_F(FileListLoadTest, FromDiskAndFromAnArchiveEachFromTheDefaultSymbols) {
  ASSERT_TRUE(dir_.Valid());
  const std::string first = dir_ / "InstallerFileList.xml";
  ASSERT_TRUE(TestFiles::Write(first,
                               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                               "<install>\n"
                               "  <replace symbol=\"X\" with=\"Y\"/>\n"
                               "  <replace symbol=\"Product\" with=\"Other\"/>\n"
                               "  <warn message=\"{X} {Product}\"/>\n"
                               "</install>\n"));
  OpList ops;
  EXPECT_EQ(LoadInstallerFileList(first.c_str(), &ops).severity, Result::SUCCESS);
  // BeginInstall, OpenPass, WarnOp and EndInstall; the two replace elements set symbols and add no
  // operation.
  EXPECT_EQ(ops.Count(), 4u);
  EXPECT_EQ(Warnings(ops), (std::vector<std::string>{"Y Other"}));

  // The archived script uses the same two symbols but sets neither, so its warning shows what is
  // left over from the load before it.
  const std::string archivePath =
      TablesTesting::MakeArchive(dir_, "internal.vrk",
                                 {{"InstallCD\\InstallerFileList.xml",
                                   "<install><warn message=\"{X} {Product}\"/></install>"}});
  VRKArchive archive;
  ASSERT_FALSE(archive.Open(archivePath.c_str(), 0).IsError());
  OpList fromArchive;
  EXPECT_EQ(LoadInstallerFileListFromArchive(archive.GetHandle(), "InstallCD\\InstallerFileList.xml", &fromArchive)
                .severity,
            Result::SUCCESS);
  EXPECT_EQ(fromArchive.Count(), 4u);
  // X is unknown again and Product is back to its default, although the first load set them to "Y"
  // and "Other". Each load restores the defaults first, so one script cannot affect the next.
  EXPECT_EQ(Warnings(fromArchive), (std::vector<std::string>{"{X} Duskhaven"}));

  OpList missing;
  const Result notThere = LoadInstallerFileListFromArchive(archive.GetHandle(), "InstallCD\\Other.xml", &missing);
  EXPECT_EQ(notThere.severity, Result::ERROR);
  // Looks just for the place that raised the error, since the rest of the text is not part of what
  // this test fixes.
  EXPECT_NE(notThere.message.find("(VRKFile::OpenFromArchive)"), std::string::npos) << notThere.message;
  EXPECT_EQ(missing.Count(), 0u);
}

TEST_F(FileListLoadTest, AFailedLoadKeepsWhatItReadAndSaysWhy) {
  ASSERT_TRUE(dir_.Valid());
  OpList missing;
  // The temporary path string lives until the end of the full expression, so the pointer from
  // c_str() is good for the duration of the call.
  const Result notThere = LoadInstallerFileList((dir_ / "none.xml").c_str(), &missing);
  EXPECT_EQ(notThere.severity, Result::ERROR);
  // The slash binds tighter than the plus, so the path is joined first and then put between the
  // two pieces of text.
  EXPECT_EQ(notThere.message, "<CouldntOpenFile" + dir_ / "none.xml" + "> <ContactTechSupport> (InstallerFile::Open)");
  EXPECT_EQ(missing.Count(), 0u);

  const std::string broken = dir_ / "broken.xml";
  ASSERT_TRUE(TestFiles::Write(broken, "<install>\n<warn message='w'/>\n<log message='l'>\n</install>\n"));
  OpList ops;
  const Result result = LoadInstallerFileList(broken.c_str(), &ops);
  EXPECT_EQ(result.severity, Result::ERROR);
  EXPECT_EQ(result.message,
            "Expat: mismatched tag at line 4 of \"" + broken + "\". <ContactTechSupport> (XMLParser::InternalLoad)");
  // The operations made before the error stay in the list, and EndInstall is missing because its
  // end tag was not accepted. The count is the same 4 as for a good script above, so it says
  // nothing about success; the returned result does.
  EXPECT_EQ(ops.Count(), 4u);  // BeginInstall, OpenPass, WarnOp, LogOp
}

}  // namespace
