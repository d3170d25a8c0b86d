// Tables of named texts that expand "{Name}" placeholders: the install script's symbols,
// the localised messages, the page texts and the product data. The kinds differ only in
// what a name missing from the table becomes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "System/GlobalUse/GlobalUse.h"
#include "System/Types.h"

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
  // The same, taking over texts the caller no longer needs.
  bool AddSymbolIfAbsent(std::string&& name, std::string&& value);
  // The current value of a name, or null.
  const std::string* Find(const char* name) const;
  // Starts loading where a name about to be added would be indexed, so that the caller's
  // next work hides the wait for memory.
  void Prefetch(const char* name) const;
  // How many names have a current value.
  size_t Count() const { return count_; }
  // Room for this many names without growing, before a large table is loaded.
  void Reserve(size_t names);

  // One pass over the text: each "{name}" is replaced by its value, and a replacement is
  // never scanned again, so a value that holds a placeholder is inserted as it stands.
  std::string Substitute(const char* text) const;

  // Every current name and value, in the order the names were first given, for writing
  // a table back.
  template <typename Visit>
  void ForEachSymbol(Visit visit) const {
    for (size_t i = 0; i < entryCount_; ++i) {
      const Entry& entry = EntryAt(i);
      if (const std::string* value = entry.Current()) visit(entry.name.c_str(), *value);
    }
  }

 protected:
  virtual std::string UnmappedSymbolSubstitution(const std::string& name) const;

 private:
  // One entry per name holds both of the design's maps: the default (what a table file or
  // AddSymbol gave) and the current value. A current value that is the default is not
  // copied, so loading a table costs one name and one value per line. An entry with
  // neither stands for a name the table does not have.
  struct Entry {
    std::string name;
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
  // Entries live in blocks that never move, so a value Find handed out stays where it is
  // while other names are added; an open-addressed index of hashes finds them. A table
  // file is hundreds of thousands of lines, and a node per name made its load a cache
  // miss per node.
  struct Slot {
    u32 hash;
    u32 entry;  // index + 1; 0 marks a free slot
  };
  static constexpr u32 kBlockBits = 10;

  const Entry& EntryAt(size_t i) const { return blocks_[i >> kBlockBits][i & ((1u << kBlockBits) - 1)]; }
  Entry& EntryAt(size_t i) { return blocks_[i >> kBlockBits][i & ((1u << kBlockBits) - 1)]; }
  const Entry* Lookup(const char* name, u32 hash) const;
  Entry& EntryFor(const char* name);
  Entry& EntryFor(std::string&& name);
  Entry& Insert(std::string&& name, u32 hash);
  void GrowIndex(size_t names);
  void SetDefault(Entry& entry, std::string&& value);

  GlobalUse use_;
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  size_t entryCount_ = 0;
  std::vector<Slot> slots_;  // a power of two in size, at most half full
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
