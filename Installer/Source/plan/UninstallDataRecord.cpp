/*
 * Writes the opening of an uninstall record, through the end of its localization block, and the
 * entries for files and folders. The root element is left open, so the caller must write its end
 * tag after any lines of its own. UninstallDataRewriter calls WriteUninstallEntries alone, since
 * the old record it copies already has its opening.
 */
#include "plan/UninstallDataRecord.h"

#include "app/ProductSymbolTable.h"
#include "base/GlobalSymbols.h"
#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"
#include "tables/SymbolTableFiles.h"

namespace {

Result WriteEntries(TextWriter& writer, const ConflictManager::InfoMap& entries, const char* element) {
  Result result;
  for (const auto& [path, listed] : entries) {
    // A null rule counts as normal, so its object is listed with just its path.
    const UninstallInfo& uninstall = listed != nullptr ? *listed : gDefaultUninstallInfo;
    if (!uninstall.IsNotSkipped()) continue;
    // A normal entry has no attributes after its path: two blanks stand before "/>".
    result.Keep(writer.WriteLine(FormatFull("<%s path=\"%s\" %s />", element, XMLEscape(ToPosixPath(path)).c_str(),
                                            uninstall.GetXMLAttributes().c_str())));
  }
  return result;
}

}  // namespace

Result WriteUninstallRecordStart(TextWriter& writer) {
  Result result = writer.WriteLine(kUninstallRecordDeclaration);
  // Escaped after the substitution, so that an ampersand or quote in the product's name cannot
  // break the attribute.
  const std::string product = XMLEscape(gProductSymbols.Substitute("{ProductName}"));
  result.Keep(writer.WriteLine(FormatFull("<%s product=\"%s\">", kUninstallRecordRoot, product.c_str())));
  result.Keep(writer.WriteLine("<localization>"));
  result.Keep(WriteTable(gLocalizedStrings, writer));
  result.Keep(writer.WriteLine("</localization>"));
  return result;
}

Result WriteUninstallEntries(TextWriter& writer, const ConflictManager::InfoMap& files,
                             const ConflictManager::InfoMap& folders) {
  Result result = WriteEntries(writer, files, "uninstall_file");
  // Folders are still written after a failed file line; Keep holds on to the worse result.
  result.Keep(WriteEntries(writer, folders, "uninstall_folder"));
  return result;
}
