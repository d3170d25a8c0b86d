/*
 * Checks the building of message texts: plain formatting with and without a length limit,
 * formatting through the localized message table, and the test of whether a translation fits its
 * symbol's name. A symbol's name carries the conversions its arguments need, and the table's value
 * is used as the format in its place. A value that consumes other arguments than the name would
 * make the formatting read the wrong types, which is what TemplateConversionsMatch detects.
 */
#include "base/TextTemplates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/LocalizedStringsScope.h"

namespace {

TEST(FormatString, CutsAtTheMessageBufferButFormatFullDoesNot) {
  // The lengths cluster around 1024 to catch errors of one at the limit, with an empty text and
  // much longer ones at either end.
  for (const size_t length : {0u, 1u, 1022u, 1023u, 1024u, 1025u, 2000u, 5000u}) {
    SCOPED_TRACE(length);
    const std::string argument(length, 'x');
    // The longest result is one character less than kFormatStringSize. A shorter argument passes
    // through substr whole, so one expression serves every length.
    const std::string cut = argument.substr(0, kFormatStringSize - 1);
    EXPECT_EQ(FormatString("%s", argument.c_str()), cut);
    EXPECT_EQ(FormatFull("%s", argument.c_str()), argument);
    // The text around the argument is counted too.
    EXPECT_EQ(FormatFull("[%s]", argument.c_str()), "[" + argument + "]");
    // The cut applies to the finished text: if kFormatStringSize is 1024, 1022 characters in
    // brackets make 1024 and lose the closing bracket.
    EXPECT_EQ(FormatString("[%s]", argument.c_str()), ("[" + argument + "]").substr(0, kFormatStringSize - 1));
  }
}

// The placeholders are replaced first and the outcome is then used as the format. "{%.1fMB}" with
// 1.5 becomes "%.1f MB" and then "1.5 MB"; with no such symbol it becomes "<%.1fMB>" and then
// "<1.5MB>", so the argument is shown either way.
TEST(FormatLocalized, ExpandsThroughTheMessageTableBeforeFormatting) {
  struct Case {
    const char* what;
    std::vector<LocalizedStringsScope::Symbol> table;
    // Lambdas without captures convert to this pointer type, which lets calls with different
    // argument types share one table. Each runs only when its case is reached, after that case's
    // symbols are in place.
    std::string (*format)();
    const char* expected;
  } cases[] = {
      {"missing symbols still show their arguments",
       {},
       [] { return FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport} (InstallerFile::Open)", "/x"); },
       "<CouldntOpenFile/x> <ContactTechSupport> (InstallerFile::Open)"},
      {"the conversion sits in the value", {{"%.1fMB", "%.1f MB"}}, [] { return FormatLocalized("{%.1fMB}", 1.5); },
       "1.5 MB"},
      {"without the symbol the name is the format", {}, [] { return FormatLocalized("{%.1fMB}", 1.5); }, "<1.5MB>"},
      {"a translation reorders its arguments",
       {{"CouldntRename%sTo%s", "%2$s could not take the place of %1$s"}},
       [] { return FormatLocalized("{CouldntRename%sTo%s}", "old", "new"); },
       "new could not take the place of old"},
      {"64-bit conversions in the Windows form",
       {{"Need%I64uBytes", "%I64u bytes needed"}},
       [] { return FormatLocalized("{Need%I64uBytes}", u64{5000000000}); },
       "5000000000 bytes needed"},
      {"64-bit conversion in a missing name", {}, [] { return FormatLocalized("{Need%I64uBytes}", u64{5000000000}); },
       "<Need5000000000Bytes>"},
      {"text outside the placeholders is formatted too",
       {{"Error", "Failure"}},
       [] { return FormatLocalized("{Error}: %s (%d)", "disc", 7); },
       "Failure: disc (7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The scope object must stay alive across the call below; each case gets its own, built from
    // its own symbols.
    LocalizedStringsScope table(c.table);
    EXPECT_EQ(c.format(), c.expected);
  }
}

TEST(FormatLocalized, CutsLikeFormatString) {
  LocalizedStringsScope table({{"Long%s", "%s and more"}});
  const std::string argument(2000, 'y');
  // The limit falls inside the 2000 characters of the argument, so nothing of the value's " and
  // more" is left.
  EXPECT_EQ(FormatLocalized("{Long%s}", argument.c_str()), argument.substr(0, kFormatStringSize - 1));
}

// Arguments are compared by position and type, not by the look of the conversion. For
// "CouldntRename%sTo%s", the value "%2$s from %1$s (%2$s)" fits because positions 1 and 2 are both
// used as strings, and repeating one is harmless. "%2$s" alone fails because argument 1 is never
// consumed. Precision and width digits may differ, as may %hd and %d, since a short is passed as
// an int.
TEST(TemplateConversionsMatch, TheValueMustConsumeTheNamesArguments) {
  struct Case {
    const char* name;
    const char* value;
    bool match;
  } cases[] = {
      {"ContactTechSupport", "Please contact support.", true},
      {"", "", true},
      {"CouldntOpenFile%s", "Couldn't open %s.", true},
      {"CouldntOpenFile%s", "Couldn't open \"%-20.10s\".", true},
      {"%.1fMB", "%.1f MB", true},
      {"%.1fMB", "%5.2e Mo", true},
      {"Error%dOpening%s", "Error %d opening %s", true},
      {"Short%hd", "%d", true},
      {"Char%c", "%c", true},
      {"Pointer%p", "%p", true},
      // Reordered and repeated positional arguments.
      {"CouldntOpenFile%s", "Couldn't open %1$s.", true},
      {"Error%dOpening%s", "%2$s: error %1$d", true},
      {"CouldntRename%sTo%s", "%2$s from %1$s (%2$s)", true},
      // "%%" is no conversion, in either text.
      {"Done", "100%% done", true},
      {"Percent%d%%", "%d%%", true},
      {"Percent%d%%", "%d", true},
      // A "*" width or precision is an int argument of its own.
      {"Pad%*s", "%*s", true},
      {"Pad%*s", "%2$*1$s", true},
      {"Pad%.*f", "%.*f", true},
      {"Pad%*s", "%s", false},
      // 64-bit conversions, written either way.
      {"Size%I64u", "%I64u bytes", true},
      {"Size%I64u", "%llu bytes", true},
      {"Size%llu", "%I64u bytes", true},
      {"Size%I64u", "%1$llu bytes", true},
      {"Size%I64u", "%u bytes", false},
      {"Size%I64u", "%lu bytes", false},
      // Only "%I64" is rewritten; with a position printf would read an int.
      {"Size%I64d", "%1$I64d", false},
      // Wrong kind.
      {"CouldntOpenFile%s", "Couldn't open %d.", false},
      {"Error%dOpening%s", "Error %s opening %d", false},
      {"%.1fMB", "%d MB", false},
      {"%.1fMB", "%.1Lf MB", false},
      {"Char%c", "%d", false},
      {"Pointer%p", "%s", false},
      {"Count%d", "%ld", false},
      {"Error%dOpening%s", "%1$s %2$d", false},
      {"CouldntOpenFile%s", "%1$s %1$d", false},
      // Missing or extra conversions.
      {"CouldntOpenFile%s", "Couldn't open the file.", false},
      {"ContactTechSupport", "Contact %s.", false},
      {"CouldntOpenFile%s", "%s %s", false},
      {"CouldntOpenFile%s", "%1$s %2$s", false},
      // A lone "%" that is followed by a letter or space is a conversion.
      {"Done", "100% done", false},
      // A positional argument never consumed, or positions mixed with plain conversions.
      {"CouldntRename%sTo%s", "%2$s", false},
      {"CouldntRename%sTo%s", "%1$s %s", false},
      {"CouldntRename%sTo%s", "%s %2$s", false},
      {"CouldntOpenFile%s", "%0$s", false},
      {"CouldntOpenFile%s", "%1000$s", false},
      // "%n" writes through its argument: never, in either text.
      {"Count%n", "%n", false},
      {"Count%d", "%d%n", false},
      {"Count", "x%n", false},
      {"Count%d", "%1$d%1$n", false},
      // Formats that are not formats.
      {"Name", "50%", false},
      {"Name%", "50%", false},
      {"Name", "%y", false},
      {"Count%d", "%Ld", false},
      {"Text%s", "%hs", false},
  };
  for (const Case& c : cases) {
    // The name and value are quoted in the trace so that empty texts and trailing blanks can be
    // seen in a failure.
    SCOPED_TRACE(testing::Message() << '"' << c.name << "\" / \"" << c.value << '"');
    EXPECT_EQ(TemplateConversionsMatch(c.name, c.value), c.match);
  }
}

TEST(TemplateConversionsMatch, NullIsTheEmptyText) {
  // A null name asks for no arguments, so a value without conversions fits it. A null value fits a
  // name without conversions in the same way, but can't consume the string that "Open%s" calls
  // for.
  EXPECT_TRUE(TemplateConversionsMatch(nullptr, "plain"));
  EXPECT_TRUE(TemplateConversionsMatch("Plain", nullptr));
  EXPECT_FALSE(TemplateConversionsMatch("Open%s", nullptr));
}

}  // namespace
