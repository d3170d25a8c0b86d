// registry_key and remove_registry_key against the registry emulation in a scratch home:
// what each attribute stores, the records that reach the preference files, the uninstall
// lines, and that nothing of it touches the registry before Postflight or fails the
// install there. The message table is empty, so "{Name}" shows as "<Name>".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ScriptOpsTesting.h"
#include "Support/RegistryScratchHome.h"
#include "Support/ResultExpectations.h"
#include "Support/TempDir.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "ops/RegistryOps.h"
#include "phases/InstallLog.h"
#include "phases/InstallerState.h"
#include "phases/OpList.h"
#include "Shared/VRegCompat/VRegCompat.h"

namespace {

using namespace ScriptOpsTesting;

// Registration happens during static initialisation, before any test runs. Nothing reads the
// pointer, hence the attribute; the call itself is what counts.
[[maybe_unused]] RegistryScratchHome* const gHome = RegistryScratchHome::Register();

// Paths relative to the scratch home, one for each value of "where": machine, user and vantorlink.
// The user's file lies under config, the other two under data.
const std::string kMachineFile = "data/Quorvane/com.quorvane.Duskhaven.prefs";
const std::string kUserFile = "config/Quorvane/com.quorvane.Duskhaven.prefs";
const std::string kVantorlinkFile = "data/Vantorlink/com.quorvane.Duskhaven.prefs";

// Puts the scratch tree in place of each "$T", so that "$T/Game" becomes the tree's path followed
// by "/Game". The search starts from the front again after each replacement, so tree must not
// contain "$T" itself. Record marks such as "$Local" do not match.
std::string Filled(std::string text, const std::string& tree) {
  for (size_t at; (at = text.find("$T")) != std::string::npos;) text.replace(at, 2, tree);
  return text;
}

class RegistryOpsTest : public ::testing::Test {
 protected:
  // The registry, the symbols, the installer state and the log outlive a test, so they are cleared
  // on both sides of it. An invalid scratch tree ends the test here, before a target root could be
  // built from it.
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    RegistryScratchHome::Wipe();
    gScriptSymbols.Clear();
    gScriptSymbols.AddSymbol("Product", "Duskhaven");
    gInstallerState.Reset();
    gInstallLog.Clear();
  }
  void TearDown() override {
    RegistryScratchHome::Wipe();
    gScriptSymbols.Clear();
    gInstallerState.Reset();
    gInstallLog.Clear();
  }

  // Validate, then Postflight under the target root, as the phases run them.
  static Result Install(Op& op, const std::string& targetRoot = "") {
    // A refused validation is reported as a test failure but does not end the call, so the caller
    // still gets the result of Postflight to compare.
    const Result validated = op.Validate();
    EXPECT_EQ(validated.severity, Result::SUCCESS) << validated.message;
    // Set on every call, also to the empty default, so that the root of an earlier call cannot
    // carry over.
    gInstallerState.targetRoot = targetRoot;
    return op.Postflight();
  }

  // What the registry's files hold once the application terminates.
  static std::string FileAfterFlush(const std::string& relative) {
    // Values can be read back through the registry calls before they are on disk, so the file is
    // looked at only after a flush. A missing file gives "<no file>", which tells it apart from an
    // empty one.
    VRegCompatFlush();
    const std::string path = RegistryScratchHome::Path(relative);
    return TestFiles::Exists(path) ? TestFiles::Read(path) : "<no file>";
  }
  static std::string LoadString(const char* key, const char* value, u32 flags = kVRegRootLocalMachine) {
    char buffer[1024];
    if (!VRegLoadString(key, value, flags, buffer, sizeof buffer)) return "<none>";
    return buffer;
  }

  // The scratch tree as a target root. It ends in a separator, so that "Game" joined to it names
  // an entry inside the tree. The values come out in slash form, which is why the expected
  // contents use tree_.Path() instead.
  std::string TreeRoot() const { return ToInternalPath(tree_.Path()) + "\\"; }

