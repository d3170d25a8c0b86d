// The repack_into element in a scratch tree: its attributes and validation, a target of
// each kind made in every phase but Validate and released by the end element, the
// archive target's declaration and its write-back at the release, a repack_into inside
// another, and targets that cannot be made. The message table is empty, so "{Name}" shows
// as "<Name>".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Packages/Vorkel/VFile.h"
#include "Packages/Vorkel/VrkWriterTestUtil.h"
#include "ElementTesting.h"
#include "ScriptOpsTesting.h"
#include "Support/CommitFaultLayer.h"
#include "Support/TempDir.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "ops/RepackTargetScope.h"
#include "phases/InstallLog.h"
#include "phases/InstallerState.h"
#include "phases/OpList.h"
#include "plan/ConflictManager.h"
#include "repack/FileTarget.h"
#include "repack/ForkTarget.h"
#include "repack/VRKTarget.h"

namespace {

using namespace ScriptOpsTesting;

// The names returned for the three known kinds are the keywords of the type attribute, so a test
// can compare a probe's note directly with the type it put in the script. A null target gives
// "none", which is how a released or never made target shows up in the expected lists.
std::string KindOf(const RepackTargetBase* target) {
  if (target == nullptr) return "none";
  if (dynamic_cast<const VRKTarget*>(target) != nullptr) return "vrk";
  if (dynamic_cast<const ForkTarget*>(target) != nullptr) return "fork";
  if (dynamic_cast<const FileTarget*>(target) != nullptr) return "file";
  return "other";
}

// Notes the kind of the current target in every phase.
class TargetProbe final : public Op {
 public:
  explicit TargetProbe(std::vector<std::string>* seen) : seen_(seen) {}
  Result Validate() override { return Note(); }
  Result CalculateSizeAndDuration() override { return Note(); }
  Result ConflictCheck() override { return Note(); }
  Result Preflight() override { return Note(); }
  Result Execute() override { return Note(); }
  Result Postflight() override { return Note(); }

 private:
  // The default Result counts as success, so a probe never stops a phase and the operations after
  // it still run.
  Result Note() {
    seen_->push_back(KindOf(gInstallerState.GetRepackTarget()));
    return Result();
  }
  // Borrowed from the test, which has to keep the vector alive until the last phase has run.
  std::vector<std::string>* seen_;
};

// What a repack inside the scope does with the current target: declares its output in
// ConflictCheck and writes it in Execute.
class WritingOp final : public Op {
 public:
  // The name is kept as a bare pointer and must outlive the operation, which the string literals
  // in the tests do. The content is copied.
  WritingOp(const char* name, const char* content) : name_(name), content_(content) {}
  Result Validate() override { return Result(); }
  // The current target is used without a null check here and in Execute, so this operation belongs
  // between an opening element and the end or inner opening that releases its target.
  Result ConflictCheck() override { return Target()->ConflictCheckFile(name_); }
  Result Execute() override {
    RepackTarget* target = Target();
    Result result = target->Open(name_, name_, content_.size(), "");
    if (result.IsError()) return result;
    // Close runs whatever Write answered, so an output that was opened does not stay open after a
    // failed write. Both answers go through Keep into the one Result returned. Only a failed Open
    // returns early, since there is nothing to close then.
    result.Keep(target->Write(content_.data(), static_cast<u32>(content_.size())));
    result.Keep(target->Close());
    return result;
  }

