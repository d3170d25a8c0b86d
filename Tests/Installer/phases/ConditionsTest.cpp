// The install script's conditions: the two layers, the start-up detection on given
// machine facts, and the reading of if/then/else branches, deep nesting and a bad `if`
// attribute included.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/ProductSymbolTable.h"
#include "app/ShellServices.h"
#include "base/GlobalSymbols.h"
#include "phases/Conditions.h"
#include "phases/ConditionsEvaluation.h"

namespace {

using Attributes = std::vector<const char*>;  // name, value, ..., without the closing null

// ---- The two layers ----

TEST(ConditionsTest, ClearingInstallConditionsKeepsSystemOnes) {
  Conditions conditions;
  conditions.SetSystemCondition("EnoughRAM", true);
  conditions.SetSystemCondition("Shared", true);
  // "Shared" goes into both layers, so that after the clearing below only its system entry can
  // still make it true.
  conditions.SetInstallCondition("Shared", true);
  conditions.SetInstallCondition("Beta", true);
  EXPECT_TRUE(conditions.IsTrue("EnoughRAM"));
  EXPECT_TRUE(conditions.IsTrue("Beta"));

  // Clearing empties the per-install layer alone. "Beta" was held only there and stops being true,
  // while "Shared" is still found in the system layer.
  conditions.ClearInstallConditions();
  EXPECT_TRUE(conditions.IsTrue("EnoughRAM"));
  EXPECT_TRUE(conditions.IsTrue("Shared"));
  EXPECT_FALSE(conditions.IsTrue("Beta"));

  // Turning a name off in one layer leaves the other layer's name alone.
  conditions.SetInstallCondition("Beta", true);
  // The system layer does not hold "Beta" here, so this removal has nothing to take away and must
  // not reach across to the per-install entry.
  conditions.SetSystemCondition("Beta", false);
  EXPECT_TRUE(conditions.IsTrue("Beta"));
  conditions.SetInstallCondition("Beta", false);
  EXPECT_FALSE(conditions.IsTrue("Beta"));
  // The per-install "Shared" went with ClearInstallConditions above, so this takes away its last
  // entry and the name becomes false.
  conditions.SetSystemCondition("Shared", false);
  EXPECT_FALSE(conditions.IsTrue("Shared"));
}

// Both layers must keep their own copy of a name: the caller's buffer is overwritten after the
// calls, and a layer holding just the pointer would lose "RestartRequired" and match the new text
// instead.
TEST(ConditionsTest, NamesAreCopiedAndMatchedExactly) {
  Conditions conditions;
  char name[] = "RestartRequired";
  conditions.SetSystemCondition(name, true);
  conditions.SetInstallCondition(name, true);
  // sizeof counts the terminating null, so the minus 1 spares it: the 16-byte array becomes
  // fifteen x's and is still a valid string for the lookup below.
  std::memset(name, 'x', sizeof name - 1);
  EXPECT_TRUE(conditions.IsTrue("RestartRequired"));
  EXPECT_FALSE(conditions.IsTrue(name));
  // Matching takes the name as it is, so a difference in case or one trailing space is enough to
  // miss.
  EXPECT_FALSE(conditions.IsTrue("restartrequired"));
  EXPECT_FALSE(conditions.IsTrue("RestartRequired "));

  // Setting a present name again keeps one entry: a single removal takes it away.
  conditions.SetInstallCondition("Twice", true);
  conditions.SetInstallCondition("Twice", true);
  conditions.SetInstallCondition("Twice", false);
  EXPECT_FALSE(conditions.IsTrue("Twice"));

  // A null name is ignored by both setters and is false when asked for. The check of "" shows that
  // null was not stored as an empty name either.
  conditions.SetSystemCondition(nullptr, true);
  conditions.SetInstallCondition(nullptr, true);
  EXPECT_FALSE(conditions.IsTrue(nullptr));
  EXPECT_FALSE(conditions.IsTrue(""));
}

// Each row gives a comma-separated list, the names it must set and the names it must not. "A,B,,C"
// sets A and B, then the empty field ends the reading and C is left out; ",A" ends before its
// first name. A space does not separate, so "Two Words" is one name, and a null list acts like an
// empty one.
TEST(ConditionsTest, ConditionListStopsAtTheFirstEmptyField) {
  struct Case {
    const char* list;
    std::vector<std::string> set;
    std::vector<std::string> notSet;
  } cases[] = {
      {"A,B,,C", {"A", "B"}, {"C", ""}},
      {"A", {"A"}, {""}},
      {"A,B,", {"A", "B"}, {""}},
      {",A", {}, {"A", ""}},
      {"", {}, {""}},
      {nullptr, {}, {""}},
      {"Two Words,x", {"Two Words", "x"}, {"Two", "Words"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list != nullptr ? c.list : "(null)");
    Conditions conditions;
    conditions.SetInstallConditionList(c.list);
    for (const std::string& name : c.set) EXPECT_TRUE(conditions.IsTrue(name.c_str())) << name;
    for (const std::string& name : c.notSet) EXPECT_FALSE(conditions.IsTrue(name.c_str())) << name;
    // Names from a list belong to the per-install layer, so clearing that layer must take away
    // each name the row has set.
    conditions.ClearInstallConditions();
    for (const std::string& name : c.set) EXPECT_FALSE(conditions.IsTrue(name.c_str())) << name;
  }
}

// ---- Detection on given facts ----

constexpr u64 kMiB = u64{1} << 20;
// Being a u64, this makes the products in the CPU table 64-bit; 3000 * kMHz is 3,000,000,000, too
// large for a signed 32-bit int.
constexpr u64 kMHz = 1000000;

// The thresholds that a product table with these symbols gives; null leaves one out.
SystemThresholds ThresholdsOf(const char* suggestedRAM, const char* fallbackRAM, const char* suggestedMHz) {
  // The table is local to the call, so no row sees symbols added by an earlier one.
  ProductSymbolTable products;
  if (suggestedRAM != nullptr) products.AddSymbol("MacOS_SuggestedRAM", suggestedRAM);
  if (fallbackRAM != nullptr) products.AddSymbol("SuggestedRAM", fallbackRAM);
  if (suggestedMHz != nullptr) products.AddSymbol("Intel_SuggestedMHz", suggestedMHz);
  return ReadSystemThresholds(products);
}

// Thresholds are in MiB and compared to the byte: "512" needs 536,870,912 bytes, and one byte less
// fails. The fallback symbol counts when the first is missing or reads as 0, so "0" with "1024"
// fails at 512 MiB while "256" with "1024" passes. The rows around 2^52 bytes, which is 2^32 MiB,
// cover symbols beyond 32 bits: from that size on a machine meets whatever number is written, and
// a byte below it does not meet 99999999999.
TEST(ConditionsTest, EnoughRAMAtBelowAndAboveTheThreshold) {
  struct Case {
    const char* what;
    u64 memory;
    const char* suggested;  // MacOS_SuggestedRAM
    const char* fallback;   // SuggestedRAM
    bool enough;
  } cases[] = {
      {"at the threshold", 512 * kMiB, "512", nullptr, true},
      {"a byte below", 512 * kMiB - 1, "512", nullptr, false},
      {"above", 513 * kMiB, "512", nullptr, true},
      {"fallback at", 1024 * kMiB, nullptr, "1024", true},
      {"fallback below", 1024 * kMiB - 1, nullptr, "1024", false},
      {"a first threshold of 0 falls back", 512 * kMiB, "0", "1024", false},
      {"the first threshold wins", 512 * kMiB, "256", "1024", true},
      {"no symbols, no memory known", 0, nullptr, nullptr, true},
      {"non-numeric counts as 0", 1, "lots", nullptr, true},
      {"a leading number is read", 512 * kMiB - 1, "512MB", nullptr, false},
      {"2^52 bytes meet any threshold", u64{1} << 52, "99999999999999999999", nullptr, true},
      {"just below 2^52 bytes", (u64{1} << 52) - 1, "99999999999", nullptr, false},
      {"all of 2^64", ~u64{0}, "99999999999", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SystemFacts facts;
    facts.physicalMemory = c.memory;
    Conditions conditions;
    // With no MHz symbol the CPU threshold is 0, so EnoughCPU must hold in each row whatever the
    // memory, which shows that the two checks do not mix.
    conditions.DetectSystemConditions(facts, ThresholdsOf(c.suggested, c.fallback, nullptr));
    EXPECT_EQ(conditions.IsTrue("EnoughRAM"), c.enough);
    EXPECT_TRUE(conditions.IsTrue("EnoughCPU"));
  }
}

// A threshold of 2000 MHz is met from 1,980,000,000 Hz upwards, and 1,979,999,999 Hz fails. An
// unknown speed is a plain 0: it fails against 2000 but passes against 20, which the tolerance
// covers entirely. The last row guards the arithmetic, since adding 20,000,000 to the largest u64
// would wrap round to a small number and turn the fastest machine into a slow one.
TEST(ConditionsTest, EnoughCPUHasTwentyMegahertzOfTolerance) {
  struct Case {
    const char* what;
    u64 frequency;
    const char* suggested;  // Intel_SuggestedMHz
    bool enough;
  } cases[] = {
      {"20 MHz below", 1980 * kMHz, "2000", true},
      {"a further hertz below", 1980 * kMHz - 1, "2000", false},
      {"at the threshold", 2000 * kMHz, "2000", true},
      {"above", 3000 * kMHz, "2000", true},
      {"unknown speed against a threshold", 0, "2000", false},
      {"unknown speed, no symbol", 0, nullptr, true},
      {"unknown speed within the tolerance", 0, "20", true},
      {"a frequency at the top of its range", ~u64{0}, "2000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SystemFacts facts;
    facts.processorFrequency = c.frequency;
    Conditions conditions;
    conditions.DetectSystemConditions(facts, ThresholdsOf(nullptr, nullptr, c.suggested));
    EXPECT_EQ(conditions.IsTrue("EnoughCPU"), c.enough);
    EXPECT_TRUE(conditions.IsTrue("EnoughRAM"));
  }
}

// Runs the four combinations of the two platform answers to show that IsAdmin and SupportedOS each
// follow their own fact, while MacOS stays true and Win32 false in all of them.
TEST(ConditionsTest, DetectionFollowsThePlatformAnswers) {
  for (bool admin : {false, true}) {
    for (bool supported : {false, true}) {
      SCOPED_TRACE(std::string("admin ") + (admin ? "yes" : "no") + ", supported " + (supported ? "yes" : "no"));
      SystemFacts facts;
      facts.isAdmin = admin;
      facts.supportedOS = supported;
      Conditions conditions;
      conditions.DetectSystemConditions(facts, SystemThresholds{});
      EXPECT_TRUE(conditions.IsTrue("MacOS"));
      EXPECT_EQ(conditions.IsTrue("IsAdmin"), admin);
      EXPECT_EQ(conditions.IsTrue("SupportedOS"), supported);
      EXPECT_FALSE(conditions.IsTrue("Win32"));
      // Detection fills the system layer, which a new install does not clear.
      conditions.ClearInstallConditions();
      EXPECT_TRUE(conditions.IsTrue("MacOS"));
    }
  }
}

TEST(ConditionsTest, StartUpDetectionOnThisMachine) {
  // The test's product table is empty, so both thresholds are 0 and every machine meets them.
  Conditions conditions;
  conditions.DetectSystemConditions();
  EXPECT_TRUE(conditions.IsTrue("MacOS"));
  EXPECT_TRUE(conditions.IsTrue("IsAdmin"));
  // This answer depends on the system that runs the test, so the expected value is asked for at
  // run time instead of being written down.
  EXPECT_EQ(conditions.IsTrue("SupportedOS"), InstallerIsSupportedOS());
  EXPECT_TRUE(conditions.IsTrue("EnoughRAM"));
  EXPECT_TRUE(conditions.IsTrue("EnoughCPU"));
  EXPECT_FALSE(conditions.IsTrue("Win32"));
}

// ---- The value of an `if` ----

// "A" is a system condition, "B" a per-install one, "C" is not set.
class ConditionsIfTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so a name that one test adds to
  // conditions_ does not reach the next.
  ConditionsIfTest() {
    conditions_.SetSystemCondition("MacOS", true);
    conditions_.SetSystemCondition("A", true);
    conditions_.SetInstallCondition("B", true);
  }

  // The evaluator reads a null-ended array of alternating names and values. The list is taken by
  // value so that the closing null is added to a copy and the caller's table stays as written. The
  // value is stored whatever the result's severity.
  Result Evaluate(Attributes attributes, bool* value) {
    attributes.push_back(nullptr);
    ConditionEvaluator evaluator(conditions_);
    const Result result = evaluator.Evaluate(attributes.data());
    *value = evaluator.Value();
    return result;
  }

  Conditions conditions_;
};

// The value starts as false and each attribute is combined with it in the order written, which is
// why an and-form in first place cannot give true. With A set and C not, "A or C and C" is (true
// or false) and false, so false; giving "and" precedence would make it true or (false and false),
// so true.
TEST_F(ConditionsIfTest, FoldsStrictlyLeftToRight) {
  struct Case {
    const char* what;
    Attributes attributes;
    bool value;
  } cases[] = {
      {"no attributes", {}, false},
      {"a set name", {"true_condition", "A"}, true},
      {"a per-install name", {"true_condition", "B"}, true},
      {"a name not set", {"true_condition", "C"}, false},
      {"names are case-sensitive", {"true_condition", "a"}, false},
      {"false of a name not set", {"false_condition", "C"}, true},
      {"false of a set name", {"false_condition", "A"}, false},
      {"an and-form first is false", {"and_true_condition", "MacOS"}, false},
      {"an and-false-form first is false", {"and_false_condition", "C"}, false},
      {"true and not Win32", {"true_condition", "MacOS", "and_false_condition", "Win32"}, true},
      {"true and not a set name", {"true_condition", "MacOS", "and_false_condition", "A"}, false},
      {"false or true", {"true_condition", "C", "or_true_condition", "B"}, true},
      {"false or false", {"true_condition", "C", "or_false_condition", "A"}, false},
      {"no precedence: (A or C) and C", {"true_condition", "A", "or_true_condition", "C", "and_true_condition", "C"},
       false},
      {"no precedence: (C and A) or B", {"true_condition", "C", "and_true_condition", "A", "or_true_condition1", "B"},
       true},
      {"and after a false or", {"false_condition", "A", "and_true_condition", "A"}, false},
      {"(A and not A) or not C",
       {"true_condition", "A", "and_false_condition", "A", "or_false_condition", "C"},
       true},
      {"numbered forms chain",
       {"true_condition", "A", "and_true_condition1", "B", "and_true_condition2", "MacOS", "and_false_condition1", "C"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from the opposite of the expected value makes the check fail if nothing is stored.
    bool value = !c.value;
    const Result result = Evaluate(c.attributes, &value);
    EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
    EXPECT_EQ(value, c.value);
  }
}

// Builds each accepted attribute name and tries it on a set name, "A", and on one not set, "C", so
// a name tied to the wrong operation or the wrong polarity shows up in at least one of the two.
TEST_F(ConditionsIfTest, EveryAttributeNameFoldsItsWay) {
  struct Form {
    const char* prefix;
    bool isAnd;
    bool wantsTrue;
  } forms[] = {
      {"true_condition", false, true},      {"or_true_condition", false, true},
      {"false_condition", false, false},    {"or_false_condition", false, false},
      {"and_true_condition", true, true},   {"and_false_condition", true, false},
  };
  const char* numbers[] = {"", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  int names = 0;
  for (const Form& form : forms) {
    // The or_ and and_ forms also exist with a digit from 1 to 9; the two plain forms have just
    // their bare name.
    const bool numbered = std::strncmp(form.prefix, "or_", 3) == 0 || form.isAnd;
    for (const char* number : numbers) {
      if (!numbered && *number != '\0') continue;
      const std::string name = std::string(form.prefix) + number;
      ++names;
      for (const char* tested : {"A", "C"}) {
        SCOPED_TRACE(name + "=" + tested);
        // An and-form needs a true value before it to show anything.
        Attributes attributes;
        if (form.isAnd) attributes = {"true_condition", "A"};
        // The list holds a bare pointer into name, which lives until the end of this pass and so
        // outlasts the evaluation.
        attributes.push_back(name.c_str());
        attributes.push_back(tested);
        bool value = false;
        const Result result = Evaluate(attributes, &value);
        EXPECT_EQ(result.severity, Result::SUCCESS) << result.message;
        // The result is true when the state of the tested name is the wanted one:
        // false_condition=C gives true because C is not set and the form wants false.
        EXPECT_EQ(value, (std::string(tested) == "A") == form.wantsTrue);
      }
    }
  }
  // Four forms with ten spellings each and two with one make 42, so a slip in the loops that left
  // names untested would show here.
  EXPECT_EQ(names, 42);
}

// The braces are part of the name. Were "{Which}" replaced by its symbol, the lookup would be for
// "C", which is not set, and the value would be false.
TEST_F(ConditionsIfTest, ValuesAreNamesNotTemplates) {
  gScriptSymbols.SetSymbol("Which", "C");
  conditions_.SetInstallCondition("{Which}", true);
  bool value = false;
  Evaluate({"true_condition", "{Which}"}, &value);
  // The symbol table is global, so it is reset here to keep "Which" out of later tests.
  gScriptSymbols.RestoreDefaults();
  EXPECT_TRUE(value);
}

// ---- Reading branches ----

// One event of the script reader: an element's start or end, or an element inside the
// branches whose label is recorded when it is read.
struct Step {
  enum Kind { kIf, kEndIf, kThen, kEndThen, kElse, kEndElse, kElement } kind;
  Attributes attributes = {};
  // The label is borrowed, not copied: its string must outlive the step. That matters for labels
  // built at run time, as in the nesting test.
  const char* label = "";
};

Step If(Attributes attributes) { return {Step::kIf, std::move(attributes)}; }
Step EndIf() { return {Step::kEndIf}; }
Step Then() { return {Step::kThen}; }
Step EndThen() { return {Step::kEndThen}; }
Step Else() { return {Step::kElse}; }
Step EndElse() { return {Step::kEndElse}; }
Step Element(const char* label) { return {Step::kElement, {}, label}; }

// The labels of the elements read, in order; the stack's depth must come back to 0.
std::string Read(const std::vector<Step>& steps, const Conditions& conditions, Result* worst = nullptr) {
  ConditionStack stack;
  std::string read;
  Result kept;
  // Each step is copied because the closing null is appended to its attributes, and the caller's
  // steps are const.
  for (Step step : steps) {
    Result result;
    switch (step.kind) {
      case Step::kIf:
        step.attributes.push_back(nullptr);
        result = stack.StartIf(step.attributes.data(), conditions);
        break;
      case Step::kEndIf:
        result = stack.EndIf();
        break;
      // A then changes nothing on the stack: its content has the same fate as content placed
      // directly in the if.
      case Step::kThen:
      case Step::kEndThen:
        break;
      case Step::kElse:
        result = stack.StartElse();
        break;
      case Step::kEndElse:
        result = stack.EndElse();
        break;
      case Step::kElement:
        // Skipping is asked for at the moment of each element, so the answer reflects all levels
        // open at that point and not just the innermost one.
        if (!stack.IsSkipping()) read += step.label;
        break;
    }
    // The worst result is kept, so an error from an early if is not covered by the successes of
    // later steps.
    kept.Keep(result);
  }
  // An else opens no level of its own, so even the scripts with a stray else must end at depth 0,
  // and their EndElse must have ended the skipping.
  EXPECT_EQ(stack.Depth(), 0u);
  EXPECT_FALSE(stack.IsSkipping());
  if (worst != nullptr) *worst = kept;
  return read;
}

// An else turns the innermost level over and its end turns it back. For the if without attributes:
// the value is false, so "a" is skipped, the else reads "b", its end skips "c" again, and after
// the end of the if "d" is read, giving "bd". An enclosing false level keeps everything inside it
// skipped, whatever the inner else does.
TEST_F(ConditionsIfTest, BranchesReadTheRightElements) {
  const Attributes kTrue = {"true_condition", "A"};
  const Attributes kFalse = {"true_condition", "C"};
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string read;
  } cases[] = {
      {"an if without attributes reads only its else",
       {If({}), Element("a"), Else(), Element("b"), EndElse(), Element("c"), EndIf(), Element("d")},
       "bd"},
      {"a true if with then and else",
       {If(kTrue), Then(), Element("a"), EndThen(), Else(), Element("b"), EndElse(), Element("c"), EndIf()},
       "ac"},
      {"a false if with then and else",
       {If(kFalse), Then(), Element("a"), EndThen(), Else(), Element("b"), EndElse(), Element("c"), EndIf()},
       "b"},
      {"a true if inside a false one skips all of it",
       {If(kFalse), If(kTrue), Element("a"), Else(), Element("b"), EndElse(), EndIf(), Element("c"), EndIf(),
        Element("z")},
       "z"},
      {"a false if inside a true one",
       {If(kTrue), If(kFalse), Element("a"), Else(), Element("b"), EndElse(), EndIf(), Element("c"), EndIf()},
       "bc"},
      {"an else inside the outer else",
       {If(kFalse), Else(), If(kFalse), Element("a"), Else(), Element("b"), EndElse(), EndIf(), Element("c"),
        EndElse(), EndIf()},
       "bc"},
      {"an else turns the innermost if over wherever it stands",
       {If(kTrue), Then(), Element("a"), Else(), Element("b"), EndElse(), Element("c"), EndThen(), EndIf()},
       "ac"},
      {"two elses in one if both belong to the false branch",
       {If(kTrue), Else(), Element("a"), EndElse(), Element("b"), Else(), Element("c"), EndElse(), EndIf()},
       "b"},
      {"a stray else outside every if is skipped",
       {Element("a"), Else(), Element("b"), EndElse(), Element("c")},
       "ac"},
      {"a stray else after an if",
       {If(kTrue), Element("a"), EndIf(), Else(), Element("b"), EndElse(), Element("c")},
       "ac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result worst;
    EXPECT_EQ(Read(c.steps, conditions_, &worst), c.read);
    // A misplaced, repeated or stray else is accepted without an error; it affects only what is
    // read.
    EXPECT_EQ(worst.severity, Result::SUCCESS) << worst.message;
  }
}

TEST_F(ConditionsIfTest, NestingBeyondThirtyTwoLevels) {
  constexpr int kLevels = 40;
  const Attributes kTrue = {"true_condition", "A"};
  const Attributes kFalse = {"true_condition", "C"};
  // The false level's content and everything inside it is skipped, however deep; a
  // fixed 32-level stack would have lost the outermost false level 32 levels further in.
  for (int falseLevel : {1, 2, 8, 33, kLevels}) {
    SCOPED_TRACE("false at level " + std::to_string(falseLevel));
    std::vector<Step> steps;
    std::string expected;
    std::vector<std::string> labels(kLevels + 1);  // kept alive for the steps' labels
    for (int level = 1; level <= kLevels; ++level) {
      labels[level] = "<" + std::to_string(level) + ">";
      steps.push_back(If(level == falseLevel ? kFalse : kTrue));
    }
    steps.push_back(Element("deepest"));
    steps.push_back(Else());
    steps.push_back(Element("deepest-else"));
    steps.push_back(EndElse());
    // One level is false in each run, so "deepest" is never read. The else turns over level 40
    // alone, so its content is read only when level 40 is itself the false one.
    if (falseLevel == kLevels) expected += "deepest-else";
    // After the end of level n comes content of level n - 1: read once the false level is
    // closed, and only then.
    for (int level = kLevels; level >= 1; --level) {
      steps.push_back(EndIf());
      // Taking this pointer is fine because all labels were filled in by the first loop and none
      // is changed afterwards.
      steps.push_back(Element(labels[level].c_str()));
      // With the false level at 8, the labels <40> to <9> are still inside it and skipped, while
      // <8> down to <1> come after its end and are read.
      if (level <= falseLevel) expected += labels[level];
    }
    EXPECT_EQ(Read(steps, conditions_), expected);
  }
}

// The 32-bit word of the fixed stack, the reference up to its 32 levels.
struct WordStack {
  // The lowest bit is the innermost if, and a 1 marks a level being skipped.
  u32 bits = 0;
  // Opening a level moves the outer ones up by one bit, so a 33rd level would push the outermost
  // out of the word. A false if with a true one inside goes from 1 to 2, which is still not zero,
  // so the content stays skipped.
  void StartIf(bool value) { bits = bits * 2 + (value ? 0 : 1); }
  void EndIf() { bits >>= 1; }
  void Flip() { bits ^= 1; }
  bool IsSkipping() const { return bits != 0; }
};

// A random walk drives both stacks with the same events and compares them after each step. The
// fixed seed makes a failing step number repeatable. A drawn event that is not allowed at that
// moment, or a draw of 3, leaves both as they are.
TEST_F(ConditionsIfTest, SameAnswersAsTheFixedStackUpToThirtyTwoLevels) {
  constexpr size_t kMaxDepth = 32;
  // These lists go straight to StartIf, without the helpers that append the closing null, so they
  // carry their own.
  Attributes isTrue = {"true_condition", "A", nullptr};
  Attributes isFalse = {"true_condition", "C", nullptr};
  std::mt19937 random(13);
  ConditionStack stack;
  WordStack reference;
  // True while the walk is inside the else of that if. An if is closed only when its entry is
  // false, so an else is ended before its if, as in a well-formed script.
  std::vector<bool> inElse;  // per open if
  size_t deepest = 0;
  for (int step = 0; step < 20000; ++step) {
    const unsigned choice = random() % 4;
    // The reference is exact for 32 levels at most, so the walk opens no further if at that depth.
    if (choice == 0 && stack.Depth() < kMaxDepth) {
      const bool value = random() % 2 == 0;
      stack.StartIf((value ? isTrue : isFalse).data(), conditions_);
      reference.StartIf(value);
      inElse.push_back(false);
    } else if (choice == 1 && !inElse.empty() && !inElse.back()) {
      stack.EndIf();
      reference.EndIf();
      inElse.pop_back();
    } else if (choice == 2 && !inElse.empty()) {
      // Into the else of the innermost if, or out of it again.
      if (inElse.back()) {
        stack.EndElse();
      } else {
        stack.StartElse();
      }
      // Entering and leaving an else are the same operation on the word, so one Flip answers both
      // StartElse and EndElse.
      reference.Flip();
      inElse.back() = !inElse.back();
    }
    ASSERT_EQ(stack.IsSkipping(), reference.IsSkipping()) << "step " << step;
    ASSERT_EQ(stack.Depth(), inElse.size());
    deepest = std::max(deepest, stack.Depth());
  }
  // Proves that the walk reached the full 32 levels; otherwise the comparison could pass without
  // having touched the limit.
  EXPECT_EQ(deepest, kMaxDepth);
}

// An attribute that is not recognised gives an error, yet StartIf still opens a level, so the
// later else and end find their own if. The unknown one adds nothing to the value: with
// "or_true_condition10" alone the value stays false, so "a" is skipped and the else's "b" is read,
// then "y" after the end.
TEST_F(ConditionsIfTest, UnknownAttributeStillOpensItsBranch) {
  const Attributes kFalse = {"true_condition", "C"};
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string read;
    std::string message;
  } cases[] = {
      // Without its own entry the inner end would close the outer false branch and read "x".
      {"inside a false if",
       {If(kFalse), If({"true_condition", "A", "bogus", "x"}), Element("a"), EndIf(), Element("x"), EndIf(),
        Element("y")},
       "y",
       "Unrecognized attribute \"bogus\". (AttributeParser::Parse)"},
      {"the known attributes still decide, also after it",
       {If({"True_condition", "A", "true_condition", "A"}), Element("a"), Else(), Element("b"), EndElse(), EndIf(),
        Element("y")},
       "ay",
       "Unrecognized attribute \"True_condition\". (AttributeParser::Parse)"},
      {"only the numbers 1 to 9",
       {If({"or_true_condition10", "A"}), Element("a"), Else(), Element("b"), EndElse(), EndIf(), Element("y")},
       "by",
       "Unrecognized attribute \"or_true_condition10\". (AttributeParser::Parse)"},
      {"no unnumbered alias of the plain forms",
       {If({"true_condition1", "A"}), Element("a"), EndIf(), Element("y")},
       "y",
       "Unrecognized attribute \"true_condition1\". (AttributeParser::Parse)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result worst;
    EXPECT_EQ(Read(c.steps, conditions_, &worst), c.read);
    EXPECT_EQ(worst.severity, Result::ERROR);
    // The message quotes the attribute as written in the script, including its case, and must
    // survive the successful steps that follow.
    EXPECT_EQ(worst.message, c.message);
  }
}

}  // namespace
