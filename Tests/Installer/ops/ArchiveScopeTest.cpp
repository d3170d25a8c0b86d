// The archive element in a scratch tree: its attributes and validation, archives opened
// only in Execute on both channels with the archive sequence as their priority, views,
// optional archives, the origins, the working name that an earlier pass gives a file, and
// the strong-signature check with the test key (archives signed by the project's own
// signer): an archive that fails it is never read, inside a nonfatal scope too, unless
// the user chose "weaksignaturecheck". The message table is empty, so "{Name}" shows as
// "<Name>".
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkWriterTestUtil.h"
#include "ElementTesting.h"
#include "ScriptOpsTesting.h"
#include "Support/ArchiveSigning.h"
#include "Support/ShellCommand.h"
#include "Support/TempDir.h"
#include "app/StartupState.h"
#include "app/StartupStateForTesting.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "ops/ArchiveScope.h"
#include "ops/NonfatalScope.h"
#include "phases/InstallLog.h"
#include "phases/InstallerState.h"
#include "phases/OpList.h"
#include "plan/ConflictManager.h"
#include "System/Path/Path.h"

namespace {

using namespace ScriptOpsTesting;

constexpr const char* kSignedText = "DUSKPAT";
constexpr u32 kFirst = InstallerState::kFirstArchiveSequence;

std::string KeyHalf(const char* file) {
  std::string hex = TestFiles::Read(std::string(QUORVANE_FIXTURES "/keys/") + file);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return hex;
}

// "modulus/exponent" of the test key, in hexadecimal, with the signed text when given.
std::string TestKeySignature(const char* signedText = nullptr) {
  std::string value = KeyHalf("test-signing-key.modulus.le.hex") + "/" + KeyHalf("test-signing-key.exponent.le.hex");
  if (signedText != nullptr) value += std::string("/") + signedText;
  return value;
}

// What one entry of a channel's stack is: "-" for an empty entry, else the archive's file
// name and its priority.
std::string Describe(const ArchiveStackEntry& entry) {
  if (entry.archive == nullptr) return "- " + std::to_string(entry.sequence);
  char name[VFILE_MAX_PATH] = "";
  VFileGetArchiveName(entry.archive, name, sizeof name);
  i32 priority = 0;
  VFileGetArchivePriority(entry.archive, &priority);
  return std::string(Path::GetFileName(name)) + " " + std::to_string(entry.sequence) + "/" + std::to_string(priority);
}

std::string Stacks() {
  std::string text;
  for (unsigned channel = 0; channel < InstallerState::kArchiveChannels; ++channel) {
    text += channel == 0 ? "0:" : " 1:";
    for (const ArchiveStackEntry& entry : gInstallerState.GetArchiveStack(channel)) {
      text += " [" + Describe(entry) + "]";
    }
  }
  return text;
}

// The content of a name in the newest archive of channel 0; "(none)" when there is none.
std::string ReadFromTop(const char* name) {
  const ArchiveStack& stack = gInstallerState.GetArchiveStack(0);
  if (stack.empty() || stack.back().archive == nullptr) return "(none)";
  std::vector<u8> bytes;
  if (!VrkWriterTest::LoadFile(stack.back().archive, name, &bytes)) return "(unreadable)";
  return std::string(bytes.begin(), bytes.end());
}

bool NoArchiveIsOpen() { return VFileGetNextArchive(nullptr) == nullptr; }

// Notes the stacks in every phase, and what it reads from the top of channel 0.
class StackProbe final : public Op {
 public:
  StackProbe(std::vector<std::string>* seen, const char* name = "a.txt") : seen_(seen), name_(name) {}
  Result Validate() override { return Note("Validate"); }
  Result ConflictCheck() override { return Note("ConflictCheck"); }
  Result Execute() override { return Note("Execute"); }