 private:
  // The cast is unchecked: it holds only while the current target really is a RepackTarget. The
  // scripts here use this operation with vrk and file targets.
  static RepackTarget* Target() { return static_cast<RepackTarget*>(gInstallerState.GetRepackTarget()); }
  const char* name_;
  std::string content_;
};

// The elements work through process-wide globals, so each test starts and ends with symbols, plan,
// installer state and log reset. The scratch tree holds only the Game folder at first, and
// whatever else a test finds there was put there by the test or by the install it ran.
class RepackTargetScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.Valid());
    ASSERT_TRUE(TestFiles::MakeDirectories(Slash("Game")));
    CommitFaultLayer::Install();
    CommitFaultLayer::SkipDiskSyncs(true);
    gScriptSymbols.Clear();
    // Lets a script write {Container} where Patch.vrk is meant, which shows whether an attribute
    // is expanded.
    gScriptSymbols.AddSymbol("Container", "Patch.vrk");
    gConflictManager.Reset();
    gInstallerState.Reset();
    gInstallerState.installFolder = Internal("Game");
    gInstallLog.Clear();
  }
  void TearDown() override {
    CommitFaultLayer::Clear();
    gScriptSymbols.Clear();
    gConflictManager.Reset();
    gInstallerState.Reset();
    gInstallLog.Clear();
    // Asking for the archive after null starts at the head of the list of open ones, so null means
    // that none is left. A target that kept its archive open, or a reader that forgot to close it,
    // fails here.
    EXPECT_EQ(VFileGetNextArchive(nullptr), nullptr);
  }

  static std::unique_ptr<Op> Open(const Attributes& attributes) {
    return Accepted(&OpenRepackTarget::Create, attributes);
  }
  static std::unique_ptr<Op> Close() {
    std::unique_ptr<Op> op;
    EXPECT_EQ(CloseRepackTarget::Create(op).severity, Result::SUCCESS);
    return op;
  }
  // The roots of the pass, then the operations.
  template <typename... Ops>
  void Script(OpList& ops, Ops... inside) const {
    // Goes first because a target is made against the roots in force when its opening element
    // runs. The fold below then appends the operations in the order of the arguments, which is the
    // order of the elements in a script.
    ops.Append(std::make_unique<PhaseRoots>(Internal("Disc"), Internal("Game")));
    (ops.Append(std::move(inside)), ...);
  }
  static std::unique_ptr<Op> Probe(std::vector<std::string>* seen) { return std::make_unique<TargetProbe>(seen); }
  // Every phase of the install with the commit around Execute; false at the first phase
  // that stops.
  static bool Install(OpList& ops, std::vector<Result>& results) {
    // The chain stops at the first false, so results end with what that phase reported. These
    // three phases run on the calling thread; Preflight, Execute and Postflight go through
    // RunOnEngineThread.
    if (!ops.Validate(results) || !ops.CalculateSizeAndDuration(results) || !ops.ConflictCheck(results)) return false;
    // Has to follow ConflictCheck, in which the targets and operations declare what they will
    // write, and to come before Execute, which writes it.
    if (!gConflictManager.CreateAllObjects(results)) return false;
    if (!RunOnEngineThread(ops, &OpList::Preflight, results) || !RunOnEngineThread(ops, &OpList::Execute, results)) {
      return false;
    }
    // Comes after Execute has written the outputs, and is skipped when Execute fails. The tests
    // look at the files in Game only after this step.
    return gConflictManager.ResolveConflicts(results) && RunOnEngineThread(ops, &OpList::Postflight, results);
  }
  // The content of a name in the archive at path; "(none)" when either is missing.
  static std::string ReadArchive(const std::string& path, const char* name) {
    VFileArchiveHandle archive = nullptr;
    if (!VFileOpenArchive(path.c_str(), 1, 0, &archive)) return "(none)";
    std::vector<u8> bytes;
    const bool read = VrkWriterTest::LoadFile(archive, name, &bytes);
    // Closed whether or not the name was found, or the check for open archives in TearDown would
    // fail.
    VFileCloseArchive(archive);
    return read ? std::string(bytes.begin(), bytes.end()) : "(none)";
  }

  // Ends in a backslash, so a relative name can be appended as it is: Internal("Game") +
  // "inner.txt" names a file in the folder.
  std::string Internal(const std::string& folder) const { return ToInternalPath(tree_ / folder) + "\\"; }
  std::string Slash(const std::string& name) const { return tree_ / name; }

  TempDir tree_;
};

