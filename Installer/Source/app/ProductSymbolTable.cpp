/*
 * Gives the product name a built-in default when the table lacks it; other missing symbols expand
 * to nothing.
 */
#include "app/ProductSymbolTable.h"

namespace {
constexpr const char* kProductNameSymbol = "ProductName";
constexpr const char* kDefaultProductName = "Quorvane Updater";
}  // namespace

ProductSymbolTable gProductSymbols;

std::string ProductSymbolTable::UnmappedSymbolSubstitution(const std::string& name) const {
  return name == kProductNameSymbol ? kDefaultProductName : "";
}
