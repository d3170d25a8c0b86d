/*
 * Turns the text of a patch's command file into settings and process-wide flags, and refuses the
 * patch when the installed game does not fit it. ReadPatchCommands fetches the text and passes it
 * to ApplyPatchCommands, where a CommandReading walks it line by line and dispatches the keywords
 * it knows. Lines act in file order, so a later one can overwrite an earlier one; what depends on
 * the whole file waits for Finish, which runs only when no line failed. Values of one read go into
 * PatchSettings, while switches and version texts go into globals that outlive it.
 */
#include "patch/PatchCommands.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/StartupState.h"
#include "base/InstallerFile.h"
#include "base/KeywordMap.h"
#include "base/TextReader.h"
#include "base/TextTemplates.h"
#include "base/VRKFile.h"
#include "patch/GameLayout.h"
#include "patch/GameLocales.h"
#include "patch/InstalledGame.h"
#include "patch/PatchCommandsPaths.h"
#include "patch/PatchCommandsTesting.h"
#include "patch/VersionCheck.h"
#include "Shared/Version/Version.h"
#include "System/Memory/Buffers.h"

bool gPatchIsTestRealm = false;
bool gIgnoreBackupVrk = false;
bool gFixFonts = false;
bool gToolsPatch = false;

namespace {

// TestVersion does arithmetic on these values: the three FileVersion commands must stay
// consecutive and below the three ProductVersion ones, each group in the order less than, equal
// to, not equal to.
enum PatchCommand : unsigned {
  kPatchIndex = 1,
  kFileVersionLessThan = 2,
  kFileVersionEqualTo = 3,
  kFileVersionNotEqualTo = 4,
  kProductVersionLessThan = 5,
  kProductVersionEqualTo = 6,
  kProductVersionNotEqualTo = 7,
  kSetLauncher = 8,
  kLanguage = 9,
  kTestRealm = 10,
  kUniversal = 12,
  kTargetVersion = 13,
  kPatchVersion = 14,
  kClosedBetaHack = 15,
  kIgnoreBackupVrk = 16,
  kFixFonts = 17,
  kToolsPatch = 18,
  kRepairList = 19,
};

// Built on the first call and shared afterwards. The arguments are name and value pairs, and the
// closing nullptr ends the list.
const KeywordMap& PatchCommandKeywords() {
  static const KeywordMap keywords(
      "DkHPatchIndex", kPatchIndex, "FileVersionLessThan", kFileVersionLessThan, "FileVersionEqualTo",
      kFileVersionEqualTo, "FileVersionNotEqualTo", kFileVersionNotEqualTo, "ProductVersionLessThan",
      kProductVersionLessThan, "ProductVersionEqualTo", kProductVersionEqualTo, "ProductVersionNotEqualTo",
      kProductVersionNotEqualTo, "SetLauncher", kSetLauncher, "Language", kLanguage, "DkHTest", kTestRealm,
      "Universal", kUniversal, "TargetVersion", kTargetVersion, "PatchVersion", kPatchVersion, "ClosedBetaHack",
      kClosedBetaHack, "IgnoreBackupVrk", kIgnoreBackupVrk, "FixFonts", kFixFonts, "ToolsPatch", kToolsPatch,
      "Repairlist", kRepairList, nullptr);
  return keywords;
}

// The patch archives that a patch may write beside the base one: patch-2 to patch-9.
constexpr int kFirstNumberedArchive = 2;
constexpr int kLastNumberedArchive = 9;
// "forceincremental" makes a patch that would rebuild the base archive or patch-2 write
// patch-3 instead.
constexpr u32 kLowestIncrementalIndex = 2;
constexpr int kTestRealmInPlace = 1;
constexpr unsigned kLocaleLength = kLocaleCodeSize - 1;
constexpr const char* kUniversalVersion = "Universal";
constexpr const char* kLongPathMessage =
    "The patch names a path longer than %u characters: \"%s\". {ContactTechSupport} (%s)";

// What atoi reads, without its undefined answer for a number out of the int range.
int DecimalPrefix(const std::string& text) {
  // Text without leading digits gives 0, and strtoll itself saturates, so even a number too long
  // for long long ends up clamped to the int range.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The cast matters because isspace is undefined for negative values, which a plain char holding a
// UTF-8 byte can have.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One read of the command file.
class CommandReading {
 public:
  // Both arguments are kept as references and must outlive the reading. Settings are written as
  // the lines are read, so after an error they still hold what the earlier lines set.
  CommandReading(const std::string& installPath, PatchSettings& settings)
      : installPath_(installPath), settings_(settings) {}

  void Apply(const char* text, u32 size) {
    TextReader reader;
    reader.Open(text, size);
    while (!reader.AtEnd() && !result_.IsError()) {
      const std::string word = reader.ReadWord();
      // The rest of the line is taken before the keyword is looked up, so an unknown keyword's
      // value is consumed too and is not mistaken for the next keyword.
      const std::string value = reader.ReadLine();
      unsigned command = 0;
      if (PatchCommandKeywords().Lookup(word.c_str(), command)) ApplyLine(command, value);
    }
    if (!result_.IsError()) Finish();
  }

  const Result& GetResult() const { return result_; }

 private:
  void ApplyLine(unsigned command, const std::string& value) {
    switch (command) {
      case kPatchIndex:
        SetPatchIndex(value);
        break;
      case kFileVersionLessThan:
      case kFileVersionEqualTo:
      case kFileVersionNotEqualTo:
      case kProductVersionLessThan:
      case kProductVersionEqualTo:
      case kProductVersionNotEqualTo:
        TestVersion(command, value);
        break;
      case kSetLauncher:
        SetLauncher(value);
        break;
      case kLanguage:
        SetPatchLanguage(value);
        break;
      case kTestRealm:
        // Only the number 1 selects the flag. Any other value, including a missing one, which
        // reads as 0, selects the test-realm folder instead.
        if (DecimalPrefix(value) == kTestRealmInPlace) {
          gPatchIsTestRealm = true;
        } else {
          settings_.testRealmFolder = kPatchTestRealmFolder;
        }
        break;
      case kUniversal:
        // Undoes an earlier DkHPatchIndex line; one that follows this line sets the index again.
        settings_.patchIndex = 0;
        settings_.universal = true;
        break;
      case kTargetVersion:
        gPatchTargetVersion = value;
        break;
      case kPatchVersion:
        settings_.patchVersion = value;
        break;
      case kClosedBetaHack:
      case kToolsPatch:
        gToolsPatch = true;
        break;
      case kIgnoreBackupVrk:
        gIgnoreBackupVrk = true;
        break;
      case kFixFonts:
        gFixFonts = true;
        break;
      case kRepairList:
        break;
    }
  }

  // A trial install beside "DkH.mfil" always writes the base patch archive.
  void SetPatchIndex(const std::string& value) {
    // Returns before the number is parsed, so even an invalid index passes without an error here.
    if (HasMfilFile()) return;
    const int number = DecimalPrefix(value);
    if (number < kFirstNumberedArchive || number > kLastNumberedArchive) {
      Fail(FormatLocalized("Invalid DkHPatchIndex \"%d\". {ContactTechSupport}", number));
      return;
    }
    // The file counts archives from 2 and the setting from 1: "DkHPatchIndex 3" stores 2, which
    // stands for patch-3. The index 0 of the base archive cannot be reached through this command.
    settings_.patchIndex = static_cast<u32>(number - 1);
  }

  void TestVersion(unsigned command, const std::string& value) {
    // Both families read the bundle's four-part version; they differ only in name.
    const VersionReader reader = command <= kFileVersionNotEqualTo ? VersionReader(GetFileVersion)
                                                                    : VersionReader(GetProductVersion);
    constexpr VersionComparator kComparators[] = {CheckVersionLessThan, CheckVersionEqualTo, CheckVersionNotEqualTo};
    const unsigned family = command <= kFileVersionNotEqualTo ? kFileVersionLessThan : kProductVersionLessThan;
    // The offset within the family picks the comparator: kProductVersionEqualTo is 6, less the
    // family's first value 5 gives 1, which is CheckVersionEqualTo. A version that fails the test
    // arrives as an error in result_, which ends the reading loop.
    CompareVersion(result_, installPath_, value, reader, kComparators[command - family]);
  }

  // A quoted path keeps its blanks; an unquoted one ends at the first.
  void SetLauncher(const std::string& value) {
    char path[kMaxCommandPathLength + 1] = {};
    // Stays 0 when sscanf matches nothing, as for an empty value or an empty pair of quotes. The
    // checks below then look at the first character and find no cut, leaving an empty path.
    int end = 0;
    bool cut = false;
    if (!value.empty() && value[0] == '"') {
      const char* text = value.c_str() + 1;
      std::sscanf(text, "%255[^\"]%n", path, &end);
      // With 256 characters between the quotes, sscanf stops after 255 and the next character is
      // neither a quote nor the end, so the path counts as cut. A missing closing quote is
      // accepted.
      cut = text[end] != '"' && text[end] != '\0';
    } else {
      const char* text = value.c_str();
      std::sscanf(text, "%255s%n", path, &end);
      cut = text[end] != '\0' && !IsSpace(text[end]);
    }
    if (cut) {
      Fail(FormatLocalized(kLongPathMessage, kMaxCommandPathLength, value.c_str(), "SetLauncher"));
      return;
    }
    const std::string launcher = WithoutInstallPathPrefix(path);
    // An empty path means that no program is opened. It has to bypass CheckPatchPath, which would
    // refuse it as naming the install folder itself.
    if (!launcher.empty()) {
      const Result checked = CheckPatchPath(launcher, "SetLauncher");
      if (checked.IsError()) {
        result_.Keep(checked);
        return;
      }
    }
    settings_.launcher = launcher;
  }

  // Only the form is checked here; the locale itself after the last line.
  void SetPatchLanguage(const std::string& value) {
    char code[kLocaleCodeSize] = {};
    // A value of blanks fails the conversion count and a short word such as "de" fails the length
    // test. Reading stops after four characters, so the code and its terminator fit the buffer.
    if (std::sscanf(value.c_str(), "%4s", code) != 1 || std::strlen(code) != kLocaleLength) {
      Fail(FormatLocalized("Locale code not recognized: \"%s\". {ContactTechSupport} (SetLanguage)", value.c_str()));
      return;
    }
    std::memcpy(language_, code, kLocaleCodeSize);
  }

  void Finish() {
    if (settings_.universal) gPatchFromVersion = kUniversalVersion;
    // Done after the last line so that no DkHPatchIndex or Universal line can lower the index
    // again. Indexes 0 and 1 become 2, which is patch-3; higher ones stay.
    if (IsStartupOptionGiven(StartupOption::kForceIncremental) &&
        settings_.patchIndex < kLowestIncrementalIndex)
      settings_.patchIndex = kLowestIncrementalIndex;
    // An install with a common archive holds every locale; one without holds one.
    if (language_[0] == '\0' || HasCommonArchive(installPath_.c_str())) return;
    char installed[kLocaleCodeSize] = {};
    SetLanguage(result_, installPath_.c_str(), installed);
    if (result_.IsError()) return;
    // The comparison is case-sensitive, so "enus" does not match an installed "enUS".
    if (std::strcmp(installed, language_) != 0)
      Fail(FormatString("The software to patch uses locale \"%s\", but this patch is for the \"%s\" locale.",
                        installed, language_));
  }

  void Fail(const std::string& message) { result_.Keep(Result(Result::ERROR, message)); }

  const std::string& installPath_;
  PatchSettings& settings_;
  Result result_;
  // The last "Language" line's code; empty without one.
  char language_[kLocaleCodeSize] = {};
};

}  // namespace

void ApplyPatchCommands(Result& result, const char* text, u32 size, const std::string& installPath,
                        PatchSettings& out) {
  // Clears the settings of a previous read, but not the global flags or version texts, which carry
  // over.
  out = PatchSettings();
  CommandReading reading(installPath, out);
  reading.Apply(text, size);
  result.Keep(reading.GetResult());
}

void ReadPatchCommands(Result& result, const std::string& installPath, PatchSettings& out) {
  // Reset here as well, so that a command file that cannot be read leaves default settings rather
  // than those of an earlier read.
  out = PatchSettings();
  const char* external = GetStartupOption(StartupOption::kExternalPatchCmd);
  ByteBuffer text;
  const Result read =
      external[0] != '\0' ? ReadWholeFile(external, text) : VRKFile::ReadFile(kPatchCommandFile, text);
  result.Keep(read);
  if (read.IsError()) return;
  ApplyPatchCommands(result, reinterpret_cast<const char*>(text.Data()), text.Size(), installPath, out);
}

// The version texts gPatchFromVersion and gPatchTargetVersion are not reset here and keep the
// values of the last read.
void ResetPatchCommandFlagsForTesting() {
  gPatchIsTestRealm = false;
  gIgnoreBackupVrk = false;
  gFixFonts = false;
  gToolsPatch = false;
}
