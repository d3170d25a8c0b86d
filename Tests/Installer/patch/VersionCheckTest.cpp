// The version tests of the patch command file: the value's grammar, the masks, the
// unsigned numbers and each comparator's answer.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "Support/ResultExpectations.h"
#include "patch/InstalledGame.h"
#include "patch/VersionCheck.h"

namespace {

using Fields = std::array<unsigned, kVersionFields>;

// Ends in a separator, so a bundle's path is appended as it is. The mixed separators show where a
// path is passed on in internal form and where a message converts it.
constexpr const char* kInstallPath = "/games/Duskhaven\\";

// The installed version that the fake reader answers, and what the test was given.
struct Seen {
  // What FakeReader returns. Tests change this and installed before they call Compare.
  bool readable = true;
  Fields installed = {3, 3, 0, 11159};
  // Empty until the reader or the comparator is called, so an empty path also proves that the call
  // never happened.
  std::string readPath;
  std::string comparedPath;
  Fields comparedInstalled = {};
  Fields comparedExpected = {};
};
// Global because the reader and the comparator are passed as plain functions and have no other way
// to reach the test. It must be reset before each use.
Seen gSeen;

// Fills in the version even when it reports failure, so a caller that ignored the return value
// would go on with plausible numbers and be caught.
bool FakeReader(const char* path, unsigned version[kVersionFields]) {
  gSeen.readPath = path;
  for (unsigned i = 0; i < kVersionFields; ++i) version[i] = gSeen.installed[i];
  return gSeen.readable;
}

// Keeps what CompareVersion hands over and always succeeds, so with it a failure can come only
// from the parsing, the path check or the reading.
Result RecordingComparator(const char* path, const unsigned installed[kVersionFields],
                           const unsigned expected[kVersionFields]) {
  gSeen.comparedPath = path;
  for (unsigned i = 0; i < kVersionFields; ++i) {
    gSeen.comparedInstalled[i] = installed[i];
    gSeen.comparedExpected[i] = expected[i];
  }
  return Result();
}

class VersionCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen = Seen();
    // CompareVersion leaves its result in this global, so it is cleared on both sides of each
    // test.
    gPatchFromVersion.clear();
  }
  void TearDown() override { gPatchFromVersion.clear(); }

  // Runs the full path from the text to the comparator's answer. Without a comparator argument the
  // recording one is used, and gSeen then holds the parsed fields.
  Result Compare(const std::string& value, VersionComparator comparator = RecordingComparator) {
    Result result;
    CompareVersion(result, kInstallPath, value, FakeReader, comparator);
    return result;
  }
};

// The largest 32-bit field, 4294967295, to which "-1" wraps.
constexpr unsigned kAll = 0xFFFFFFFFu;
// Four masks with every bit set, which leave the installed version unchanged.
constexpr const char* kKeepAll = "0xFFFFFFFF.0xFFFFFFFF.0xFFFFFFFF.0xFFFFFFFF";

