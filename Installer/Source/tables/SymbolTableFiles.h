// The lines of a table file: Localization.xml, ProductData.xml, PageLocalization.xml and
// the localisation block of the uninstall record. The named element's text holds one
// symbol per line, its name, blanks or tabs, then its value to the end of the line:
//
//   CouldntOpenFile%s      Couldn't open the file "%s".
//   # a comment; an indented line and an empty line are skipped too
//
// The value is taken verbatim, trailing blanks included.
#pragma once

#include "base/Result.h"
#include "base/SymbolTable.h"
#include "base/TextReader.h"
#include "base/TextWriter.h"

// Adds every line of the text to the table. A name the table has already keeps its first
// value, with a WARNING. In a localisation table (the message and page texts), whose
// values become printf formats in place of their names, a value whose conversions do not
// match its name's is not added, as if it were missing, and a line on the console names
// it.
Result ReadTable(SymbolTable& table, TextReader& reader);

// Every symbol of the table's current map as one line, name and value escaped for XML,
// in the map's own order.
Result WriteTable(const SymbolTable& table, TextWriter& writer);
