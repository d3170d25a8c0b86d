/*
 * Names are found through an index of hashes probed linearly, whose slots point into entries held
 * in fixed blocks. SetSymbol and the AddSymbol methods reach an entry through EntryFor, which
 * inserts it when new, then update its flags and count_ together. Entries are never removed
 * singly, only all at once by Clear, so a probe may stop at the first free slot. Substitute
 * expands placeholders with Find and leaves names without a current value to a virtual method.
 */
#include "base/SymbolTable.h"

#include <cstdio>
#include <utility>

#include "Packages/crypto/Hash.h"

#include "System/GlobalUse/CoreModules.h"

namespace {
constexpr const char* kModuleName = "SymbolTable";

// A null name therefore shares the entry of the empty name, and a null value is stored as an empty
// text.
const char* Text(const char* text) { return text != nullptr ? text : ""; }
}  // namespace

SymbolTable::SymbolTable() : use_(kModuleName) { GlobalUse::AddDependency(kModuleName, CoreModule::kMemory); }

SymbolTable::~SymbolTable() = default;

// Destroys the entries, so pointers handed out by Find dangle afterwards. Room made by Reserve is
// given up too.
void SymbolTable::Clear() {
  blocks_.clear();
  entryCount_ = 0;
  slots_.clear();
  count_ = 0;
}

bool SymbolTable::HasSymbol(const char* name) const { return Find(name) != nullptr; }

const std::string* SymbolTable::Find(const char* name) const {
  const char* text = Text(name);
  const Entry* entry = Lookup(text, HashStringFNV1a(text));
  return entry != nullptr ? entry->Current() : nullptr;
}

namespace {

// FNV-1a's low bits follow the last bytes closely; the multiply spreads every bit of the
// hash over the top bits that pick the slot.
size_t HomeSlot(u32 hash, size_t mask) { return (static_cast<size_t>(hash) * 0x9E3779B97F4A7C15ull >> 32) & mask; }

}  // namespace

const SymbolTable::Entry* SymbolTable::Lookup(const char* name, u32 hash) const {
  // Without slots the mask would wrap to the largest size_t and the probe would read outside the
  // vector.
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  // The loop has no bound of its own: it ends because GrowIndex always leaves free slots.
  for (size_t i = HomeSlot(hash, mask);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.entry == 0) return nullptr;
    // Comparing the stored hash first avoids touching the entry for most other names; the text
    // comparison then settles equal hashes.
    if (slot.hash == hash) {
      const Entry& entry = EntryAt(slot.entry - 1);
      if (entry.name == name) return &entry;
    }
  }
}

void SymbolTable::Prefetch(const char* name) const {
  // The hint helps only if the index does not grow before the name is added, since growing moves
  // the slots.
  if (!slots_.empty()) __builtin_prefetch(&slots_[HomeSlot(HashStringFNV1a(Text(name)), slots_.size() - 1)]);
}

void SymbolTable::Reserve(size_t names) { GrowIndex(names); }

// The index keeps at least twice as many slots as names, so a probe ends soon.
void SymbolTable::GrowIndex(size_t names) {
  // Sizes start at 64 and double, which keeps them powers of two as the masks require. 32 names
  // fit in 64 slots; the 33rd needs 66, so the size becomes 128. The index never shrinks here.
  size_t size = slots_.empty() ? 64 : slots_.size();
  while (size < 2 * names) size *= 2;
  if (size == slots_.size()) return;
  std::vector<Slot> grown(size, Slot{0, 0});
  const size_t mask = size - 1;
  // The slots are placed anew because the mask changed. Names are already distinct and hashes are
  // stored, so no entry has to be read.
  for (const Slot& slot : slots_) {
    if (slot.entry == 0) continue;
    size_t i = HomeSlot(slot.hash, mask);
    while (grown[i].entry != 0) i = (i + 1) & mask;
    grown[i] = slot;
  }
  slots_.swap(grown);
}

