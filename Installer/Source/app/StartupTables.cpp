// The three tables start-up loads: the messages, the product data and the page texts.
#include "app/ProductSymbolTable.h"
#include "app/StartupState.h"
#include "app/StartupSteps.h"
#include "base/GlobalSymbols.h"
#include "base/TextTemplates.h"
#include "tables/SymbolTableParser.h"

namespace {

constexpr const char* kLocalizationFile = "Localization.xml";
constexpr const char* kProductDataFile = "ProductData.xml";
constexpr const char* kPageLocalizationFile = "PageLocalization.xml";
constexpr const char* kLocalizationElement = "localization";
constexpr const char* kProductDataElement = "product_data";

constexpr const char* kLocalizationNotLoaded = "The file \"Localization.xml\" could not be loaded.";

// From the file the option names when it names one, else from the archive.
Result LoadTable(SymbolTable& table, const char* element, VRKArchive& archive, const char* name,
                 const char* externalFile, bool optional) {
  SymbolTableParser parser(&table, element, true);
  if (externalFile != nullptr && externalFile[0] != '\0') return parser.LoadXMLFromFile(externalFile);
  return parser.LoadXMLFromInstallArchive(archive.GetHandle(), name, optional);
}

}  // namespace

bool LoadLocalizationTable(VRKArchive& archive) {
  const Result loaded = LoadTable(gLocalizedStrings, kLocalizationElement, archive, kLocalizationFile,
                                  GetStartupOption(StartupOption::kExternalLocalizationXml), false);
  if (loaded.severity > Result::MESSAGE) {
    // The load's own result says why; its texts are not localised, as no table is loaded.
    ShowStartupMessage({Result(Result::ERROR, kLocalizationNotLoaded), loaded}, kUnableToStartUp, kStartupButton);
  }
  return !loaded.IsError();
}

bool LoadProductTable(VRKArchive& archive) {
  const Result loaded = LoadTable(gProductSymbols, kProductDataElement, archive, kProductDataFile,
                                  GetStartupOption(StartupOption::kExternalProductDataXml), false);
  return ReportStartupStep({Result(Result::MESSAGE, FormatLocalized("{ErrorReading%s}", kProductDataFile)), loaded},
                         loaded);
}

bool LoadPageTable(VRKArchive& archive) {
  const Result loaded = LoadTable(gPageStrings, kLocalizationElement, archive, kPageLocalizationFile, nullptr, true);
  return ReportStartupStep({loaded}, loaded);
}
