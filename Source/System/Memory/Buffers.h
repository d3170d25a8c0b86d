// Owned buffers. HeapArray keeps its elements on the heap; StackBuffer keeps up to N
// of them inline and moves to the heap above that. Elements are never initialised.
#pragma once

#include <algorithm>
#include <type_traits>

#include "System/Memory/Memory.h"

namespace BufferStorage {

// Elements on the heap; large blocks are advised onto huge pages, since a buffer this
// size is about to be filled whole.
template <typename T>
T* New(u32 count) {
  T* data = new T[count];
  const u64 bytes = u64{count} * sizeof(T);
  if (bytes >= Memory::kHugePageAdviceMinimum) Memory::AdviseHugePages(data, bytes);
  return data;
}

}  // namespace BufferStorage

template <typename T>
class HeapArray {
  static_assert(std::is_trivially_copyable_v<T>, "buffers copy their elements bytewise");

 public:
  HeapArray() = default;
  explicit HeapArray(u32 size) : size_(size), data_(size ? BufferStorage::New<T>(size) : nullptr) {}
  ~HeapArray() { delete[] data_; }
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;

  void Resize(u32 n) {
    if (n == 0) {
      delete[] data_;
      data_ = nullptr;
    } else if (n != size_) {
      T* grown = BufferStorage::New<T>(n);
      if (data_ != nullptr) Memory::Copy(grown, data_, std::min(size_, n) * sizeof(T));
      delete[] data_;
      data_ = grown;
    }
    size_ = n;
  }

  u32 Size() const { return size_; }
  T* Data() { return data_; }
  const T* Data() const { return data_; }
  T& operator[](u32 i) { return data_[i]; }
  const T& operator[](u32 i) const { return data_[i]; }

 private:
  u32 size_ = 0;
  T* data_ = nullptr;
};

using ByteBuffer = HeapArray<u8>;

template <typename T, u32 N>
class StackBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                "inline storage is left uninitialised");

 public:
  explicit StackBuffer(u32 count = 0) : count_(count), data_(count <= N ? inline_ : BufferStorage::New<T>(count)) {}
  ~StackBuffer() { ReleaseHeap(); }
  StackBuffer(const StackBuffer&) = delete;
  StackBuffer& operator=(const StackBuffer&) = delete;

  void Resize(u32 n) {
    if (n <= N) {
      if (!IsInline()) {
        Memory::Copy(inline_, data_, std::min(count_, n) * sizeof(T));
        ReleaseHeap();
        data_ = inline_;
      }
    } else if (n != count_) {
      T* grown = BufferStorage::New<T>(n);
      Memory::Copy(grown, data_, std::min(count_, n) * sizeof(T));
      ReleaseHeap();
      data_ = grown;
    }
    count_ = n;
  }

  u32 Count() const { return count_; }
  bool IsInline() const { return data_ == inline_; }
  T* Data() { return data_; }
  const T* Data() const { return data_; }
  T& operator[](u32 i) { return data_[i]; }
  const T& operator[](u32 i) const { return data_[i]; }

 private:
  void ReleaseHeap() {
    if (!IsInline()) delete[] data_;
  }

  u32 count_;
  T* data_;
  T inline_[N];
};

// Too large for a thread's stack: instances live on the heap.
constexpr u32 kInlineBufferSize = 4 * 1024 * 1024;
using InlineBuffer = StackBuffer<u8, kInlineBufferSize>;

inline void DeleteInlineBuffer(InlineBuffer* buffer) { delete buffer; }
