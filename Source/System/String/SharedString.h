// SharedString: the reference-counted string handle that keys the system's hash maps and
// sorted maps, and the functors those containers use. A handle either borrows a text whose
// owner outlives it (literals, a key made for one lookup) or shares a counted copy.
//
// The count is a plain integer: a shared string and every handle sharing its buffer are
// used by one thread at a time.
#pragma once

#include <cstddef>

#include "Packages/crypto/Hash.h"
#include "System/String/String.h"
#include "System/Types.h"

// One heap block: the count, then the characters and their terminator.
class SharedBuffer {
 public:
  // A copy of text (null gives the empty string) with the count 1.
  static SharedBuffer* Create(const char* text);

  const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
  u32 Count() const { return count_; }
  void AddReference() { ++count_; }
  // Frees the block when the last reference goes.
  void Release();

  SharedBuffer(const SharedBuffer&) = delete;
  SharedBuffer& operator=(const SharedBuffer&) = delete;

 private:
  SharedBuffer() = default;
  ~SharedBuffer() = default;

  u32 count_ = 1;
};

class SharedString {
 public:
  // Selects the constructors that copy the text into a buffer of their own.
  struct CopyText {};
  static constexpr CopyText kCopy{};

  SharedString() = default;
  // Borrows: nothing is copied, the caller keeps text alive as long as the handle.
  explicit SharedString(const char* text) : text_(text) {}
  SharedString(CopyText, const char* text);
  SharedString(CopyText, const SharedString& other) : SharedString(kCopy, other.text_) {}

  SharedString(const SharedString& other) { Assign(other); }
  SharedString& operator=(const SharedString& other) {
    Assign(other);
    return *this;
  }
  ~SharedString();

  // Shares other's buffer, or borrows its text when it has none. Safe on itself.
  void Assign(const SharedString& other);

  const char* Text() const { return text_; }
  // Null when the text is borrowed.
  const SharedBuffer* Buffer() const { return buffer_; }

 private:
  // The text comes first: the container functors read a key's text from its first member.
  const char* text_ = nullptr;
  SharedBuffer* buffer_ = nullptr;
};

namespace SharedStringDetail {
inline const char* TextOf(const char* key) { return key; }
inline const char* TextOf(const SharedString& key) { return key.Text(); }
}  // namespace SharedStringDetail

// Case-sensitive hash of a key's text.
struct StringHashFunctor {
  template <typename Key>
  size_t operator()(const Key& key) const {
    return HashStringFNV1a(SharedStringDetail::TextOf(key));
  }
};

// Byte-wise equality of two keys' texts; a null text equals nothing.
struct CStringEqual {
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return String::Equal(SharedStringDetail::TextOf(a), SharedStringDetail::TextOf(b));
  }
};

// Orders keys ignoring ASCII case; a null text sorts before every other.
struct CStringLessI {
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return String::CompareI(SharedStringDetail::TextOf(a), SharedStringDetail::TextOf(b)) < 0;
  }
};