TEST_F(RepackTargetScopeTest, AttributesAndValidation) {
  // Each row gives a name, the attributes, the refusal at parsing and the refusal at validation,
  // with nullptr for none. A row can have both: type "VRK" is refused at parsing and leaves the
  // type unset, so validation then reports it as unspecified.
  ElementTesting::ExpectAttributeCases(&OpenRepackTarget::Create, {
      {"a file target", {"type", "file"}, nullptr, nullptr},
      {"an archive target with its options", {"type", "vrk", "container", "{Container}", "options",
                                               "compression_ratio=0.25", "uninstall", "defer"},
       nullptr, nullptr},
      {"no type", {"container", "Patch.vrk"}, nullptr,
       "Repack type left unspecified. <ContactTechSupport> (OpenRepackTarget::Validate)"},
      {"a type in another case", {"type", "VRK"},
       "Unrecognized repack type \"VRK\". <ContactTechSupport> (OpenRepackTarget::SetRepackType)",
       "Repack type left unspecified. <ContactTechSupport> (OpenRepackTarget::Validate)"},
      {"a recursive uninstall for files", {"type", "fork", "uninstall", "recursive"}, nullptr,
       "You can only use recursive uninstallation on folders. <ContactTechSupport> (UninstallInfo::ValidateForFile)"},
      {"an uninstall type is not expanded", {"type", "file", "uninstall", "{Container}"},
       "Unrecognized uninstall type \"{Container}\". <ContactTechSupport> (UninstallInfo::SetUninstallType)", nullptr},
      {"an unknown resolution", {"type", "file", "conflict", "keep"},
       "Unrecognized conflict resolution \"keep\". <ContactTechSupport> (ConflictResolution::Parse)", nullptr},
      {"an unknown attribute", {"type", "file", "compression", "9"},
       "Unrecognized attribute \"compression\". (AttributeParser::Parse)", nullptr},
  });
}

TEST_F(RepackTargetScopeTest, EachKindIsMadeInEveryPhaseButValidateAndReleasedByTheEnd) {
  for (const char* type : {"file", "fork", "vrk"}) {
    SCOPED_TRACE(type);
    // Gives each kind an empty plan, so that what the kind before it declared is not met as a
    // conflict.
    gConflictManager.Reset();
    std::vector<std::string> seen;
    OpList ops;
    // One probe sits inside the scope and one behind its end, so each phase adds two notes. The
    // container is accepted for every kind, though only the archive target is shown to need it.
    Script(ops, Open({"type", type, "container", "{Container}"}), Probe(&seen), Close(), Probe(&seen));
    std::vector<Result> results;
    ASSERT_TRUE(Install(ops, results));
    for (const Result& result : results) EXPECT_LE(result.severity, Result::MESSAGE) << result.message;
    const std::string kind = type;
    // Six phases of two notes make twelve. Validate gives "none" twice, and each of the other five
    // gives the kind inside and "none" after the end.
    EXPECT_EQ(seen, (std::vector<std::string>{"none", "none", kind, "none", kind, "none", kind, "none", kind, "none",
                                              kind, "none"}));
    EXPECT_EQ(gInstallerState.GetRepackTarget(), nullptr);
  }
}

TEST_F(RepackTargetScopeTest, TheArchiveTargetIsDeclaredAndWrittenBackAtItsRelease) {
  OpList ops;
  // SetUp makes no Data folder, so the install itself has to bring it into being for the archive
  // to be written.
  Script(ops, Open({"type", "vrk", "container", "Data\\{Container}", "uninstall", "defer"}),
         std::make_unique<WritingOp>("Maps\\a.txt", "written through the scope"), Close());
  std::vector<Result> results;
  ASSERT_TRUE(Install(ops, results));
  for (const Result& result : results) EXPECT_LE(result.severity, Result::MESSAGE) << result.message;
  EXPECT_EQ(ReadArchive(Slash("Game/Data/Patch.vrk"), "Maps\\a.txt"), "written through the scope");
  // Planned with the element's uninstall rule.
  const UninstallInfo* rule = ElementTesting::PlannedRule(Internal("Game") + "Data\\Patch.vrk");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->type, UninstallInfo::kDefer);
}