// The caller must have looked the name up first, as duplicates are not checked. The new entry has
// no value yet and is not in count_.
SymbolTable::Entry& SymbolTable::Insert(std::string&& name, u32 hash) {
  // Growing comes before the mask is taken and guarantees the free slot that the probe below
  // needs.
  GrowIndex(entryCount_ + 1);
  const size_t index = entryCount_++;
  // Index 1023 still falls in block 0; index 1024 gives 1, equal to the number of blocks, so a
  // second block is added.
  if ((index >> kBlockBits) == blocks_.size()) blocks_.push_back(std::make_unique<Entry[]>(size_t{1} << kBlockBits));
  Entry& entry = EntryAt(index);
  entry.name = std::move(name);
  const size_t mask = slots_.size() - 1;
  size_t i = HomeSlot(hash, mask);
  while (slots_[i].entry != 0) i = (i + 1) & mask;
  slots_[i] = Slot{hash, static_cast<u32>(index + 1)};
  return entry;
}

SymbolTable::Entry& SymbolTable::EntryFor(const char* name) {
  const char* text = Text(name);
  const u32 hash = HashStringFNV1a(text);
  // Lookup is const to serve readers as well; the entry itself is not const, so the cast is valid.
  if (const Entry* found = Lookup(text, hash)) return const_cast<Entry&>(*found);
  return Insert(std::string(text), hash);
}

SymbolTable::Entry& SymbolTable::EntryFor(std::string&& name) {
  const u32 hash = HashStringFNV1a(name.c_str());
  if (const Entry* found = Lookup(name.c_str(), hash)) return const_cast<Entry&>(*found);
  // The name is moved from only when it is new.
  return Insert(std::move(name), hash);
}

// A name without a default goes back to being absent; its entry stays, so that nothing
// handed out for the other names moves.
void SymbolTable::RestoreDefaults() {
  count_ = 0;
  for (size_t i = 0; i < entryCount_; ++i) {
    Entry& entry = EntryAt(i);
    // Swapping with an empty string releases the memory, which clear() may keep.
    std::string().swap(entry.value);
    entry.hasCurrent = entry.hasDefault;
    entry.currentIsDefault = entry.hasDefault;
    if (entry.hasCurrent) ++count_;
  }
}

void SymbolTable::SetSymbol(const char* name, const char* value) {
  Entry& entry = EntryFor(name);
  // Tested before the flag is set, so that overwriting a current value does not count the name
  // twice.
  if (!entry.hasCurrent) ++count_;
  entry.value = Text(value);
  entry.hasCurrent = true;
  entry.currentIsDefault = false;
}

void SymbolTable::SetDefault(Entry& entry, std::string&& value) {
  if (!entry.hasCurrent) ++count_;
  entry.defaultValue = std::move(value);
  entry.hasDefault = true;
  // Any value from SetSymbol is dropped, since the default becomes current.
  entry.value.clear();
  entry.hasCurrent = true;
  entry.currentIsDefault = true;
}

void SymbolTable::AddSymbol(const char* name, const char* value) { SetDefault(EntryFor(name), Text(value)); }

bool SymbolTable::AddSymbolIfAbsent(const char* name, const char* value) {
  Entry& entry = EntryFor(name);
  // A name that RestoreDefaults left without a value counts as absent here, and its old entry is
  // reused.
  if (entry.hasCurrent) return false;
  SetDefault(entry, Text(value));
  return true;
}

bool SymbolTable::AddSymbolIfAbsent(std::string&& name, std::string&& value) {
  Entry& entry = EntryFor(std::move(name));
  if (entry.hasCurrent) return false;
  SetDefault(entry, std::move(value));
  return true;
}

std::string SymbolTable::Substitute(const char* text) const {
  std::string result = Text(text);
  size_t position = 0;
  for (;;) {
    const size_t open = result.find('{', position);
    if (open == std::string::npos) break;
    const size_t close = result.find('}', open + 1);
    // An opening brace without a closing one ends the pass, and the rest stays as written.
    if (close == std::string::npos) break;
    const std::string name = result.substr(open + 1, close - open - 1);
    const std::string* value = Find(name.c_str());
    const std::string replacement = value != nullptr ? *value : UnmappedSymbolSubstitution(name);
    // In "Open {File}" the braces are at 5 and 10, so 6 characters are replaced and the search
    // resumes at 5 plus the replacement's length.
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