TEST_F(VersionCheck, ValueGrammar) {
  struct Case {
    const char* what;
    std::string value;
    std::string readPath;
    std::string comparedPath;
    Fields expected;
    Fields installed;  // masked
  };
  const std::string keepAll = kKeepAll;
  const Case cases[] = {
      {"unquoted path", "Duskhaven.app 3.3.0.11159 " + keepAll, "/games/Duskhaven\\Duskhaven.app", "Duskhaven.app",
       {3, 3, 0, 11159}, {3, 3, 0, 11159}},
      {"quoted path with blanks", "\"Game Data\\Duskhaven Launcher.app\" 1.2.3.4 " + keepAll,
       "/games/Duskhaven\\Game Data\\Duskhaven Launcher.app", "Game Data\\Duskhaven Launcher.app", {1, 2, 3, 4},
       {3, 3, 0, 11159}},
      {"install-path prefix removed", "$(InstallPath)\\Duskhaven.app 1.0.0.0 " + keepAll,
       "/games/Duskhaven\\Duskhaven.app", "Duskhaven.app", {1, 0, 0, 0}, {3, 3, 0, 11159}},
      {"quoted prefix removed", "\"$(InstallPath)\\My Game.app\" 1.0.0.0 " + keepAll,
       "/games/Duskhaven\\My Game.app", "My Game.app", {1, 0, 0, 0}, {3, 3, 0, 11159}},
      {"prefix in other case kept", "$(installpath)\\Duskhaven.app 1.0.0.0 " + keepAll,
       "/games/Duskhaven\\$(installpath)\\Duskhaven.app", "$(installpath)\\Duskhaven.app", {1, 0, 0, 0},
       {3, 3, 0, 11159}},
      {"base prefixes", "Duskhaven.app 0x1F.017.10.0X10 " + keepAll, "/games/Duskhaven\\Duskhaven.app",
       "Duskhaven.app", {31, 15, 10, 16}, {3, 3, 0, 11159}},
      {"unsigned: negative wraps, too large saturates, no digits give 0",
       "Duskhaven.app -1.99999999999.abc.-0x2 " + keepAll, "/games/Duskhaven\\Duskhaven.app", "Duskhaven.app",
       {kAll, kAll, 0, kAll - 1}, {3, 3, 0, 11159}},
      {"masks clear fields", "Duskhaven.app 3.3.0.0 0xFFFFFFFF.0xF.0.0", "/games/Duskhaven\\Duskhaven.app",
       "Duskhaven.app", {3, 3, 0, 0}, {3, 3, 0, 0}},
      {"octal and decimal masks", "Duskhaven.app 3.3.0.0 0377.2.1.0x100", "/games/Duskhaven\\Duskhaven.app",
       "Duskhaven.app", {3, 3, 0, 0}, {3, 2, 0, 11159 & 0x100}},
      {"the longest path", std::string(255, 'p') + " 1.2.3.4 " + keepAll,
       "/games/Duskhaven\\" + std::string(255, 'p'), std::string(255, 'p'), {1, 2, 3, 4}, {3, 3, 0, 11159}},
      {"tabs between the groups", "Duskhaven.app\t3.3.0.0\t\t" + keepAll, "/games/Duskhaven\\Duskhaven.app",
       "Duskhaven.app", {3, 3, 0, 0}, {3, 3, 0, 11159}},
  };
  for (const Case& c : cases) {
    // Clears the previous case's record, so a comparator that was not called cannot pass on old
    // values.
    gSeen = Seen();
    const Result result = Compare(c.value);
    EXPECT_EQ(result.severity, Result::SUCCESS) << c.what << ": " << result.message;
    EXPECT_EQ(gSeen.readPath, c.readPath) << c.what;
    EXPECT_EQ(gSeen.comparedPath, c.comparedPath) << c.what;
    EXPECT_EQ(gSeen.comparedExpected, c.expected) << c.what;
    EXPECT_EQ(gSeen.comparedInstalled, c.installed) << c.what;
  }
}

TEST_F(VersionCheck, ValuesThatDoNotParseOrNameNoInstalledBundleFail) {
  const std::string keepAll = kKeepAll;
  // One character more than a path may hold, then fields that would still parse.
  const std::string longName(256, 'a');
  struct Case {
    const char* what;
    std::string value;
    std::string message;
  };
  // The message quotes the complete value, not the part that failed to parse.
  const auto unrecognized = [](const std::string& value) {
    return "Unrecognized version parameters: \"" + value + "\". <ContactTechSupport>";
  };
  const std::string withoutMasks = "Duskhaven.app 3.3.0.11159";
  const std::string threeFields = "Duskhaven.app 3.3.0 " + keepAll;
  const std::string emptyQuotes = "\"\" 1.2.3.4 " + keepAll;
  const std::string unclosed = "\"Duskhaven.app 1.2.3.4 " + keepAll;
  const std::string tooLong = longName + " 1.2.3.4 " + keepAll;
  // One above the 255 characters that ValueGrammar accepts, so the two tests together fix the
  // limit.
  ASSERT_EQ(longName.size(), 256u);
  // The first six fail in the grammar. The last two parse, but their paths climb out of the game
  // folder or are absolute, and they are refused with a message of their own.
  const Case cases[] = {
      {"no masks", withoutMasks, unrecognized(withoutMasks)},
      {"three version fields", threeFields, unrecognized(threeFields)},
      {"empty", "", unrecognized("")},
      {"empty quotes", emptyQuotes, unrecognized(emptyQuotes)},
      {"unclosed quote", unclosed, unrecognized(unclosed)},
      {"path longer than the field", tooLong, unrecognized(tooLong)},
      {"path leaving the install folder", "..\\Other\\Game.app 1.2.3.4 " + keepAll,
       "The patch names \"..\\Other\\Game.app\", which is not a path inside the game folder. <ContactTechSupport> "
       "(CompareVersion)"},
      {"absolute path", "/Applications/Game.app 1.2.3.4 " + keepAll,
       "The patch names \"/Applications/Game.app\", which is not a path inside the game folder. "
       "<ContactTechSupport> (CompareVersion)"},
  };
  for (const Case& c : cases) {
    gSeen = Seen();
    const Result result = Compare(c.value);
    EXPECT_EQ(result.severity, Result::ERROR) << c.what;
    EXPECT_EQ(result.message, c.message) << c.what;
    // A refused path must never reach the reader.
    EXPECT_EQ(gSeen.readPath, "") << c.what << ": nothing is read";
    EXPECT_EQ(gPatchFromVersion, "") << c.what;
  }

  // From here the value is well formed and the path lies inside the folder, so the reader is
  // called and its failure is what counts.
  gSeen.readable = false;
  const Result unreadable = Compare("\"Game Data\\Duskhaven.app\" 1.2.3.4 " + keepAll);
  EXPECT_EQ(unreadable.severity, Result::ERROR);
  EXPECT_EQ(unreadable.message,
            "<ErrorReading/games/Duskhaven/Game Data/Duskhaven.app> <ContactTechSupport> (CompareVersion)");
  EXPECT_EQ(gSeen.comparedPath, "") << "no comparison without an installed version";
  // The fake reader did fill in a version, but one that could not be read is not recorded.
  EXPECT_EQ(gPatchFromVersion, "");
}