 private:
  Result Note(const char* phase) {
    seen_->push_back(std::string(phase) + " " + Stacks() + " " + ReadFromTop(name_));
    return Result();
  }
  std::vector<std::string>* seen_;
  const char* name_;
};

class ArchiveScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    for (const char* folder : {"Disc", "Game", "Bundle", "Outside"}) {
      ASSERT_TRUE(TestFiles::MakeDirectories(Slash(folder)));
    }
    gScriptSymbols.Clear();
    gScriptSymbols.AddSymbol("Name", "Base");
    gConflictManager.Reset();
    gInstallerState.Reset();
    gInstallLog.Clear();
  }
  void TearDown() override {
    gInstallerState.Reset();
    EXPECT_TRUE(NoArchiveIsOpen());
    gScriptSymbols.Clear();
    gConflictManager.Reset();
    gInstallLog.Clear();
  }

  // A packed archive below the tree holding name = content pairs.
  std::string WriteArchive(const std::string& name, const std::vector<std::pair<const char*, const char*>>& files) {
    const std::string path = Slash(name);
    VFileArchiveHandle archive = VrkWriterTest::CreateOnDisk(path);
    EXPECT_NE(archive, nullptr) << path;
    if (archive == nullptr) return path;
    for (const auto& [file, content] : files) {
      EXPECT_TRUE(VrkWriterTest::WriteFile(archive, file, std::vector<u8>(content, content + strlen(content)), 0));
    }
    EXPECT_TRUE(VFileCloseArchive(archive));
    return path;
  }
  // Signed by the test key's private half; with a text, the signature covers it too.
  void Sign(const std::string& path, const char* signedText = nullptr) {
    if (signedText == nullptr) {
      ASSERT_TRUE(SignArchiveWithTestKey(path));
      return;
    }
    const std::string command = "python3 '" QUORVANE_SOURCE_DIR "/Tools/vrk_sign.py' '" + path +
                                "' --key '" QUORVANE_FIXTURES "/keys/test-signing-key.pem' --extra '" + signedText +
                                "'";
    int status = -1;
    const std::string output = RunShellCommand(command, &status);
    ASSERT_EQ(status, 0) << output;
  }
  // One byte of the stored file a.txt changed, after the signing.
  void Tamper(const std::string& path) {
    u64 offset = 0;
    {
      VFileArchiveHandle archive = nullptr;
      ASSERT_TRUE(VFileOpenArchive(path.c_str(), 1, 0, &archive));
      VFileFileHandle file = nullptr;
      ASSERT_NE(VFileOpenFileEx(archive, "a.txt", 0, &file), 0u);
      offset = VFileGetFileOffset(file);
      IOUnit::Release(file);
      ASSERT_TRUE(VFileCloseArchive(archive));
    }
    std::string bytes = TestFiles::Read(path);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] ^= 0x20;
    ASSERT_TRUE(TestFiles::Write(path, bytes));
  }

  // The roots of the pass, then the operations.
  template <typename... Ops>
  void Script(OpList& ops, Ops... inside) const {
    ops.Append(std::make_unique<PhaseRoots>(Internal("Disc"), Internal("Game")));
    (ops.Append(std::move(inside)), ...);
  }
  static std::unique_ptr<Op> Probe(std::vector<std::string>* seen) { return std::make_unique<StackProbe>(seen); }
  static std::unique_ptr<Op> Open(const Attributes& attributes) { return Accepted(&OpenArchive::Create, attributes); }
  static std::unique_ptr<Op> Close() {
    std::unique_ptr<Op> op;
    EXPECT_EQ(CloseArchive::Create(op).severity, Result::SUCCESS);
    return op;
  }
  // One archive element's Execute with the roots of pass 1.
  Result ExecuteOne(const Attributes& attributes) {
    std::unique_ptr<Op> op = Open(attributes);
    gInstallerState.pass = 1;
    gInstallerState.sourceRoot = Internal("Disc");
    gInstallerState.targetRoot = Internal("Game");
    return op->Execute();
  }

  std::string Internal(const std::string& folder) const { return ToInternalPath(tree_ / folder) + "\\"; }
  std::string Slash(const std::string& name) const { return tree_ / name; }
  // $T the tree, in slash form.
  std::string Text(std::string text) const {
    for (size_t at; (at = text.find("$T")) != std::string::npos;) text.replace(at, 2, tree_.Path());
    return text;
  }

  TempDir tree_;
};

// --- attributes and validation ---

