#include "tables/SymbolTableFiles.h"

#include <cstdio>
#include <string>
#include <utility>

#include "base/InstallerStrings.h"
#include "base/TextTemplates.h"

namespace {

constexpr char kCommentMark = '#';
// A guess on the short side of a table line's length, so that a large table is loaded
// without the map growing (and its old buckets freed) along the way.
constexpr u32 kShortTableLine = 48;

// The tables whose values FormatLocalized uses as formats.
bool ValuesAreFormats(const SymbolTable& table) {
  return dynamic_cast<const LocalizationSymbolTable*>(&table) != nullptr;
}

}  // namespace

Result ReadTable(SymbolTable& table, TextReader& reader) {
  const bool valuesAreFormats = ValuesAreFormats(table);
  table.Reserve(table.Count() + (reader.Size() - reader.Position()) / kShortTableLine);
  Result kept;
  while (!reader.AtEnd()) {
    std::string name = reader.ReadWord();
    table.Prefetch(name.c_str());
    std::string value = reader.ReadLine();
    if (name.empty() || name[0] == kCommentMark) continue;
    // A value that cannot stand in for its name is left out, unless the name is a
    // duplicate anyway.
    if (valuesAreFormats && !TemplateConversionsMatch(name.c_str(), value.c_str()) && !table.HasSymbol(name.c_str())) {
      std::printf(
          "The value of the symbol \"%s\" does not take the arguments its name gives; it is left out. "
          "(SymbolTable::ReadTable)\n",
          name.c_str());
      continue;
    }
    // Taken over whole; a duplicate is refused before its texts are used, so the name is
    // still there for the warning.
    if (!table.AddSymbolIfAbsent(std::move(name), std::move(value))) {
      kept.Keep(Result(Result::WARNING, FormatString("A symbol table contains multiple entries with the key \"%1$s\". "
                                                     "(SymbolTable::ReadTable)",
                                                     name.c_str())));
    }
  }
  return kept;
}

Result WriteTable(const SymbolTable& table, TextWriter& writer) {
  Result kept;
  table.ForEachSymbol([&](const char* name, const std::string& value) {
    // At full length: a long value must not lose its end.
    kept.Keep(writer.WriteLine(FormatFull("%-49s %s", XMLEscape(name).c_str(), XMLEscape(value).c_str())));
  });
  return kept;
}
