// The command line: faults that are reported without costing the options after them,
// presence options written without a value, relative paths taken from the start folder,
// and the options handed on to a program that takes over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/ResultListExpectations.h"
#include "app/StartupOptions.h"
#include "app/StartupState.h"
#include "System/Process/Process.h"

namespace {

using Line = std::vector<std::string>;

// The parser writes into the global table gStartupOptions, and the tests read it back through
// Value. Since the table outlives a test, it is cleared before and after each one. A null slot
// means the option was not given, while an empty string means it was given with an empty value;
// Value keeps the two apart.
class StartupOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearOptions(); }
  void TearDown() override { ClearOptions(); }
  static void ClearOptions() {
    // The loop variable is a reference to the pointer, so the slot itself is set to null and not a
    // copy of it.
    for (const char*& slot : gStartupOptions) slot = nullptr;
  }
  // The option's value, or "(unset)".
  static std::string Value(StartupOption option) {
    const char* value = gStartupOptions[static_cast<int>(option)];
    return value != nullptr ? value : "(unset)";
  }
  static Result Warning(const std::string& text) { return Result(Result::WARNING, text); }
};

TEST_F(StartupOptionsTest, BothFormsOfValueAreTaken) {
  // The first element is the program's own name and must cause no warning. One option takes its
  // value after "=", the other from the next argument. "A,B" is stored whole; the comma does not
  // split it.
  const std::vector<Result> problems =
      ParseStartupOptions({"Installer", "--conditions=A,B", "--errors", "/logs/messages.txt"}, "/start");
  ExpectResults(problems, {});
  EXPECT_EQ(Value(StartupOption::kConditions), "A,B");
  EXPECT_EQ(Value(StartupOption::kErrors), "/logs/messages.txt");
  EXPECT_EQ(Value(StartupOption::kDestination), "(unset)");
}

TEST_F(StartupOptionsTest, AFaultIsReportedAndTheRestOfTheLineStillTaken) {
  // One command line with the warnings it must give, in the order of the line, and the values of
  // three options afterwards. Checking all three also shows a value that was stored in the wrong
  // slot.
  struct Case {
    const char* what;
    Line line;
    std::vector<Result> problems;
    std::string errors, nondestructive, destination;
  };
  const Case cases[] = {
      {"an unknown option before the others",
       {"Installer", "--bogus=3", "--errors=/log.txt", "--nondestructive=1"},
       {Warning("The command-line option \"--bogus=3\" is unknown; it was ignored.")},
       "/log.txt",
       "1",
       "(unset)"},
      {"a short option and an option with one dash",
       {"Installer", "-q", "-destination=/x", "--destination=/games"},
       {Warning("The command-line option \"-q\" is unknown; it was ignored."),
        Warning("The command-line option \"-destination=/x\" is unknown; it was ignored.")},
       "(unset)",
       "(unset)",
       "/games"},
      {"a value option without its value, last on the line",
       {"Installer", "--nondestructive=yes", "--errors"},
       {Warning("The command-line option \"--errors\" has no value; it was ignored.")},
       "(unset)",
       "yes",
       "(unset)"},
      {"a value option without its value never swallows the next option",
       {"Installer", "--errors", "--nondestructive=1", "--destination", "/games"},
       {Warning("The command-line option \"--errors\" has no value; it was ignored.")},
       "(unset)",
       "1",
       "/games"},
      {"a presence option without its value counts as given",
       {"Installer", "--nondestructive", "--errors=/log.txt"},
       {Warning("The command-line option \"--nondestructive\" has no value; it was taken as \"--nondestructive=1\".")},
       "/log.txt",
       "1",
       "(unset)"},
      {"loose arguments, also after the end of the options",
       {"Installer", "stray", "--errors=/log.txt", "--", "--nondestructive=1"},
       {Warning("The command-line argument \"stray\" is no option; it was ignored."),
        Warning("The command-line argument \"--nondestructive=1\" is no option; it was ignored.")},
       "/log.txt",
       "(unset)",
       "(unset)"},
  };
  for (const Case& c : cases) {
    // Parsing leaves slots alone that the line does not mention, so the values of the row before
    // would show through. The first row sets errors to "/log.txt", and the second expects
    // "(unset)".
    ClearOptions();
    ExpectResults(ParseStartupOptions(c.line, "/start"), c.problems, c.what);
    EXPECT_EQ(Value(StartupOption::kErrors), c.errors) << c.what;
    EXPECT_EQ(Value(StartupOption::kNondestructive), c.nondestructive) << c.what;
    EXPECT_EQ(Value(StartupOption::kDestination), c.destination) << c.what;
  }
}