  TempDir tree_;
};

// One value and the whole file it must produce. A record takes two lines: a type mark with root,
// key and value name, then the value. The mark is "$" for a string, "#" for a dword and "@" for
// the binary value of an alias.
struct ValueCase {
  const char* name;
  Attributes attributes;
  const std::string* file;
  const char* contents;  // $T: the scratch tree in slash form
};

TEST_F(RegistryOpsTest, EachValueAttributeReachesItsRootsFileInItsForm) {
  gScriptSymbols.AddSymbol("Count", "7");
  gScriptSymbols.AddSymbol("Where", "machine");
  // The alias case needs a target that exists, or Postflight returns a warning. A target path is
  // stored without that condition.
  ASSERT_TRUE(TestFiles::MakeDirectories(tree_ / "Game/Duskhaven.app"));
  const Attributes machine{"where", "machine", "key_name", "Duskhaven", "value_name", "V"};
  // Appends the case's own attributes to a copy of the shared ones. They come after them, and
  // where an attribute sets the same thing twice the later one counts.
  auto with = [&machine](Attributes more) {
    Attributes all = machine;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // A dword keeps its low 32 bits and is written as a signed number: 4294967298 is 2^32 + 2 and
  // gives 2, 2147483648 gives -2147483648, and 18446744073709551614 is 2^64 - 2 and gives -2. A
  // percent sign in a string is doubled in the file. When both string and dword are given, the
  // later one decides the type as well as the value.
  const ValueCase cases[] = {
      {"a string, expanded", with({"string", "{Product} 1.2 for 100%"}), &kMachineFile,
       "$Local Machine\\Duskhaven\\V\nDuskhaven 1.2 for 100%%\n"},
      {"a string in the user's root",
       {"where", "user", "key_name", "{Product}\\Settings", "value_name", "{Product}Path", "string", "x"},
       &kUserFile, "$Current User\\Duskhaven\\Settings\\DuskhavenPath\nx\n"},
      {"a string in the online service's root",
       {"where", "vantorlink", "key_name", "Duskhaven", "value_name", "V", "string", "x"}, &kVantorlinkFile,
       "$Vantorlink\\Duskhaven\\V\nx\n"},
      {"a dword", with({"dword", "42"}), &kMachineFile, "#Local Machine\\Duskhaven\\V\n42\n"},
      {"a dword from a symbol", with({"dword", "{Count}"}), &kMachineFile, "#Local Machine\\Duskhaven\\V\n7\n"},
      {"a dword of all 32 bits", with({"dword", "4294967295"}), &kMachineFile, "#Local Machine\\Duskhaven\\V\n-1\n"},
      {"a negative dword", with({"dword", "-1"}), &kMachineFile, "#Local Machine\\Duskhaven\\V\n-1\n"},
      {"a dword past the int range", with({"dword", "2147483648"}), &kMachineFile,
       "#Local Machine\\Duskhaven\\V\n-2147483648\n"},
      {"a dword past 32 bits keeps its low bits", with({"dword", "4294967298"}), &kMachineFile,
       "#Local Machine\\Duskhaven\\V\n2\n"},
      {"a dword past the signed 64-bit range keeps its low bits", with({"dword", "18446744073709551614"}),
       &kMachineFile, "#Local Machine\\Duskhaven\\V\n-2\n"},
      {"a dword is read up to its first non-digit", with({"dword", "12 files"}), &kMachineFile,
       "#Local Machine\\Duskhaven\\V\n12\n"},
      {"a dword without digits is 0", with({"dword", "many"}), &kMachineFile, "#Local Machine\\Duskhaven\\V\n0\n"},
      {"string then dword: the dword", with({"string", "text", "dword", "5"}), &kMachineFile,
       "#Local Machine\\Duskhaven\\V\n5\n"},
      {"dword then string: the string", with({"dword", "5", "string", "text"}), &kMachineFile,
       "$Local Machine\\Duskhaven\\V\ntext\n"},
      {"a target path joins the target root, in slash form", with({"target_path", "Game\\{Product}.app"}),
       &kMachineFile, "$Local Machine\\Duskhaven\\V\n$T/Game/Duskhaven.app\n"},
      {"a target alias records the path as one binary value", with({"target_alias", "Game\\Duskhaven.app"}),
       &kMachineFile, "@Local Machine\\Duskhaven\\V\n$T/Game/Duskhaven.app\n"},
  };
  for (const ValueCase& c : cases) {
    // Most cases write the same value name to the same file. Without the wipe, a record left by
    // the case before could stand in for one that was never written.
    RegistryScratchHome::Wipe();
    std::unique_ptr<Op> op = Accepted(&CreateRegistryKey::Create, c.attributes);
    EXPECT_TRUE(IsResult(Install(*op, TreeRoot()), Result::SUCCESS, "")) << c.name;
    EXPECT_EQ(FileAfterFlush(*c.file), Filled(c.contents, tree_.Path())) << c.name;
  }
}

// A value's text cannot add records of its own to the file, however it is written.
TEST_F(RegistryOpsTest, AStringWithLineBreaksStaysOneValue) {
  // The text holds two pieces shaped like records, a string named Injected and a dword named N,
  // each at the start of a line. Written unescaped, they would be read back as values of their
  // own.
  const std::string text = "first\r\n$Local Machine\\Duskhaven\\Injected\r\nsecond\n#Local Machine\\Duskhaven\\N\n1";
  std::unique_ptr<Op> op = Accepted(&CreateRegistryKey::Create, {"where", "machine", "key_name", "Duskhaven",
                                                                "value_name", "Note", "string", text.c_str()});
  EXPECT_TRUE(IsResult(Install(*op), Result::SUCCESS, ""));

  const std::string file = FileAfterFlush(kMachineFile);
  // One line for the name and one for the value: the line breaks within the text must not appear
  // as such in the file.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2) << file;
  // A search limited to position 0 checks that the file begins with this record.
  EXPECT_EQ(file.rfind("$Local Machine\\Duskhaven\\Note\n", 0), 0u) << file;
  // Read back from the file, as the next run reads it.
  EXPECT_EQ(LoadString("Duskhaven", "Note"), text);
  EXPECT_EQ(LoadString("Duskhaven", "Injected"), "<none>");
  EXPECT_EQ(LoadString("Duskhaven", "N"), "<none>");
}

// Attributes and the exact message they must lead to: the warning from Postflight in one test, the
// parse error in another.
struct FailureCase {
  const char* name;
  Attributes attributes;
  const char* message;
};

// After the commit a value that cannot be written costs a listed warning, not the install.
TEST_F(RegistryOpsTest, AValueThatCannotBeWrittenIsAWarning) {
  // With no message table, the text shows the message name followed by the key and value names run
  // together, so "A/B" and "V" end in "A/BV". The part in brackets tells which step failed. A
  // missing alias target fails in aliasWithPath; an empty target_alias means the target root
  // itself, which exists, so that case gets as far as VRegSaveData and fails on the key.
  const FailureCase cases[] = {
      {"a key name that would leave the root's folder", {"key_name", "A/B", "string", "x"},
       "<CouldntCreateRegistryKeyA/BV> (CreateRegistryKey::Postflight)"},
      {"a key name with a line break", {"key_name", "A\r\nB", "dword", "1"},
       "<CouldntCreateRegistryKeyA\r\nBV> (CreateRegistryKey::Postflight)"},
      {"a target path under a key that cannot be stored", {"key_name", "A/B", "target_path", "Game"},
       "<CouldntCreateRegistryKeyA/BV> (CreateRegistryKey::Postflight)"},
      {"an alias of nothing", {"key_name", "Duskhaven", "target_alias", "Missing.app"},
       "<CouldntCreateRegistryKeyDuskhavenV> (CreateRegistryKey::Postflight/aliasWithPath)"},
      {"an alias under a key that cannot be stored", {"key_name", "A/B", "target_alias", ""},
       "<CouldntCreateRegistryKeyA/BV> (CreateRegistryKey::Postflight/VRegSaveData)"},
  };
  for (const FailureCase& c : cases) {
    RegistryScratchHome::Wipe();
    // The root and value name are shared and valid, so what fails is the key or the target that
    // the case adds.
    Attributes attributes{"where", "machine", "value_name", "V"};
    attributes.insert(attributes.end(), c.attributes.begin(), c.attributes.end());
    std::unique_ptr<Op> op = Accepted(&CreateRegistryKey::Create, attributes);
    EXPECT_TRUE(IsResult(Install(*op, TreeRoot()), Result::WARNING, c.message)) << c.name;
    VRegCompatFlush();
    // The folder must be empty after a flush, which also rules out a partly written file or one
    // under another name.
    EXPECT_EQ(TestFiles::ListNames(RegistryScratchHome::Path("data/Quorvane")), "") << c.name;
  }
}

// The attributes of one element, made by the factory in create, and the error its Validate must
// return.
struct ValidateCase {
  const char* name;
  Factory create;
  Attributes attributes;
  const char* error;  // null: SUCCESS
};

TEST_F(RegistryOpsTest, ValidationRefusesWhatIsMissingInOrder) {
  using K = CreateRegistryKey;
  using R = RemoveRegistryKey;
  // The two elements without any attributes lack everything, yet report only the root: the first
  // refusal is the result. The other refusals lack one thing each. Flags of 0 count as no root,
  // and a key name is judged after expansion, so "{Empty}" is missing. An empty string is
  // accepted, because it is the attribute's presence that sets the type.
  const ValidateCase cases[] = {
      {"registry_key without anything", &K::Create, {},
       "Registry key flags left unspecified. <ContactTechSupport> (CreateRegistryKey::Validate)"},
      {"registry_key without a value", &K::Create, {"where", "user", "key_name", "K", "value_name", "V"},
       "Registry key type left unspecified. <ContactTechSupport> (CreateRegistryKey::Validate)"},
      {"registry_key without a key", &K::Create, {"where", "user", "value_name", "V", "string", "x"},
       "Registry key name left unspecified. <ContactTechSupport> (CreateRegistryKey::Validate)"},
      {"registry_key whose key expands to nothing", &K::Create,
       {"where", "user", "key_name", "{Empty}", "value_name", "V", "dword", "1"},
       "Registry key name left unspecified. <ContactTechSupport> (CreateRegistryKey::Validate)"},
      {"registry_key without a value name", &K::Create, {"where", "user", "key_name", "K", "dword", "1"},
       "Registry value name left unspecified. <ContactTechSupport> (CreateRegistryKey::Validate)"},
      {"registry_key with an empty string", &K::Create,
       {"where", "user", "key_name", "K", "value_name", "V", "string", ""}, nullptr},
      {"remove_registry_key without anything", &R::Create, {},
       "Registry key flags left unspecified. <ContactTechSupport> (RemoveRegistryKey::Validate)"},
      {"remove_registry_key with flags 0", &R::Create, {"flags", "0", "key", "K", "value", "V"},
       "Registry key flags left unspecified. <ContactTechSupport> (RemoveRegistryKey::Validate)"},
      {"remove_registry_key without a key", &R::Create, {"flags", "4", "value", "V"},
       "Registry key name left unspecified. <ContactTechSupport> (RemoveRegistryKey::Validate)"},
      {"remove_registry_key without a value", &R::Create, {"flags", "4", "key", "K"},
       "Registry value name left unspecified. <ContactTechSupport> (RemoveRegistryKey::Validate)"},
      {"remove_registry_key complete", &R::Create, {"flags", "4", "key", "K", "value", "V"}, nullptr},
  };
  // Has to be defined before the loop makes and validates the op that uses it; an undefined symbol
  // would stay as the literal "{Empty}" and pass as a key name.
  gScriptSymbols.AddSymbol("Empty", "");
  for (const ValidateCase& c : cases) {
    // Discards the uninstall lines of the case before, so the count below belongs to this op
    // alone.
    gInstallerState.Reset();
    std::unique_ptr<Op> op = Accepted(c.create, c.attributes);
    EXPECT_TRUE(IsOutcome(op->Validate(), c.error)) << c.name;
    // Only a registry_key that will write its value lists it for the uninstaller.
    const size_t lines = c.error == nullptr && c.create == &K::Create ? 1 : 0;
    EXPECT_EQ(gInstallerState.extraUninstallLines.size(), lines) << c.name;
  }
}

TEST_F(RegistryOpsTest, AWrittenValueIsListedForTheUninstallerWhole) {
  // Long enough to show that the uninstall line is not cut to a fixed length.
  const std::string longKey = "Duskhaven\\" + std::string(1500, 'k');
  std::unique_ptr<Op> first = Accepted(&CreateRegistryKey::Create, {"where", "vantorlink", "key_name", "A&B <{Product}>",
                                                                   "value_name", "\"Path\"", "string", "x"});
  std::unique_ptr<Op> second = Accepted(&CreateRegistryKey::Create, {"where", "user", "key_name", longKey.c_str(),
                                                                    "value_name", "V", "dword", "1"});
  // The line is added by Validate, so no Postflight is needed here, and the expected order is the
  // order of these two calls. Symbols are expanded first and the result is then escaped for a
  // quoted XML attribute: "A&B <{Product}>" becomes "A&amp;B &lt;Duskhaven&gt;". The root appears
  // as the number that remove_registry_key takes in flags, 2 for vantorlink and 1 for user.
  ASSERT_EQ(first->Validate().severity, Result::SUCCESS);
  ASSERT_EQ(second->Validate().severity, Result::SUCCESS);
  const std::vector<std::string> expected{
      "<remove_registry_key key=\"A&amp;B &lt;Duskhaven&gt;\" value=\"&quot;Path&quot;\" flags=\"2\" />",
      "<remove_registry_key key=\"" + longKey + "\" value=\"V\" flags=\"1\" />"};
  EXPECT_EQ(gInstallerState.extraUninstallLines, expected);
}

// The registry is changed only after the commit: the earlier phases leave it alone, and a
// value that cannot be written leaves the phase running to its end.
TEST_F(RegistryOpsTest, ValuesChangeOnlyInPostflightAndItsFailuresAreListedWarnings) {
  // Gives the removal below something to remove, and shows that it is still there until
  // Postflight.
  ASSERT_TRUE(VRegSaveString("Duskhaven", "Old", kVRegRootLocalMachine, "from the last install"));
  OpList ops;
  // Supplies the target root that Install sets in the other tests. It stands first in the list,
  // ahead of the op whose target path depends on it.
  ops.Append(std::make_unique<PhaseRoots>("", TreeRoot()));
  ops.Append(Accepted(&CreateRegistryKey::Create,
                     {"where", "machine", "key_name", "Duskhaven", "value_name", "InstallPath", "target_path", "Game"}));
  // The failing op sits between two that succeed, so the removal after it shows that its warning
  // did not end the phase.
  ops.Append(Accepted(&CreateRegistryKey::Create,
                     {"where", "machine", "key_name", "Dusk/haven", "value_name", "Broken", "string", "x"}));
  ops.Append(Accepted(&RemoveRegistryKey::Create, {"flags", "4", "key", "Duskhaven", "value", "Old"}));
  std::vector<Result> results;
  ASSERT_TRUE(ops.Validate(results));
  ASSERT_TRUE(ops.CalculateSizeAndDuration(results));
  ASSERT_TRUE(ops.ConflictCheck(results));
  ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Preflight, results));
  ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Execute, results));
  // The five phases so far share one list of results, so this covers all of them, including the
  // key name that Postflight will fail to write.
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(LoadString("Duskhaven", "InstallPath"), "<none>");
  EXPECT_EQ(LoadString("Duskhaven", "Old"), "from the last install");

  // Returns true although a warning is listed: only the value that failed is lost.
  EXPECT_TRUE(RunOnEngineThread(ops, &OpList::Postflight, results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(IsResult(results[0], Result::WARNING,
                       "<CouldntCreateRegistryKeyDusk/havenBroken> (CreateRegistryKey::Postflight)"));
  EXPECT_EQ(LoadString("Duskhaven", "InstallPath"), tree_ / "Game");
  EXPECT_EQ(LoadString("Duskhaven", "Old"), "<none>");
  // The whole file is compared, so neither the removed value nor the broken one may have left a
  // record.
  EXPECT_EQ(FileAfterFlush(kMachineFile), "$Local Machine\\Duskhaven\\InstallPath\n" + (tree_ / "Game") + "\n");
}

// One removal from a file that holds two values. removes tells whether Patch must be gone
// afterwards; severity and message are what Postflight must return.
struct RemovalCase {
  const char* name;
  Attributes attributes;
  bool removes;
  int severity;
  const char* message;
};

TEST_F(RegistryOpsTest, ARemovalThatCannotBeMadeIsAWarningUnlessOptional) {
  gScriptSymbols.AddSymbol("Flags", "4");
  // In the order in which the registry writes its records back.
  const std::string kBoth = "$Local Machine\\Duskhaven\\Keep\nyes\n$Local Machine\\Duskhaven\\Patch\n1.2\n";
  const std::string kKeepOnly = "$Local Machine\\Duskhaven\\Keep\nyes\n";
  // A value that is absent, or present only in another root, is no failure even without optional:
  // flags 1 looks in the user's root and leaves the machine's Patch alone. The attribute matters
  // when the registry cannot hold the name, where it turns the warning into success. It is
  // expanded like the others, so "{Flags}" becomes "4" and counts as set.
  const RemovalCase cases[] = {
      {"an existing value", {"flags", "{Flags}", "key", "{Product}", "value", "Patch"}, true, Result::SUCCESS, ""},
      {"the same value in another root", {"flags", "1", "key", "Duskhaven", "value", "Patch"}, false,
       Result::SUCCESS, ""},
      {"an absent value", {"flags", "4", "key", "Duskhaven", "value", "Absent"}, false, Result::SUCCESS, ""},
      {"an absent value, optional", {"flags", "4", "key", "Duskhaven", "value", "Absent", "optional", "1"}, false,
       Result::SUCCESS, ""},
      {"a name the registry cannot hold", {"flags", "4", "key", "Dusk/haven", "value", "Patch"}, false,
       Result::WARNING, "<ErrorRemovingRegistryKeyDusk/havenPatch>"},
      {"a name the registry cannot hold, optional",
       {"flags", "4", "key", "Dusk/haven", "value", "Patch", "optional", "{Flags}"}, false, Result::SUCCESS, ""},
  };
  for (const RemovalCase& c : cases) {
    RegistryScratchHome::Wipe();
    // The file is written directly instead of through the registry, so each removal starts from
    // values an earlier run left on disk. The wipe took the folder away, so it has to be made
    // again first.
    ASSERT_TRUE(TestFiles::MakeDirectories(RegistryScratchHome::Path("data/Quorvane")));
    ASSERT_TRUE(TestFiles::Write(RegistryScratchHome::Path(kMachineFile),
                                 kBoth));
    std::unique_ptr<Op> op = Accepted(&RemoveRegistryKey::Create, c.attributes);
    EXPECT_TRUE(IsResult(Install(*op), c.severity, c.message)) << c.name;
    // Keep must survive in every case, which shows that a removal takes out one value and not the
    // whole key.
    EXPECT_EQ(FileAfterFlush(kMachineFile), c.removes ? kKeepOnly : kBoth) << c.name;
  }
}

TEST_F(RegistryOpsTest, KeywordsAreTakenLiterallyAndUnknownAttributesRefused) {
  // Names a destination that would be valid, so if the keyword were expanded the first case would
  // be accepted.
  gScriptSymbols.AddSymbol("Where", "machine");
  const FailureCase cases[] = {
      {"a destination written as a symbol",
       {"where", "{Where}", "key_name", "K", "value_name", "V", "string", "x"},
       "Unknown registry key destination \"{Where}\"! <ContactTechSupport> (CreateRegistryKey::SetRegistryDestination)"},
      {"a destination in other case", {"where", "Machine", "key_name", "K", "value_name", "V", "string", "x"},
       "Unknown registry key destination \"Machine\"! <ContactTechSupport> (CreateRegistryKey::SetRegistryDestination)"},
      {"an attribute of the other element", {"where", "machine", "key", "K", "value_name", "V", "string", "x"},
       "Unrecognized attribute \"key\". (AttributeParser::Parse)"},
  };
  for (const FailureCase& c : cases) {
    Result parsed;
    // The op is made in spite of the error, so the refusal has to be read from parsed and not from
    // a null pointer.
    std::unique_ptr<Op> op = Make(&CreateRegistryKey::Create, c.attributes, &parsed);
    ASSERT_NE(op, nullptr) << c.name;
    EXPECT_TRUE(IsResult(parsed, Result::ERROR, c.message)) << c.name;
  }
  // The refused destination leaves the root unset; the other attributes still count.
  std::unique_ptr<Op> op = Make(&CreateRegistryKey::Create, cases[0].attributes);
  // Key, value name and string are all present, so the missing root is the only thing left to
  // refuse.
  EXPECT_TRUE(IsResult(op->Validate(), Result::ERROR,
                       "Registry key flags left unspecified. <ContactTechSupport> (CreateRegistryKey::Validate)"));
  // Here a valid destination comes first. The refused "{Where}" after it does not undo it, and the
  // string that follows the unknown attribute is still stored, so the value reaches the machine's
  // root.
  op = Make(&CreateRegistryKey::Create, {"where", "machine", "where", "{Where}", "key_name", "K", "value_name", "V",
                                         "bogus", "1", "string", "kept"});
  ASSERT_NE(op, nullptr);
  EXPECT_TRUE(IsResult(Install(*op), Result::SUCCESS, ""));
  EXPECT_EQ(LoadString("K", "V"), "kept");

  Result parsed;
  // The removal names its root through flags and does not know "where", just as registry_key does
  // not know "key".
  op = Make(&RemoveRegistryKey::Create, {"key", "K", "value", "V", "flags", "4", "where", "machine"}, &parsed);
  ASSERT_NE(op, nullptr);
  EXPECT_TRUE(IsResult(parsed, Result::ERROR, "Unrecognized attribute \"where\". (AttributeParser::Parse)"));
}

// The value counts towards progress and disk space although Execute does not write it; a removal
// adds nothing to either.
TEST_F(RegistryOpsTest, OnlyAWrittenValueWeighsOnTheInstall) {
  std::unique_ptr<Op> key = Accepted(&CreateRegistryKey::Create, {"where", "user", "key_name", "K", "value_name", "V",
                                                                 "string", "x"});
  std::unique_ptr<Op> removal = Accepted(&RemoveRegistryKey::Create, {"flags", "1", "key", "K", "value", "V"});
  // Plain pointers for the loop only; key and removal keep ownership and are read again below.
  for (Op* op : {key.get(), removal.get()}) {
    EXPECT_EQ(op->CalculateSizeAndDuration().severity, Result::SUCCESS);
    EXPECT_EQ(op->Execute().severity, Result::SUCCESS);
  }
  EXPECT_EQ(key->weight, 1024.0f);
  EXPECT_EQ(key->diskBytes, 256u);
  EXPECT_EQ(removal->weight, 0.0f);
  EXPECT_EQ(removal->diskBytes, 0u);
}

}  // namespace
