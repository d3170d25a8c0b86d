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
  SymbolTable();
  virtual ~SymbolTable();
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

  void Clear();
  bool HasSymbol(const char* name) const;
  // The current values become the defaults again: what SetSymbol changed is undone.
  void RestoreDefaults();
  // The current value only: undone by RestoreDefaults.
  void SetSymbol(const char* name, const char* value);
  // The default and the current value.
  void AddSymbol(const char* name, const char* value);
  // AddSymbol unless the name already has a current value; false when it had one. A table
  // file is loaded this way, with one lookup per line.
  bool AddSymbolIfAbsent(const char* name, const char* value);
  // The current value of a name, or null.
  const std::string* Find(const char* name) const;
  // How many names have a current value.
  size_t Count() const { return count_; }
  // Room for this many names without growing, before a large table is loaded.
  void Reserve(size_t names) { entries_.reserve(names); }

  // One pass over the text: each "{name}" is replaced by its value, and a replacement is
  // never scanned again, so a value that holds a placeholder is inserted as it stands.
  std::string Substitute(const char* text) const;

  // Every current name and value, in the table's own order, for writing a table back.
  template <typename Visit>
  void ForEachSymbol(Visit visit) const {
    for (const auto& [name, entry] : entries_) {
      if (const std::string* value = entry.Current()) visit(name.Text(), *value);
    }
  }

 protected:
  virtual std::string UnmappedSymbolSubstitution(const std::string& name) const;

 private:
  // One entry per name holds both of the design's maps: the default (what a table file or
  // AddSymbol gave) and the current value. A current value that is the default is not
  // copied, so loading a table costs one node, one name and one value per line.
  struct Entry {
    std::string value;         // the current value when it is not the default
    std::string defaultValue;  // meaningful when hasDefault
    bool hasDefault = false;
    bool hasCurrent = false;
    bool currentIsDefault = false;

    const std::string* Current() const {
      if (!hasCurrent) return nullptr;
      return currentIsDefault ? &defaultValue : &value;
    }
  };
  using Map = std::unordered_map<SharedString, Entry, StringHashFunctor, CStringEqual>;

  Entry& EntryFor(const char* name);
  void SetDefault(Entry& entry, const char* value);

  GlobalUse use_;
  Map entries_;
  size_t count_ = 0;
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