TEST_F(StartupOptionsTest, RelativePathsAreTakenFromTheStartFolder) {
  struct Case {
    const char* argument;
    StartupOption option;
    const char* expected;
  };
  // Only options that hold a path are joined to the start folder, so "Relative,Words" stays as it
  // is. The join is plain text: "../patch.cmd" becomes "/home/player/../patch.cmd" and is not
  // resolved. An empty value stays empty and does not turn into the start folder.
  const Case cases[] = {
      {"--path=Other/Installer.app", StartupOption::kPath, "/home/player/Other/Installer.app"},
      {"--errors=messages.txt", StartupOption::kErrors, "/home/player/messages.txt"},
      {"--externalpatchcmd=../patch.cmd", StartupOption::kExternalPatchCmd, "/home/player/../patch.cmd"},
      {"--externallocalizationxml=tables/Localization.xml", StartupOption::kExternalLocalizationXml,
       "/home/player/tables/Localization.xml"},
      {"--externalproductdataxml=ProductData.xml", StartupOption::kExternalProductDataXml,
       "/home/player/ProductData.xml"},
      // In internal form it stays in internal form.
      {"--destination=Games\\Duskhaven\\", StartupOption::kDestination, "\\home\\player\\Games\\Duskhaven\\"},
      {"--destination=Games/Duskhaven", StartupOption::kDestination, "/home/player/Games/Duskhaven"},
      // Already absolute, in either form, or no path at all: as given.
      {"--path=/bundles/Installer.app", StartupOption::kPath, "/bundles/Installer.app"},
      {"--destination=\\games\\Dusk\\", StartupOption::kDestination, "\\games\\Dusk\\"},
      {"--conditions=Relative,Words", StartupOption::kConditions, "Relative,Words"},
      {"--nondestructive=yes", StartupOption::kNondestructive, "yes"},
      {"--errors=", StartupOption::kErrors, ""},
  };
  for (const Case& c : cases) {
    ClearOptions();
    // The start folder ends in a slash here, while other tests pass "/start" without one. Both
    // must give exactly one separator, as in "/home/player/messages.txt" and "/start/log.txt".
    ExpectResults(ParseStartupOptions({"Installer", c.argument}, "/home/player/"), {}, c.argument);
    EXPECT_EQ(Value(c.option), c.expected) << c.argument;
  }
}

TEST_F(StartupOptionsTest, ARelativePathWithoutAStartFolderIsRefused) {
  // An empty start folder means it is unknown. Only the relative path depends on it, so "/games"
  // on the same line is still taken.
  ExpectResults(ParseStartupOptions({"Installer", "--errors=messages.txt", "--destination=/games"}, ""),
                {Warning("The command-line option \"--errors\" names the relative path \"messages.txt\", and the folder "
                         "the program was started in is unknown; it was ignored.")});
  EXPECT_EQ(Value(StartupOption::kErrors), "(unset)");
  EXPECT_EQ(Value(StartupOption::kDestination), "/games");
}

TEST_F(StartupOptionsTest, APathFromAFileOpenRequestStaysUnlessTheLineGivesOne) {
  // The request comes before the parser runs. The first line has no --path and must not clear the
  // slot; the second has one and overwrites it.
  SetStartupPathOption("/opened/Installer.app");
  ParseStartupOptions({"Installer", "--conditions=A"}, "/start");
  EXPECT_EQ(Value(StartupOption::kPath), "/opened/Installer.app");
  ParseStartupOptions({"Installer", "--path=/typed/Installer.app"}, "/start");
  EXPECT_EQ(Value(StartupOption::kPath), "/typed/Installer.app");
}

TEST_F(StartupOptionsTest, GivenOptionsAreHandedOnAbsoluteAndInTableOrder) {
  // The destination is typed first but handed on last, because the order comes from the table and
  // not from the line. The unknown --bogus has no slot and is dropped, which leaves three of the
  // four options.
  ParseStartupOptions({"Installer", "--destination=Games", "--conditions=A", "--bogus", "--errors=log.txt"}, "/start");
  ArgumentList list;
  AppendGivenStartupOptions(list);
  // The count must hold before the three entries are read by index.
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_STREQ(list[0], "--conditions=A");
  EXPECT_STREQ(list[1], "--errors=/start/log.txt");
  EXPECT_STREQ(list[2], "--destination=/start/Games");
}

}  // namespace
