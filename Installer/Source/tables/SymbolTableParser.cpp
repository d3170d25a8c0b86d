/*
 * Collects the text of one named XML element and, at its end tag, passes it whole to ReadTable,
 * which fills the caller's table. The text is gathered first because expat may deliver it in
 * several pieces, split anywhere, even within a symbol's line.
 */
#include "tables/SymbolTableParser.h"

#include <limits>

#include "base/TextReader.h"
#include "base/TextTemplates.h"
#include "tables/SymbolTableFiles.h"

SymbolTableParser::SymbolTableParser(SymbolTable* table, const char* elementName, bool clearFirst)
    : table_(table), elementName_(elementName != nullptr ? elementName : ""), clearFirst_(clearFirst) {
  text_.reserve(kReservedText);
}

Result SymbolTableParser::BeginDocument() {
  // Cleared here and not in the constructor, so a file that cannot be opened leaves the old
  // symbols in place.
  if (clearFirst_) table_->Clear();
  return Result();
}

Result SymbolTableParser::StartElement(const char* name, const char**) {
  if (elementName_ != name) {
    return Result(Result::ERROR, FormatString("Unknown element \"%s\"! (SymbolTableParser::StartElement)", name));
  }
  inside_ = true;
  return Result();
}

Result SymbolTableParser::CharacterData(const char* text, int length) {
  if (inside_ && length > 0) text_.append(text, static_cast<size_t>(length));
  return Result();
}

Result SymbolTableParser::EndElement(const char* name) {
  if (elementName_ != name) {
    return Result(Result::ERROR, FormatString("Unknown element \"%s\"! (SymbolTableParser::EndElement)", name));
  }
  Result result;
  // The reader takes a u32 length: 4294967295 bytes still pass, while one more would be cast to 0
  // and read as an empty table.
  if (text_.size() > std::numeric_limits<u32>::max()) {
    result = Result(Result::ERROR, FormatString("The element \"%s\" holds more text than a table can. "
                                                "(SymbolTableParser::EndElement)",
                                                name));
  } else {
    TextReader reader;
    reader.Open(text_.data(), static_cast<u32>(text_.size()));
    result = ReadTable(*table_, reader);
  }
  text_.clear();
  inside_ = false;
  return result;
}
