// SymbolTableParser: loads a table file (SymbolTableFiles.h) into a symbol table. The
// document's only element is the named one ("localization", "product_data"); any other
// is an ERROR that names it, and the rest of the document is still read.
//
//   SymbolTableParser parser(&gLocalizedStrings, "localization", true);
//   Result result = parser.LoadXMLFromInstallArchive(archive, "Localization.xml", false);
#pragma once

#include <string>

#include "base/SymbolTable.h"
#include "tables/XMLParser.h"

class SymbolTableParser : public XMLParser {
 public:
  // clearFirst empties the table when the document begins. The table must outlive the
  // parser.
  SymbolTableParser(SymbolTable* table, const char* elementName, bool clearFirst);

 protected:
  Result BeginDocument() override;
  Result StartElement(const char* name, const char** attributes) override;
  Result CharacterData(const char* text, int length) override;
  Result EndElement(const char* name) override;

 private:
  static constexpr size_t kReservedText = 4096;

  SymbolTable* table_;
  std::string elementName_;
  bool clearFirst_;
  bool inside_ = false;
  std::string text_;  // the element's text so far
};