TEST_F(ArchiveScopeTest, AttributesAndValidation) {
  ElementTesting::ExpectAttributeCases(&OpenArchive::Create, {
      {"a path", {"path", "Data.vrk"}, nullptr, nullptr},
      {"no path", {"channel", "1"}, nullptr, "Path left unspecified. <ContactTechSupport> (OpenArchive::Validate)"},
      {"channel 1", {"path", "Data.vrk", "channel", "1"}, nullptr, nullptr},
      {"channel 2", {"path", "Data.vrk", "channel", "2"}, nullptr,
       "Invalid channel 2. <ContactTechSupport> (OpenArchive::Validate)"},
      {"channel -1", {"path", "Data.vrk", "channel", "-1"}, nullptr,
       "Invalid channel -1. <ContactTechSupport> (OpenArchive::Validate)"},
      {"input is channel", {"path", "Data.vrk", "input", "2"}, nullptr,
       "Invalid channel 2. <ContactTechSupport> (OpenArchive::Validate)"},
      {"an origin in another case", {"path", "Data.vrk", "origin", "Disc"},
       "Unrecognized origin \"Disc\". <ContactTechSupport> (OpenArchive::SetOrigin)", nullptr},
      {"an origin is not expanded", {"path", "Data.vrk", "origin", "{Name}"},
       "Unrecognized origin \"{Name}\". <ContactTechSupport> (OpenArchive::SetOrigin)", nullptr},
      {"a signature key that is not hexadecimal", {"path", "Data.vrk", "signature", "0dac38zz/010001"},
       "The key of the signature is not hexadecimal. <ContactTechSupport> (OpenArchive::SetSignature)", nullptr},
      {"a signature exponent that is not hexadecimal", {"path", "Data.vrk", "signature", "0dac38/0x10001/text"},
       "The key of the signature is not hexadecimal. <ContactTechSupport> (OpenArchive::SetSignature)", nullptr},
      {"a signature without an exponent: the built-in key", {"path", "Data.vrk", "signature", "anything"}, nullptr,
       nullptr},
      {"an unknown attribute", {"path", "Data.vrk", "priority", "1"},
       "Unrecognized attribute \"priority\". (AttributeParser::Parse)", nullptr},
  });
}

// --- channels, sequence, views ---

TEST_F(ArchiveScopeTest, ArchivesOpenOnlyInExecuteAndTheNewestIsPoppedFirst) {
  WriteArchive("Disc/Base.vrk", {{"a.txt", "base a"}});
  WriteArchive("Disc/Speech.vrk", {{"a.txt", "speech a"}});
  WriteArchive("Disc/Patch.vrk", {{"Sub\\a.txt", "patch a"}});
  std::vector<std::string> seen;
  OpList ops;
  Script(ops, Open({"path", "{Name}.vrk"}), Open({"path", "Speech.vrk", "input", "1"}),
         Open({"path", "Patch.vrk", "channel", "0", "view", "Sub"}), Probe(&seen), Close(), Probe(&seen), Close(),
         Probe(&seen), Close(), Probe(&seen));
  std::vector<Result> results;
  ASSERT_TRUE(ops.Validate(results));
  ASSERT_TRUE(ops.CalculateSizeAndDuration(results));
  ASSERT_TRUE(ops.ConflictCheck(results));
  ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Execute, results));
  EXPECT_TRUE(results.empty());
  const std::string none = "0: 1: (none)";
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Validate " + none, "Validate " + none, "Validate " + none, "Validate " + none,
                      "ConflictCheck " + none, "ConflictCheck " + none, "ConflictCheck " + none,
                      "ConflictCheck " + none,
                      // The view takes the number after its archive's, and reads below its sub path.
                      "Execute 0: [Base.vrk 6001/6001] [Patch.vrk 6004/6004] 1: [Speech.vrk 6002/6002] patch a",
                      // The newest of both channels goes first: channel 1's, then channel 0's.
                      "Execute 0: [Base.vrk 6001/6001] 1: [Speech.vrk 6002/6002] base a",
                      "Execute 0: [Base.vrk 6001/6001] 1: base a", "Execute " + none}));
  // The sequence starts again in the next phase.
  EXPECT_EQ(gInstallerState.archiveSequence, kFirst);
}

