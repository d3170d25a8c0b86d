/*
 * Packs arguments end to end in one buffer and records where each starts, then builds the pointer
 * array for a spawn call on request.
 */
#include "System/Process/Process.h"

#include "System/String/String.h"

void ArgumentList::Clear() {
  characters_.clear();
  offsets_.clear();
  vector_.clear();
}

void ArgumentList::Append(const char* text, u32 length) {
  // An offset stays valid when the buffer grows and moves; a pointer would not, so Vector makes
  // its pointers afresh.
  offsets_.push_back(static_cast<u32>(characters_.size()));
  characters_.insert(characters_.end(), text, text + length);
  characters_.push_back('\0');
}

void ArgumentList::Append(const char* text) { Append(text, String::Length(text)); }

void ArgumentList::AppendLines(const char* text) {
  if (text == nullptr) return;
  while (*text != '\0') {
    const char* end = String::FindChar(text, '\n', String::kNoLimit);
    const u32 length = end != nullptr ? static_cast<u32>(end - text) : String::Length(text);
    // "a\n\nb" yields "a" and "b".
    if (length > 0) Append(text, length);
    text += length;
    if (*text == '\n') ++text;
  }
}

char* const* ArgumentList::Vector() {
  vector_.clear();
  for (u32 offset : offsets_) vector_.push_back(characters_.data() + offset);
  vector_.push_back(nullptr);
  return vector_.data();
}
