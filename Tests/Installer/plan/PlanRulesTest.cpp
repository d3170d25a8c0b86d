// The values that operations hand the conflict manager: uninstall rules, conflict
// resolutions, and the pass element.
#include <gtest/gtest.h>

#include <memory>

#include "phases/InstallerState.h"
#include "plan/ConflictResolution.h"
#include "plan/OpenPass.h"
#include "plan/UninstallInfo.h"

namespace {

// Pins how the plan's small value types turn attribute text into a rule, and a rule back into
// record text or an error message. The first two tests take UninstallInfo from keyword to type,
// through the file and folder checks, to its XML attributes; the third parses a conflict
// resolution into kind and message. The last drives an OpenPass operation through its six phases
// and watches the shared gInstallerState.pass, which it sets to zero beforehand and resets
// afterwards.
TEST(UninstallInfo, KeywordsAreMatchedExactlyAndAnUnknownOneLeavesTheTypeNormal) {
  struct Case {
    const char* text;
    int type;
    bool error;
  } const cases[] = {{"normal", UninstallInfo::kNormal, false}, {"skip", UninstallInfo::kSkip, false},
                     {"defer", UninstallInfo::kDefer, false},   {"recursive", UninstallInfo::kRecursive, false},
                     {"Recursive", UninstallInfo::kNormal, true}, {"", UninstallInfo::kNormal, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UninstallInfo info;
    // The type starts at defer so that an unknown keyword has to set it back to normal; starting
    // from normal, the two error rows would pass without any assignment.
    info.type = UninstallInfo::kDefer;
    const Result result = info.SetUninstallType(c.text);
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(result.IsError(), c.error);
    if (c.error) {
      EXPECT_EQ(result.message, std::string("Unrecognized uninstall type \"") + c.text +
                                    "\". <ContactTechSupport> (UninstallInfo::SetUninstallType)");
    }
  }
}

// Both checks share the rule about messages, but refusing kRecursive as such belongs to the file
// check. The percent signs must come out untouched: used as a printf format, %s and %n would reach
// for arguments that are not there.
TEST(UninstallInfo, MessagesBelongToRecursiveFoldersOnlyAndAreNeverFormats) {
  const UninstallInfo recursive{UninstallInfo::kRecursive, ""};
  const UninstallInfo recursiveWithMessage{UninstallInfo::kRecursive, "Saved games %s%n & <more>"};
  const UninstallInfo deferWithMessage{UninstallInfo::kDefer, "Saved games %s%n"};
  EXPECT_EQ(recursive.ValidateForFile().message,
            "You can only use recursive uninstallation on folders. <ContactTechSupport> (UninstallInfo::ValidateForFile)");
  EXPECT_EQ(deferWithMessage.ValidateForFile().message,
            "You can only assign a message (such as \"Saved games %s%n\") to a recursively uninstalled folder. "
            "<ContactTechSupport> (UninstallInfo::ValidateForFile)");
  EXPECT_EQ(deferWithMessage.ValidateForFolder().message,
            "You can only assign a message (such as \"Saved games %s%n\") to a recursively uninstalled folder. "
            "<ContactTechSupport> (UninstallInfo::ValidateForFolder)");
  EXPECT_FALSE(recursiveWithMessage.ValidateForFolder().IsError());
  EXPECT_FALSE(UninstallInfo{}.ValidateForFile().IsError());

  EXPECT_EQ(UninstallInfo{}.GetXMLAttributes(), "");
  EXPECT_EQ((UninstallInfo{UninstallInfo::kSkip, ""}).GetXMLAttributes(), "type=\"skip\"");
  EXPECT_EQ((UninstallInfo{UninstallInfo::kDefer, ""}).GetXMLAttributes(), "type=\"defer\"");
  EXPECT_EQ(recursive.GetXMLAttributes(), "type=\"recursive\"");
  // Only the XML characters change on the way out: "&" becomes "&amp;" and the angle brackets
  // become "&lt;" and "&gt;", while "%s%n" stays.
  EXPECT_EQ(recursiveWithMessage.GetXMLAttributes(),
            "type=\"recursive\" option_message=\"Saved games %s%n &amp; &lt;more&gt;\"");
  EXPECT_FALSE((UninstallInfo{UninstallInfo::kSkip, ""}).IsNotSkipped());
  EXPECT_TRUE(gDeferredUninstallInfo.IsNotSkipped());
}

TEST(ConflictResolution, ParsesTheKindAndTheMessageBetweenTheFirstTwoSlashes) {
  struct Case {
    const char* text;
    int kind;
    const char* message;
    bool error;
  } const cases[] = {
      {"warn", ConflictResolution::kWarn, "", false},
      {"replace/", ConflictResolution::kReplace, "", false},
      {"already_installed/Already there", ConflictResolution::kAlreadyInstalled, "Already there", false},
      {"overlay_folders/keep/ignored", ConflictResolution::kOverlayFolders, "keep", false},
      {"Replace", ConflictResolution::kWarn, "", true},
      {"", ConflictResolution::kWarn, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Kind and message both start with leftovers, so the failing rows show that Parse overwrites
    // them with kWarn and an empty message instead of leaving the caller with the old values.
    ConflictResolution resolution{ConflictResolution::kReplace, "stale"};
    const Result result = ConflictResolution::Parse(resolution, c.text);
    EXPECT_EQ(resolution.kind, c.kind);
    EXPECT_EQ(resolution.message, c.message);
    EXPECT_EQ(result.IsError(), c.error);
    if (c.error) {
      EXPECT_EQ(result.message, std::string("Unrecognized conflict resolution \"") + c.text +
                                    "\". <ContactTechSupport> (ConflictResolution::Parse)");
    }
  }
}

TEST(OpenPass, EveryPhaseMovesToTheNextPassAndNoAttributeIsTaken) {
  std::unique_ptr<Op> op;
  const char* attribute[] = {"name", "x", nullptr};
  const Result refused = OpenPass::Create(op, attribute);
  EXPECT_EQ(refused.message, "Unrecognized attribute. <ContactTechSupport> (OpenPass::Create)");
  // A refused attribute leaves the pointer null, so there is no half-made operation to go on with.
  EXPECT_EQ(op, nullptr);
  const char* none[] = {nullptr};
  ASSERT_FALSE(OpenPass::Create(op, none).IsError());
  ASSERT_NE(op, nullptr);
  gInstallerState.pass = 0;
  EXPECT_FALSE(op->Validate().IsError());
  EXPECT_FALSE(op->CalculateSizeAndDuration().IsError());
  EXPECT_FALSE(op->ConflictCheck().IsError());
  EXPECT_FALSE(op->Preflight().IsError());
  EXPECT_FALSE(op->Execute().IsError());
  EXPECT_FALSE(op->Postflight().IsError());
  // One step for each call from Validate to Postflight makes 6; a phase that did not move on would
  // leave 5.
  EXPECT_EQ(gInstallerState.pass, 6u);
  // Checked after CalculateSizeAndDuration has run, so the zeros are its outcome: a pass change
  // adds neither weight nor disk space.
  EXPECT_EQ(op->weight, 0.0f);
  EXPECT_EQ(op->diskBytes, 0u);
  gInstallerState.Reset();
  EXPECT_EQ(gInstallerState.pass, 0u);
}

}  // namespace
