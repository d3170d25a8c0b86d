/*
 * A cursor moves forward over the caller's bytes, and each read copies out one piece. Loop until
 * AtEnd, not until an empty string, because blank lines give one too.
 */
#include "base/TextReader.h"

namespace {

// The C locale's white space, whatever locale the process runs in.
bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Line ends are left out, so a name without a value yields an empty ReadLine instead of taking the
// next line.
bool IsWordGap(char c) { return c == ' ' || c == '\t' || c == '\0'; }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

Result TextReader::Open(const char* data, u32 size) {
  data_ = data;
  size_ = data != nullptr ? size : 0;
  position_ = 0;
  return Result();
}

std::string TextReader::ReadWord() {
  const u32 start = position_;
  while (position_ < size_ && data_[position_] != '\0' && !IsWhiteSpace(data_[position_])) ++position_;
  const u32 end = position_;
  while (position_ < size_ && IsWordGap(data_[position_])) ++position_;
  return std::string(data_ + start, end - start);
}

std::string TextReader::ReadLine() {
  const u32 start = position_;
  while (position_ < size_ && !IsLineEnd(data_[position_])) ++position_;
  const u32 end = position_;
  // The size check keeps the look at the second byte inside the range when CR is the last byte.
  if (size_ - position_ >= 2 && data_[position_] == '\r' && data_[position_ + 1] == '\n') {
    position_ += 2;
  } else if (position_ < size_) {
    ++position_;
  }
  return std::string(data_ + start, end - start);
}

void TextReader::Close() {
  data_ = nullptr;
  size_ = 0;
  position_ = 0;
}
