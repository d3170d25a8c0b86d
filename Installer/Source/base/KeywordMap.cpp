#include "base/KeywordMap.h"

void KeywordMap::Insert(const char* name, unsigned value) {
  if (name == nullptr) return;
  // A borrowed key for the test, so that only a new name is copied.
  if (map_.find(SharedString(name)) != map_.end()) return;
  map_.emplace(SharedString(SharedString::kCopy, name), value);
}

bool KeywordMap::Lookup(const char* name, unsigned& value) const {
  if (name == nullptr) return false;
  const auto found = map_.find(SharedString(name));
  if (found == map_.end()) return false;
  value = found->second;
  return true;
}
