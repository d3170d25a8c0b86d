// The check that every path a patch names stays inside the install folder and reaches the
// install script without a symbol to expand.
#include <gtest/gtest.h>

#include <string>

#include "Support/ResultExpectations.h"
#include "patch/PatchCommandsPaths.h"

namespace {

constexpr const char* kOutside =
    "The patch names \"%s\", which is not a path inside the game folder. <ContactTechSupport> (patch.lst)";
constexpr const char* kSymbol =
    "The patch names \"%s\", a path holding a symbol in braces. <ContactTechSupport> (patch.lst)";
constexpr const char* kUnprintable =
    "The patch names \"%s\", a path holding a character that is not printable UTF-8. <ContactTechSupport> "
    "(patch.lst)";

std::string Message(const char* format, const std::string& path) {
  std::string message = format;
  message.replace(message.find("%s"), 2, path);
  return message;
}

TEST(PatchPaths, OnlyPathsStrictlyInsideTheFolderWithoutSymbolsPass) {
  struct Case {
    std::string path;
    const char* refusal;  // null when the path passes
  };
  const Case cases[] = {
      {"Data\\patch.dbc", nullptr},
      {"Interface/Frames/Main.xml", nullptr},
      {"Data\\.\\x.dbc", nullptr},
      {"...\\x", nullptr},  // three dots are a name, not a step up
      {"a..b\\c..", nullptr},
      {"Data\\", nullptr},
      {"Data\\{unclosed", nullptr},  // nothing for the symbol tables to replace
      {"Data\\}{", nullptr},
      {"C:\\Windows", nullptr},  // a name below the install folder on this system
      {"", kOutside},
      {".", kOutside},
      {".\\\\./", kOutside},
      {"\\etc\\passwd", kOutside},
      {"/etc/passwd", kOutside},
      {"..", kOutside},
      {"..\\Data\\common.VRK", kOutside},
      {"Data\\..\\..\\x", kOutside},
      {"Data/../x", kOutside},
      {"Data\\..", kOutside},
      {"{InstallPath}", kSymbol},
      {"Data\\{Temp}\\x.dbc", kSymbol},
      {"Data\\a{b\\c}d", kSymbol},
      {"Data\\Caf\xC3\xA9.txt", nullptr},  // UTF-8 passes
      {"Data\\Caf\xE9.txt", kUnprintable},  // a byte that is not UTF-8
      {"Data\\a\tb.txt", kUnprintable},     // the script would read a blank
      {"Data\\a\nb.txt", kUnprintable},
  };
  for (const Case& c : cases) {
    const std::string refusal = c.refusal != nullptr ? Message(c.refusal, c.path) : "";
    EXPECT_TRUE(IsOutcome(CheckPatchPath(c.path, "patch.lst"), c.refusal != nullptr ? refusal.c_str() : nullptr))
        << c.path;
  }
}

TEST(PatchPaths, OnlyTheExactInstallPathPrefixIsRemoved) {
  EXPECT_EQ(WithoutInstallPathPrefix("$(InstallPath)\\Duskhaven.app"), "Duskhaven.app");
  EXPECT_EQ(WithoutInstallPathPrefix("$(InstallPath)\\"), "");
  EXPECT_EQ(WithoutInstallPathPrefix("$(InstallPath)/Duskhaven.app"), "$(InstallPath)/Duskhaven.app");
  EXPECT_EQ(WithoutInstallPathPrefix("$(installpath)\\Duskhaven.app"), "$(installpath)\\Duskhaven.app");
  EXPECT_EQ(WithoutInstallPathPrefix("Tools\\$(InstallPath)\\x"), "Tools\\$(InstallPath)\\x");
}

}  // namespace
