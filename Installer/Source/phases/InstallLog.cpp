#include "phases/InstallLog.h"

#include <cstring>

#include "app/ProductSymbolTable.h"
#include "base/InstallerStrings.h"
#include "base/RelativeNames.h"
#include "base/TextTemplates.h"
#include "tables/InstallerFiles.h"

namespace {

constexpr const char kLineEnd[] = "\r\n";

}  // namespace

InstallLog gInstallLog;

InstallLog::InstallLog() : locateTemplate_(LocateInstallerFile) {}

void InstallLog::SetTemplateLocator(InstallerFileLocator locator) {
  locateTemplate_ = locator != nullptr ? locator : LocateInstallerFile;
  templatesLoaded_ = false;
  // A page framed by the old templates would not match the new ones.
  page_.Resize(0);
  pagePrepared_ = false;
}

void InstallLog::AddLine(const std::string& text) {
  const std::string escaped = XMLEscape(text);
  entries_.insert(entries_.end(), escaped.begin(), escaped.end());
  entries_.insert(entries_.end(), kLineEnd, kLineEnd + std::strlen(kLineEnd));
}

void InstallLog::AddResult(const Result& result) {
  if (result.message.empty()) return;
  switch (result.severity) {
    case Result::WARNING:
      AddLine(FormatLocalized("{Warning}: %s", result.message.c_str()));
      break;
    case Result::ERROR:
      AddLine(FormatLocalized("{Error}: %s", result.message.c_str()));
      break;
    default:
      AddLine(result.message);
      break;
  }
}

void InstallLog::Clear() {
  entries_.clear();
  page_.Resize(0);
  pagePrepared_ = false;
}

std::string GetLogFileName(const std::string& installFolder) {
  if (!gProductSymbols.HasSymbol("LogFileName")) return "";
  const std::string name = gProductSymbols.Substitute("{LogFileName}.html");
  // The product table comes from the installer's data, which is not trusted to keep the
  // log inside the install folder.
  if (!StaysInsideFolder(name)) return "";
  return installFolder + name;
}
