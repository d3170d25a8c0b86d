// Fills the message table for one test and empties it again afterwards, so that every
// other test sees the empty table, in which "{Name}" becomes "<Name>".
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "base/GlobalSymbols.h"

class LocalizedStringsScope {
 public:
  using Symbol = std::pair<const char*, const char*>;  // name, value

  explicit LocalizedStringsScope(std::initializer_list<Symbol> symbols) : LocalizedStringsScope(std::vector(symbols)) {}
  explicit LocalizedStringsScope(const std::vector<Symbol>& symbols) {
    gLocalizedStrings.Clear();
    for (const Symbol& symbol : symbols) gLocalizedStrings.AddSymbol(symbol.first, symbol.second);
  }
  ~LocalizedStringsScope() { gLocalizedStrings.Clear(); }
  LocalizedStringsScope(const LocalizedStringsScope&) = delete;
  LocalizedStringsScope& operator=(const LocalizedStringsScope&) = delete;
};