TEST_F(RepackTargetScopeTest, WhatTheTargetMeetsOrWhyItCannotBeMadeStopsThePhase) {
  // Plain text is enough, because the rows below only need a file to exist where the archive would
  // go.
  ASSERT_TRUE(TestFiles::Write(Slash("Game/Patch.vrk"), "an older archive"));
  struct Case {
    Attributes attributes;
    bool made;  // in CalculateSizeAndDuration, where the roots are those of the pass
    int severity;
    std::string message;
  };
  const Case cases[] = {
      {{"type", "vrk", "container", "Patch.vrk"}, true, Result::WARNING,
       "<File" + Slash("Game/Patch.vrk") + "WillBeOverwritten>"},
      {{"type", "vrk", "container", "Patch.vrk", "conflict", "replace"}, true, Result::SUCCESS, ""},
      // A plain-file target declares only the outputs, which come with the repacks.
      {{"type", "file"}, true, Result::SUCCESS, ""},
      {{"type", "vrk"}, false, Result::ERROR,
       "The archive of a vrk target is left unspecified. <ContactTechSupport> (VRKTarget::Create)"},
      {{"type", "vrk", "container", "..\\Patch.vrk"}, false, Result::ERROR,
       "The name \"../Patch.vrk\" would be written outside the folder \"" + Slash("Game/") +
           "\". <ContactTechSupport> (VRKTarget::Create)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    gConflictManager.Reset();
    OpList ops;
    Script(ops, Open(c.attributes), Close());
    std::vector<Result> results;
    ASSERT_TRUE(ops.Validate(results));
    // This is the first phase that makes targets, so the two rows that cannot be made stop here
    // and never reach ConflictCheck.
    ASSERT_EQ(ops.CalculateSizeAndDuration(results), c.made);
    if (c.made) {
      // A warning does not stop the phase: the first row reports the file to be overwritten and
      // ConflictCheck still returns true.
      EXPECT_EQ(ops.ConflictCheck(results), c.severity != Result::ERROR);
    }
    ASSERT_LE(results.size(), 1u);
    EXPECT_TRUE(IsResult(results.empty() ? Result() : results[0], c.severity, c.message));
    // Holds for the rows that stop as well, so a failed phase leaves no current target behind.
    EXPECT_EQ(gInstallerState.GetRepackTarget(), nullptr);
  }
}

TEST_F(RepackTargetScopeTest, AnInnerTargetReleasesTheOuterOneOnce) {
  std::vector<std::string> seen;
  OpList ops;
  // The outer end finds no target: nothing to release again.
  Script(ops, Open({"type", "vrk", "container", "Outer.vrk"}),
         std::make_unique<WritingOp>("outer.txt", "before the inner scope"),
         Open({"type", "file", "uninstall", "skip"}), Probe(&seen),
         std::make_unique<WritingOp>("inner.txt", "a plain file"), Close(), Probe(&seen), Close());
  std::vector<Result> results;
  ASSERT_TRUE(Install(ops, results));
  for (const Result& result : results) EXPECT_LE(result.severity, Result::MESSAGE) << result.message;
  // The second probe stands after the inner end but still inside the outer element. It notes
  // "none" and not "vrk", because the inner opening released the outer target and the inner end
  // does not bring it back.
  EXPECT_EQ(seen, (std::vector<std::string>{"none", "none", "file", "none", "file", "none", "file", "none", "file",
                                            "none", "file", "none"}));
  // The text went in before the inner element opened, so the early release must have written the
  // archive back with it.
  EXPECT_EQ(ReadArchive(Slash("Game/Outer.vrk"), "outer.txt"), "before the inner scope");
  EXPECT_EQ(TestFiles::Read(Slash("Game/inner.txt")), "a plain file");
  // Each output with its own element's rule.
  const UninstallInfo* inner = ElementTesting::PlannedRule(Internal("Game") + "inner.txt");
  const UninstallInfo* outer = ElementTesting::PlannedRule(Internal("Game") + "Outer.vrk");
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outer, nullptr);
  // The outer element names no uninstall type and gets kNormal, so the inner rule has not leaked
  // into it.
  EXPECT_EQ(inner->type, UninstallInfo::kSkip);
  EXPECT_EQ(outer->type, UninstallInfo::kNormal);
}

TEST_F(RepackTargetScopeTest, AnEndWithoutATargetHasNothingToRelease) {
  // The phases are called directly, without an OpList, on the state that SetUp has just reset, so
  // no target is current.
  const std::unique_ptr<Op> close = Close();
  EXPECT_TRUE(IsResult(close->Validate(), Result::SUCCESS, ""));
  EXPECT_TRUE(IsResult(close->ConflictCheck(), Result::SUCCESS, ""));
  EXPECT_TRUE(IsResult(close->Execute(), Result::SUCCESS, ""));
}

}  // namespace