TEST_F(VersionCheck, FromVersionIsTheLastMaskedInstalledVersion) {
  Compare("Duskhaven.app 1.0.0.0 0xFFFFFFFF.0xFFFFFFFF.0.0");
  EXPECT_EQ(gPatchFromVersion, "3.3.0.0");
  gSeen.installed = {3, 4, 1, 12000};
  // A failing comparison still records what is installed.
  const Result failed = Compare("Duskhaven.app 1.0.0.0 " + std::string(kKeepAll), CheckVersionLessThan);
  EXPECT_EQ(failed.severity, Result::ERROR);
  EXPECT_EQ(gPatchFromVersion, "3.4.1.12000");
}

// Calls the comparators directly, so neither parsing nor masks take part.
TEST_F(VersionCheck, Comparators) {
  struct Case {
    const char* what;
    VersionComparator comparator;
    Fields installed;
    Fields expected;
    const char* message;  // null for success
  };
  const Case cases[] = {
      {"older is less", CheckVersionLessThan, {3, 2, 9, 99999}, {3, 3, 0, 0}, nullptr},
      {"equal is not less", CheckVersionLessThan, {3, 3, 0, 0}, {3, 3, 0, 0},
       "<Duskhaven.appExpectedVersion3.3.0.0OrOlderButYouHave3.3.0.0>"},
      {"newer is not less", CheckVersionLessThan, {3, 3, 0, 1}, {3, 3, 0, 0},
       "<Duskhaven.appExpectedVersion3.3.0.0OrOlderButYouHave3.3.0.1>"},
      {"numeric, not textual", CheckVersionLessThan, {3, 9, 0, 0}, {3, 10, 0, 0}, nullptr},
      {"all bits set is the largest", CheckVersionLessThan, {4000000000u, 0, 0, 0}, {kAll, 0, 0, 0}, nullptr},
      {"above the signed range is still larger", CheckVersionLessThan, {kAll, 0, 0, 0}, {1, 0, 0, 0},
       "<Duskhaven.appExpectedVersion1.0.0.0OrOlderButYouHave-1.0.0.0>"},
      {"equal", CheckVersionEqualTo, {3, 3, 0, 11159}, {3, 3, 0, 11159}, nullptr},
      {"older than the exact version", CheckVersionEqualTo, {3, 2, 0, 11159}, {3, 3, 0, 11159},
       "<Duskhaven.appExpectedVersion3.3.0.11159ExactlyButYouHaveOlder3.2.0.11159>"},
      {"newer than the exact version", CheckVersionEqualTo, {3, 3, 0, 11160}, {3, 3, 0, 11159},
       "<Duskhaven.appExpectedVersion3.3.0.11159ExactlyButYouHaveNewer3.3.0.11160>"},
      {"not equal", CheckVersionNotEqualTo, {3, 3, 0, 1}, {3, 3, 0, 0}, nullptr},
      {"equal where not expected", CheckVersionNotEqualTo, {3, 3, 0, 0}, {3, 3, 0, 0},
       "<Duskhaven.appNotExpectingVersion3.3.0.0>"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(IsOutcome(c.comparator("Duskhaven.app", c.installed.data(), c.expected.data()), c.message))
        << c.what;
  }
}

// A cleared field compares as 0, so an expected 0 there never decides.
TEST_F(VersionCheck, MaskedFieldNeverDecides) {
  // The 5 is the sole difference from the expected 3.3.0.11159. Cleared by its mask, it becomes 0
  // and the versions are equal; with every bit kept, it makes the installed version the newer one.
  gSeen.installed = {3, 3, 5, 11159};
  EXPECT_EQ(Compare("Duskhaven.app 3.3.0.11159 0xFFFFFFFF.0xFFFFFFFF.0.0xFFFFFFFF", CheckVersionEqualTo).severity,
            Result::SUCCESS);
  EXPECT_EQ(Compare("Duskhaven.app 3.3.0.11159 " + std::string(kKeepAll), CheckVersionEqualTo).message,
            "<Duskhaven.appExpectedVersion3.3.0.11159ExactlyButYouHaveNewer3.3.5.11159>");
}

}  // namespace