TEST_F(ArchiveScopeTest, NestedArchivesOnOneChannelFindTheInnerFirst) {
  WriteArchive("Disc/Base.vrk", {{"a.txt", "base a"}});
  WriteArchive("Disc/Patch.vrk", {{"a.txt", "patch a"}});
  std::vector<std::string> seen;
  OpList ops;
  Script(ops, Open({"path", "Base.vrk"}), Open({"path", "Patch.vrk"}), Probe(&seen), Close(), Probe(&seen));
  std::vector<Result> results;
  ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Execute, results));
  // The phase's end closed the outer archive that the script left open.
  EXPECT_EQ(seen, (std::vector<std::string>{"Execute 0: [Base.vrk 6001/6001] [Patch.vrk 6002/6002] 1: patch a",
                                            "Execute 0: [Base.vrk 6001/6001] 1: base a"}));
}

TEST_F(ArchiveScopeTest, AnOptionalArchiveThatIsMissingIsAnEmptyEntry) {
  WriteArchive("Disc/Base.vrk", {{"a.txt", "base a"}});
  std::vector<std::string> seen;
  OpList ops;
  Script(ops, Open({"path", "Base.vrk"}), Open({"path", "Missing.vrk", "optional", "1"}), Probe(&seen), Close(),
         Probe(&seen), Close());
  std::vector<Result> results;
  ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Execute, results));
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(seen, (std::vector<std::string>{"Execute 0: [Base.vrk 6001/6001] [- 6002] 1: (none)",
                                            "Execute 0: [Base.vrk 6001/6001] 1: base a"}));
}

// --- failures ---

