#include "System/String/SharedString.h"

#include <new>

#include "System/Memory/Memory.h"

namespace {
constexpr const char* kBufferTag = "SharedBuffer";
}

SharedBuffer* SharedBuffer::Create(const char* text) {
  const u32 length = String::Length(text);
  void* block = Memory::Alloc(sizeof(SharedBuffer) + length + 1, 0, __FILE__, __LINE__, kBufferTag);
  auto* buffer = new (block) SharedBuffer();
  auto* characters = reinterpret_cast<char*>(buffer + 1);
  Memory::Copy(characters, text == nullptr ? "" : text, length);
  characters[length] = '\0';
  return buffer;
}

void SharedBuffer::Release() {
  if (--count_ != 0) return;
  this->~SharedBuffer();
  Memory::Free(this, 0, __FILE__, __LINE__, kBufferTag);
}

SharedString::SharedString(CopyText, const char* text) : buffer_(SharedBuffer::Create(text)) {
  text_ = buffer_->Text();
}

SharedString::~SharedString() {
  if (buffer_ != nullptr) buffer_->Release();
}

void SharedString::Assign(const SharedString& other) {
  // Take the new reference before dropping the old one, so assigning a handle to itself
  // never frees the buffer it is about to keep.
  SharedBuffer* previous = buffer_;
  if (other.buffer_ != nullptr) other.buffer_->AddReference();
  text_ = other.text_;
  buffer_ = other.buffer_;
  if (previous != nullptr) previous->Release();
}
