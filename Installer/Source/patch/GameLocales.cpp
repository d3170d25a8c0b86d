/*
 * Finds out which locales the installed game has. With a common archive, the known codes are
 * tested one by one for their locale archive; without one, the single code is put together from
 * two lines of the settings file. The list and its result are cached together, while the
 * single-locale reading is done afresh each time it is asked for directly.
 */
#include "patch/GameLocales.h"

#include <cstring>
#include <string>

#include "app/StartupState.h"
#include "base/InstallerStrings.h"
#include "base/KeywordMap.h"
#include "base/TextReader.h"
#include "base/TextTemplates.h"
#include "base/VRKArchive.h"
#include "base/VRKFile.h"
#include "patch/GameLayout.h"
#include "patch/GameLocationsTesting.h"
#include "System/File/File.h"
#include "System/Memory/Buffers.h"

namespace {

constexpr i32 kRegionArchivePriority = 1000;
constexpr const char* kSettingsFile = "DkH.ini";
constexpr unsigned kRegionPartLength = 2;
constexpr unsigned kLocaleLength = kLocaleCodeSize - 1;

enum RegionKey : unsigned { kLanguage = 1, kCountry = 2 };

const KeywordMap& RegionKeywords() {
  static const KeywordMap keywords("Language", kLanguage, "Country", kCountry, nullptr);
  return keywords;
}

struct InstalledLocales {
  bool computed = false;
  char list[kLocaleListSize] = {};
  Result result;
};
InstalledLocales gInstalledLocales;

std::string Text(const char* text) { return text != nullptr ? text : ""; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The code names archives and folders later, so it must be letters and nothing else.
bool IsLocaleCode(const char* locale) {
  // The loop leaves at the first character that is no letter, the terminator included, so a
  // shorter code is refused without reading past its end.
  for (unsigned i = 0; i < kLocaleLength; ++i) {
    if (!IsAsciiLetter(locale[i])) return false;
  }
  return locale[kLocaleLength] == '\0';
}

// One line of the settings file: "Key=Value", the value ending at a further "=".
void TakeRegionLine(const std::string& line, char locale[kLocaleCodeSize]) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return;
  unsigned key = 0;
  if (!RegionKeywords().Lookup(line.substr(0, equals).c_str(), key)) return;
  const size_t valueStart = equals + 1;
  const size_t valueEnd = line.find('=', valueStart);
  // In "Country=US=x" the value starts at 8 and the next "=" is at 10, so the length is 2 and the
  // value "US". Without a second "=" the rest of the line is taken.
  const size_t valueLength = valueEnd == std::string::npos ? std::string::npos : valueEnd - valueStart;
  const std::string value = line.substr(valueStart, valueLength);
  // A value of another length is ignored. Unless another line supplies that half, it stays zero
  // and IsLocaleCode refuses the code at the end.
  if (value.size() != kRegionPartLength) return;
  // "Language=en" fills characters 0 and 1, "Country=US" 2 and 3, in whichever order the lines
  // come; a repeated key overwrites the earlier value. The terminator is not written here but
  // comes from the caller's zeroed buffer.
  std::memcpy(locale + (key == kLanguage ? 0 : kRegionPartLength), value.data(), kRegionPartLength);
}

std::string FindSettingsArchive(const char* installPath) {
  const std::string base = Text(installPath);
  if (HasMfilFile()) {
    const std::string start = base + "Data\\Start.VRK";
    // The second candidate is returned without a test. If it is missing as well,
    // ReadInstalledRegion reports the failed open.
    return File::IsPlainFile(start.c_str()) ? start : base + "Data\\StartLocale.VRK";
  }
  const std::string interface = base + "Data\\interface.VRK";
  return File::IsPlainFile(interface.c_str()) ? interface : base + "..\\Data\\interface.VRK";
}

void FindInstalledLocales(Result& result, const char* installPath, char list[kLocaleListSize]) {
  std::memset(list, 0, kLocaleListSize);
  if (!HasCommonArchive(installPath)) {
    // The one code lands in the first slot and the others stay zero, so callers get the same list
    // form for either kind of install.
    SetLanguage(result, installPath, list);
    return;
  }
  // "base" is entered without a file test, as the common archive was just found; the loop
  // therefore starts at 1.
  std::memcpy(list, kBaseLocale, kLocaleCodeSize);
  unsigned count = 1;
  for (unsigned i = 1; i < kMaxLocales; ++i) {
    const std::string code = gLocaleTable[i];
    if (!HasDataFile(installPath, code + "\\locale-" + code + ".VRK")) continue;
    // The slot follows count, not i, so the list has no gaps: if "deDE" (i = 5) is the only locale
    // found, it goes to offset 5, right behind "base". The copied size includes the terminator.
    std::memcpy(list + count * kLocaleCodeSize, code.c_str(), kLocaleCodeSize);
    ++count;
  }
}

}  // namespace

void ReadInstalledRegion(Result& result, const char* archivePath, char locale[kLocaleCodeSize]) {
  // Cleared before anything can fail, so that the early returns leave an empty locale.
  std::memset(locale, 0, kLocaleCodeSize);
  VRKArchive archive;
  if (archive.Open(archivePath, kRegionArchivePriority).IsError()) {
    result.Keep(Result(Result::ERROR, FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport}",
                                                      ToPosixPath(Text(archivePath)).c_str())));
    return;
  }
  ByteBuffer settings;
  const Result read = VRKFile::ReadFile(kSettingsFile, archive.GetHandle(), settings);
  if (read.IsError()) {
    result.Keep(read);
    return;
  }
  TextReader reader;
  reader.Open(reinterpret_cast<const char*>(settings.Data()), static_cast<u32>(settings.Size()));
  while (!reader.AtEnd()) TakeRegionLine(reader.ReadLine(), locale);
  if (!IsLocaleCode(locale)) {
    // A half-read code such as "en" is wiped, so that it cannot end up in a path.
    std::memset(locale, 0, kLocaleCodeSize);
    result.Keep(Result(Result::ERROR,
                       FormatLocalized("Could not parse region code of installed version. {ContactTechSupport}")));
  }
}

void SetLanguage(Result& result, const char* installPath, char locale[kLocaleCodeSize]) {
  ReadInstalledRegion(result, FindSettingsArchive(installPath).c_str(), locale);
}

void GetInstalledLocales(Result& result, const char* installPath, char list[kLocaleListSize]) {
  if (!gInstalledLocales.computed) {
    // The result is stored beside the list, so a failure is not retried: later calls report the
    // same error again.
    FindInstalledLocales(gInstalledLocales.result, installPath, gInstalledLocales.list);
    gInstalledLocales.computed = true;
  }
  std::memcpy(list, gInstalledLocales.list, kLocaleListSize);
  result.Keep(gInstalledLocales.result);
}

void ResetInstalledLocalesForTesting() { gInstalledLocales = InstalledLocales(); }
