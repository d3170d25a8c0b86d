#include "base/SymbolTable.h"

#include <cstdio>

#include "System/GlobalUse/CoreModules.h"

namespace {
constexpr const char* kModuleName = "SymbolTable";

const char* Text(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

SymbolTable::SymbolTable() : use_(kModuleName) { GlobalUse::AddDependency(kModuleName, CoreModule::kMemory); }

SymbolTable::~SymbolTable() = default;

void SymbolTable::Clear() {
  entries_.clear();
  count_ = 0;
}

bool SymbolTable::HasSymbol(const char* name) const { return Find(name) != nullptr; }

const std::string* SymbolTable::Find(const char* name) const {
  const auto found = entries_.find(SharedString(Text(name)));
  return found != entries_.end() ? found->second.Current() : nullptr;
}

// One lookup: a name that is already there costs a copy of the name that is dropped at
// once, which only changing a symbol that exists pays.
SymbolTable::Entry& SymbolTable::EntryFor(const char* name) {
  return entries_.try_emplace(SharedString(SharedString::kCopy, Text(name))).first->second;
}

void SymbolTable::RestoreDefaults() {
  count_ = 0;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    Entry& values = entry->second;
    if (!values.hasDefault) {
      entry = entries_.erase(entry);
      continue;
    }
    values.value.clear();
    values.hasCurrent = true;
    values.currentIsDefault = true;
    ++count_;
    ++entry;
  }
}

void SymbolTable::SetSymbol(const char* name, const char* value) {
  Entry& entry = EntryFor(name);
  if (!entry.hasCurrent) ++count_;
  entry.value = Text(value);
  entry.hasCurrent = true;
  entry.currentIsDefault = false;
}

void SymbolTable::SetDefault(Entry& entry, const char* value) {
  if (!entry.hasCurrent) ++count_;
  entry.defaultValue = Text(value);
  entry.hasDefault = true;
  entry.value.clear();
  entry.hasCurrent = true;
  entry.currentIsDefault = true;
}

void SymbolTable::AddSymbol(const char* name, const char* value) { SetDefault(EntryFor(name), value); }

bool SymbolTable::AddSymbolIfAbsent(const char* name, const char* value) {
  Entry& entry = EntryFor(name);
  if (entry.hasCurrent) return false;
  SetDefault(entry, value);
  return true;
}

std::string SymbolTable::Substitute(const char* text) const {
  std::string result = Text(text);
  size_t position = 0;
  for (;;) {
    const size_t open = result.find('{', position);
    if (open == std::string::npos) break;
    const size_t close = result.find('}', open + 1);
    if (close == std::string::npos) break;
    const std::string name = result.substr(open + 1, close - open - 1);
    const std::string* value = Find(name.c_str());
    const std::string replacement = value != nullptr ? *value : UnmappedSymbolSubstitution(name);
    result.replace(open, close - open + 1, replacement);
    position = open + replacement.size();
  }
  return result;
}

std::string SymbolTable::UnmappedSymbolSubstitution(const std::string& name) const {
  std::printf("Missing symbol {%s}! (SymbolTable::UnmappedSymbolSubstitution)\n", name.c_str());
  return "{" + name + "}";
}

std::string LocalizationSymbolTable::UnmappedSymbolSubstitution(const std::string& name) const {
  return "<" + name + ">";
}

std::string QuestionMarkSymbolTable::UnmappedSymbolSubstitution(const std::string&) const { return "?"; }
