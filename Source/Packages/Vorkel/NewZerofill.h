// Objects built on zero-filled memory, so that every field a constructor leaves alone
// starts as 0, and their destruction.
#pragma once

#include <new>
#include <utility>

#include "System/Memory/Memory.h"

template <typename T, typename... Args>
T* NewZerofill(Args&&... args) {
  void* memory = MEMORY_ALLOC_ZERO(sizeof(T), "NewZerofill");
  return new (memory) T(std::forward<Args>(args)...);
}

template <typename T>
void DeleteZerofill(T* object) {
  if (object == nullptr) return;
  object->~T();
  MEMORY_FREE(object, "NewZerofill");
}
