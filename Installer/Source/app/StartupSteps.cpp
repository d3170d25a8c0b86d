/*
 * Carries out the later start-up steps and turns their outcomes into messages and an answer to go
 * on or stop. ReportStartupStep is the shared gate for extraction and script generation, while the
 * locale repair shows its warning directly and lets start-up continue. The steps lean on shared
 * state: the bootstrap path and the product symbols must be set before they run, and the
 * destination option is applied after script generation so that it has the last word.
 */
#include "app/StartupSteps.h"

#include "app/ProductSymbolTable.h"
#include "app/StartupState.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/ShowMessages.h"
#include "base/TextTemplates.h"
#include "patch/GameLayout.h"
#include "patch/InstalledGame.h"
#include "Shared/VRegCompat/VRegCompat.h"
#include "System/File/File.h"
#include "tables/ExtractVRKFile.h"

namespace {

// Tested in this order.
constexpr const char* kExpansionLocales[] = {"ruRU", "esMX"};
// No separator follows the first %s because the bootstrap path already ends in one: "D:\Game\"
// with "ruRU" gives "D:\Game\Data\ruRU".
constexpr const char* kLocaleFolder = "%sData\\%s";
// Not localised: the same words whatever the locale that is broken.
constexpr const char* kExpansionCorruptedHeadline = "Expansion Data Corrupted";
constexpr const char* kLocaleLeftAlone =
    "Non-destructive mode: the folder %s is left as it is. The repair would remove it with everything in it.";

constexpr const char* kUnpackFolder = "InstallCD\\Unpack\\";
constexpr const char* kTemporaryDataName = "<temporary data>";

constexpr const char* kOriginalInstallPathKey = "OriginalInstallPathRegistryKey";
constexpr const char* kProductLocaleCode = "ProductLocaleCode";

void RepairLocale(const char* locale) {
  const std::string folder = FormatFull(kLocaleFolder, GetBootstrapPath(), locale);
  const std::string shown = ToPosixPath(folder);
  std::vector<Result> results{Result(Result::WARNING, FormatLocalized("{%sExpansionCorrupted}", locale))};
  // This test comes before the removal, so a non-destructive run never reaches it. A removal that
  // fails only adds a second warning to the same message.
  if (IsStartupOptionGiven(StartupOption::kNondestructive)) {
    results.push_back(Result(Result::MESSAGE, FormatFull(kLocaleLeftAlone, shown.c_str())));
  } else if (!File::RemoveDirectoryTree(folder.c_str(), 0)) {
    results.push_back(Result(Result::WARNING, FormatLocalized("{ErrorDeletingFolder%s}", shown.c_str())));
  }
  ShowStartupMessage(results, kExpansionCorruptedHeadline, FormatLocalized("{OK}").c_str());
}

}  // namespace

void ShowStartupMessage(const std::vector<Result>& results, const char* message, const char* button) {
  ShowMessages(results, message, button, nullptr, 1);
}

bool ReportStartupStep(const std::vector<Result>& shown, const Result& outcome) {
  // A warning shows the message and still answers true, an error shows it and answers false, and a
  // success or a plain MESSAGE shows nothing.
  if (outcome.severity > Result::MESSAGE) {
    ShowStartupMessage(shown, FormatLocalized("{UnableToStartUp}").c_str(), FormatLocalized("{OK}").c_str());
  }
  return !outcome.IsError();
}

void RepairDamagedExpansionLocales() {
  for (const char* locale : kExpansionLocales) {
    if (IsExpansionLocaleDamaged(GetBootstrapPath(), locale)) RepairLocale(locale);
  }
}

void SetStartupScriptSymbols(const std::string& internalArchivePath) {
  gScriptSymbols.AddSymbol("InternalArchive", internalArchivePath.c_str());
  if (gProductSymbols.HasSymbol(kProductLocaleCode)) {
    gScriptSymbols.AddSymbol(kProductLocaleCode, gProductSymbols.Substitute("{ProductLocaleCode}").c_str());
  }
  if (gProductSymbols.HasSymbol(kOriginalInstallPathKey)) {
    const std::string recorded = FindInstallPath(gProductSymbols.Substitute("{OriginalInstallPathRegistryKey}").c_str(),
                                                 kVRegRootLocalMachine);
    // When no path is recorded the symbol is not added at all, rather than added as an empty text.
    if (!recorded.empty()) gScriptSymbols.AddSymbol("OriginalInstallPath", recorded.c_str());
  }
}

bool ExtractInstallerData() {
  const Result extracted = ExtractVRKFile(kUnpackFolder, kExtractFromFirstOpenArchive);
  // The first entry only says what was being written; it appears together with the real result,
  // and only when that result is above MESSAGE.
  return ReportStartupStep(
      {Result(Result::MESSAGE, FormatLocalized("{CouldntCreateFolder%s}", kTemporaryDataName)), extracted}, extracted);
}

bool GenerateInstallScript(InstallScriptGenerator generate, VRKArchive& archive, PatchSignature signature) {
  Result generated;
  generate(generated, archive, signature);
  return ReportStartupStep({generated}, generated);
}

void ApplyDestinationOption() {
  std::string destination = GetStartupOption(StartupOption::kDestination);
  // Returning here keeps the destination already found; an empty text would otherwise gain the
  // separator and replace it with a lone "\".
  if (destination.empty()) return;
  EnsureTrailingChar(destination, '\\');
  SetInstallDestination(destination.c_str());
}
