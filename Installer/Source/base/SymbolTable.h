// Tables of named texts that expand "{Name}" placeholders: the install script's symbols,
// the localised messages, the page texts and the product data. The kinds differ only in
// what a name missing from the table becomes.
#pragma once

#include <string>
#include <unordered_map>

#include "System/GlobalUse/GlobalUse.h"
#include "System/String/SharedString.h"

class SymbolTable {
 public:
  using Map = std::unordered_map<SharedString, std::string, StringHashFunctor, CStringEqual>;

  SymbolTable();
  virtual ~SymbolTable();
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

  void Clear();
  bool HasSymbol(const char* name) const;
  // The current map becomes a copy of the defaults.
  void RestoreDefaults();
  // Current map only: undone by RestoreDefaults.
  void SetSymbol(const char* name, const char* value);
  // Defaults and current map.
  void AddSymbol(const char* name, const char* value);
  // The value of a name in the current map, or null.
  const std::string* Find(const char* name) const;

  // One pass over the text: each "{name}" is replaced by its value, and a replacement is
  // never scanned again, so a value that holds a placeholder is inserted as it stands.
  std::string Substitute(const char* text) const;

  // Iteration for writing a table back; the order is the map's own.
  const Map& Symbols() const { return current_; }

 protected:
  virtual std::string UnmappedSymbolSubstitution(const std::string& name) const;

 private:
  GlobalUse use_;
  Map current_;
  Map defaults_;
};

// The install script's table: a missing name stays a placeholder, with a warning on the
// console so that a script author sees it.
class GlobalSymbolTable : public SymbolTable {};

// Tables whose missing names show as "<name>", so that an untranslated text is visible
// yet its printf arguments are still shown.
class LocalizationSymbolTable : public SymbolTable {
 protected:
  std::string UnmappedSymbolSubstitution(const std::string& name) const override;
};
class MessageSymbolTable : public LocalizationSymbolTable {};
class PageSymbolTable : public LocalizationSymbolTable {};

// A local table of the shell: a name that did not expand shows as "?", which the caller
// looks for to reject the text.
class QuestionMarkSymbolTable : public SymbolTable {
 protected:
  std::string UnmappedSymbolSubstitution(const std::string& name) const override;
};
