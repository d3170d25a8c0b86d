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
  current_.clear();
  defaults_.clear();
}

bool SymbolTable::HasSymbol(const char* name) const { return Find(name) != nullptr; }

const std::string* SymbolTable::Find(const char* name) const {
  const auto found = current_.find(SharedString(Text(name)));
  return found != current_.end() ? &found->second : nullptr;
}

void SymbolTable::RestoreDefaults() { current_ = defaults_; }

void SymbolTable::SetSymbol(const char* name, const char* value) {
  current_.insert_or_assign(SharedString(SharedString::kCopy, Text(name)), Text(value));
}

void SymbolTable::AddSymbol(const char* name, const char* value) {
  defaults_.insert_or_assign(SharedString(SharedString::kCopy, Text(name)), Text(value));
  SetSymbol(name, value);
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