TEST_F(ArchiveScopeTest, AFailedOpenSaysWhyAndKeepsTheScopesInStep) {
  WriteArchive("Disc/Base.vrk", {{"a.txt", "base a"}});
  ASSERT_TRUE(TestFiles::Write(Slash("Disc/Text.vrk"), "not an archive at all, only text"));
  ASSERT_TRUE(TestFiles::MakeDirectories(Slash("Disc/Folder/Sub")));
  ASSERT_TRUE(TestFiles::Write(Slash("Outside/Other.vrk"), ""));
  struct Case {
    const char* what;
    Attributes attributes;
    const char* message;  // $T the tree
    const char* entry;    // the empty entry that the failed element leaves
  };
  const Case cases[] = {
      {"a missing archive", {"path", "Missing.vrk"},
       "<File$T/Disc/Missing.vrkNotFound> <ContactTechSupport> (OpenArchive::Execute)", "[- 6002]"},
      {"a file that is no archive", {"path", "Text.vrk"},
       "<Error108Opening$T/Disc/Text.vrk> <ContactTechSupport> (OpenArchive::Execute)", "[- 6002]"},
      {"a view that climbs out of a folder archive", {"path", "Folder", "view", "..\\Outside"},
       "<Error161Opening$T/Disc/Folder> <ContactTechSupport> (OpenArchive::Execute/VFileOpenArchiveView)",
       "[- 6003]"},
      {"a name that climbs out of the source root", {"path", "..\\Outside\\Other.vrk"},
       "The name \"../Outside/Other.vrk\" does not lie inside the folder \"$T/Disc/\". <ContactTechSupport> "
       "(OpenArchive::Execute)",
       "[- 6001]"},
      {"an absolute name below the source root, optional too", {"path", "$T/Outside/Other.vrk", "optional", "1"},
       "The name \"$T/Outside/Other.vrk\" does not lie inside the folder \"$T/Disc/\". <ContactTechSupport> "
       "(OpenArchive::Execute)",
       "[- 6001]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Inside a nonfatal scope the phase goes on: the failed element's close must pop its
    // own entry, not the archive around it.
    std::vector<std::string> seen;
    Attributes attributes = c.attributes;
    const std::string path = Text(attributes[1]);
    attributes[1] = path.c_str();
    std::unique_ptr<Op> nonfatal;
    ASSERT_EQ(BeginNonfatal::Create(nonfatal, nullptr).severity, Result::SUCCESS);
    OpList ops;
    Script(ops, std::move(nonfatal), Open({"path", "Base.vrk"}), Open(attributes), Probe(&seen), Close(),
           Probe(&seen), Close());
    std::vector<Result> results;
    ASSERT_TRUE(RunOnEngineThread(ops, &OpList::Execute, results));
    EXPECT_TRUE(results.empty());  // lowered to a logged message by the nonfatal scope
    EXPECT_EQ(seen, (std::vector<std::string>{"Execute 0: [Base.vrk 6001/6001] " + std::string(c.entry) + " 1: (none)",
                                              "Execute 0: [Base.vrk 6001/6001] 1: base a"}));
    // Outside a nonfatal scope the same element stops the phase with its error.
    gInstallerState.Reset();
    EXPECT_TRUE(IsResult(ExecuteOne(attributes), Result::ERROR, Text(c.message)));
    gInstallerState.EndPhase();
    gInstallerState.Reset();
  }
}

// --- origins and working names ---

TEST_F(ArchiveScopeTest, TheOriginRootsThePath) {
  WriteArchive("Disc/Disc.vrk", {{"a.txt", "disc"}});
  WriteArchive("Game/Game.vrk", {{"a.txt", "game"}});
  WriteArchive("Bundle/Bundle.vrk", {{"a.txt", "bundle"}});
  WriteArchive("Outside/Root.vrk", {{"a.txt", "root"}});
  const std::string saved = gBootstrapPath;
  gBootstrapPath = Internal("Bundle");
  const std::string rootPath = Slash("Outside/Root.vrk");
  struct Case {
    Attributes attributes;
    const char* content;
  };
  const Case cases[] = {
      {{"path", "Disc.vrk"}, "disc"},
      {{"origin", "disc", "path", "Disc.vrk"}, "disc"},
      {{"origin", "source", "path", "Disc.vrk"}, "disc"},
      {{"origin", "target", "path", "Game.vrk"}, "game"},
      {{"origin", "installer", "path", "Bundle.vrk"}, "bundle"},
      {{"origin", "root", "path", rootPath.c_str()}, "root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(ExecuteOne(c.attributes).severity, Result::SUCCESS);
    EXPECT_EQ(ReadFromTop("a.txt"), c.content);
    EXPECT_EQ(gInstallerState.PopArchive().severity, Result::SUCCESS);
  }
  gBootstrapPath = saved;

  // The running bundle's resources folder: the test program is no bundle, so the archive
  // is missing, and the message names where it was looked for.
  char application[1024];
  ASSERT_TRUE(Path::GetApplicationPath(application, sizeof application));
  EXPECT_TRUE(IsResult(ExecuteOne({"origin", "bundle", "path", "standalone.VRK"}), Result::ERROR,
                       "<File" + ToPosixPath(application) +
                           "/Contents/Resources/standalone.VRKNotFound> <ContactTechSupport> (OpenArchive::Execute)"));
}

TEST_F(ArchiveScopeTest, AnArchiveThatAnEarlierPassWritesIsOpenedUnderItsWorkingName) {
  const std::string final = Internal("Game") + "New.vrk";
  ASSERT_EQ(gConflictManager.AddFile(1, final.c_str(), nullptr, nullptr, false).severity, Result::SUCCESS);
  const std::string working = ToPosixPath(gConflictManager.GetWorkingPathForPath(1, final.c_str()));
  ASSERT_NE(working, Slash("Game/New.vrk"));
  WriteArchive("Game/" + std::string(Path::GetFileName(working.c_str())), {{"a.txt", "written by pass 1"}});

  std::unique_ptr<Op> op = Open({"origin", "target", "path", "New.vrk"});
  gInstallerState.pass = 2;
  gInstallerState.targetRoot = Internal("Game");
  ASSERT_EQ(op->Execute().severity, Result::SUCCESS);
  EXPECT_EQ(ReadFromTop("a.txt"), "written by pass 1");
}

// --- signatures ---

struct SignatureCase {
  const char* what;
  const char* archive;    // Signed.vrk, Texted.vrk (signed with the text), Tampered.vrk, Unsigned.vrk
  std::string signature;  // "(none)" for no signature attribute
  bool passes;
};

constexpr const char* kContent = "the archive's own text";

TEST_F(ArchiveScopeTest, AnArchiveThatFailsItsSignatureIsNeverRead) {
  const std::vector<std::pair<const char*, const char*>> files = {{"a.txt", kContent}};
  Sign(WriteArchive("Disc/Signed.vrk", files));
  Sign(WriteArchive("Disc/Texted.vrk", files), kSignedText);
  const std::string tampered = WriteArchive("Disc/Tampered.vrk", files);
  Sign(tampered);
  Tamper(tampered);
  WriteArchive("Disc/Unsigned.vrk", files);
  std::string otherKey = TestKeySignature();
  otherKey[0] = otherKey[0] == '0' ? '2' : '0';  // still odd, as long, not the signer's

  const SignatureCase cases[] = {
      {"the built-in key, which is the test key in tests", "Signed.vrk", "", true},
      {"the test key given", "Signed.vrk", TestKeySignature(), true},
      {"the test key with the signed text", "Texted.vrk", TestKeySignature(kSignedText), true},
      {"the signed text missing", "Texted.vrk", TestKeySignature(), false},
      {"a text that was not signed", "Signed.vrk", TestKeySignature(kSignedText), false},
      {"another key", "Signed.vrk", otherKey, false},
      {"an exponent without a modulus", "Signed.vrk", "/" + KeyHalf("test-signing-key.exponent.le.hex"), false},
      {"a changed byte", "Tampered.vrk", TestKeySignature(), false},
      {"a changed byte, the built-in key", "Tampered.vrk", "", false},
      {"no signature block", "Unsigned.vrk", "", false},
      {"no signature asked for", "Tampered.vrk", "(none)", true},
  };
  for (const SignatureCase& c : cases) {
    SCOPED_TRACE(c.what);
    Attributes attributes{"path", c.archive};
    if (c.signature != "(none)") attributes.insert(attributes.end(), {"signature", c.signature.c_str()});
    const std::string corrupt = "<File" + Slash("Disc/") + c.archive + "IsCorrupt> <TryDownloadingAgain>";

    for (const bool nonfatal : {false, true}) {
      SCOPED_TRACE(nonfatal ? "inside nonfatal" : "outside nonfatal");
      gInstallerState.Reset();
      if (nonfatal) gInstallerState.BeginNonfatal();
      const Result result = ExecuteOne(attributes);
      if (c.passes) {
        EXPECT_TRUE(IsResult(result, Result::SUCCESS, ""));
        // Unchecked, a changed byte is left to the file's own checksum.
        EXPECT_EQ(ReadFromTop("a.txt"), std::string(c.archive) == "Tampered.vrk" ? "(unreadable)" : kContent);
      } else {
        // The error is the element's whatever the scope, and no nonfatal scope softens it;
        // the archive is closed at once.
        EXPECT_TRUE(IsResult(result, Result::ERROR, corrupt));
        EXPECT_TRUE(result.alwaysFatal);
        EXPECT_EQ(Stacks(), "0: [- 6001] 1:");
        EXPECT_TRUE(NoArchiveIsOpen());
      }
      gInstallerState.Reset();
    }

    // The user's explicit choice: a listed warning, and the archive is used.
    ScopedStartupOption weak(StartupOption::kWeakSignatureCheck, "1");
    const Result result = ExecuteOne(attributes);
    EXPECT_TRUE(IsResult(result, c.passes ? Result::SUCCESS : Result::WARNING, c.passes ? "" : corrupt));
    EXPECT_EQ(Stacks(), "0: [" + std::string(c.archive) + " 6001/6001] 1:");
    gInstallerState.Reset();
  }
}

TEST_F(ArchiveScopeTest, ASignedViewIsCheckedOnItsWholeArchive) {
  const std::string tampered = WriteArchive("Disc/Tampered.vrk", {{"a.txt", "outside the view"}, {"Sub\\a.txt", "in"}});
  Sign(tampered);
  Tamper(tampered);
  EXPECT_TRUE(IsResult(ExecuteOne({"path", "Tampered.vrk", "view", "Sub", "signature", ""}), Result::ERROR,
                       "<File" + Slash("Disc/Tampered.vrk") + "IsCorrupt> <TryDownloadingAgain>"));
  EXPECT_EQ(Stacks(), "0: [- 6001] 1:");
}

}  // namespace
