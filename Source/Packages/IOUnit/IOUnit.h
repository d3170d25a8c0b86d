// Stream units: small reference-counted objects that offer random access to a run of
// bytes and, as a rule, pass their work on to an inner unit. Units are stacked into
// chains, built innermost first; each Create takes over the reference to its inner
// unit, so a finished chain is held by one reference to its top. A chain's units
// usually share one allocation (IOUnitContainer); the innermost of them owns it and,
// being destroyed last, frees it for all.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <new>

#include "System/Types.h"

namespace File {
struct File;
}

// Four-character type codes, first character in the most significant byte.
constexpr u32 IOUnitTypeCode(const char (&text)[5]) {
  return (static_cast<u32>(static_cast<u8>(text[0])) << 24) | (static_cast<u32>(static_cast<u8>(text[1])) << 16) |
         (static_cast<u32>(static_cast<u8>(text[2])) << 8) | static_cast<u32>(static_cast<u8>(text[3]));
}

constexpr u32 kIOAlignUnitType = IOUnitTypeCode("alig");
constexpr u32 kIOFileUnitType = IOUnitTypeCode("file");
constexpr u32 kIOLockUnitType = IOUnitTypeCode("lock");
constexpr u32 kIORangeUnitType = IOUnitTypeCode("rang");
constexpr u32 kIOVerifyUnitType = IOUnitTypeCode("veri");
constexpr u32 kIOChecksumUnitType = IOUnitTypeCode("crc ");

class IOUnit {
 public:
  IOUnit(const IOUnit&) = delete;
  IOUnit& operator=(const IOUnit&) = delete;

  virtual u32 GetType() const = 0;
  // With bytesRead null, delivering fewer than count bytes is a failure; with it, the
  // unit may deliver fewer and stores how many.
  virtual bool Read(void* buffer, u64 offset, u32 count, u32* bytesRead);
  virtual bool Write(const void* buffer, u64 offset, u32 count);
  virtual bool Flush();
  virtual bool GetSize(u64* size);
  virtual bool SetSize(u64 size);
  virtual File::File* GetFileHandle();

  static void AddRef(IOUnit* unit);
  // Drops one reference of the unit and of every inner unit whose count reaches 0:
  // closes them top down, then destroys them in the same order. False when any Close
  // that ran failed. Null is a no-op that succeeds.
  static bool Release(IOUnit* unit);
  // Writes at the unit's own write position and advances it on success.
  static bool Append(IOUnit* unit, const void* buffer, u32 count);

  IOUnit* Inner() const { return inner_; }
  // Whether destroying this unit frees its memory block (for a container, the whole block).
  bool OwnsMemory() const { return owned_ != 0; }
  i32 ReferenceCount() const { return references_.load(std::memory_order_acquire); }
  u32 AppendPosition() const { return appendPosition_; }
  void SetAppendPosition(u32 position) { appendPosition_ = position; }

 protected:
  IOUnit(u8 owned, IOUnit* inner) : inner_(inner), owned_(owned) {}
  // Units are destroyed only by Release, which frees their memory itself.
  virtual ~IOUnit();
  // Called once, when the last reference goes, before the destructor.
  virtual bool Close();

  IOUnit* inner_;

 private:
  u8 owned_;
  std::atomic<i32> references_{1};
  // Kept in the base so that any unit can be written sequentially, not only the
  // archive library's own units.
  u32 appendPosition_ = 0;
};

// Answers GetType with the class's code; every other operation keeps the forwarding
// defaults of IOUnit.
template <u32 kType>
class TypedIOUnit : public IOUnit {
 public:
  static constexpr u32 kTypeCode = kType;
  u32 GetType() const override { return kType; }

 protected:
  TypedIOUnit(u8 owned, IOUnit* inner) : IOUnit(owned, inner) {}
};

using IOAlignUnitInterface = TypedIOUnit<kIOAlignUnitType>;
using IOFileUnitInterface = TypedIOUnit<kIOFileUnitType>;
using IOLockUnitInterface = TypedIOUnit<kIOLockUnitType>;
using IORangeUnitInterface = TypedIOUnit<kIORangeUnitType>;
using IOVerifyUnitInterface = TypedIOUnit<kIOVerifyUnitType>;
using IOChecksumUnitInterface = TypedIOUnit<kIOChecksumUnitType>;

// One zero-filled block that holds the units of one chain. Only a means of
// allocation: it may go once the chain is built. A block that no unit took over is
// freed with the container.
class IOUnitContainer {
 public:
  // Every unit's share is rounded up to this, so that each unit is aligned for any field.
  static constexpr u32 kUnitAlignment = alignof(std::max_align_t);

  IOUnitContainer() = default;
  ~IOUnitContainer();
  IOUnitContainer(const IOUnitContainer&) = delete;
  IOUnitContainer& operator=(const IOUnitContainer&) = delete;

  // Sizes of the units that the chain will hold; a zero ends the list early.
  void Allocate(std::initializer_list<u32> sizes);

  // With a container: the next share of its block, and the block's ownership for the
  // first share only; null when the share does not fit. Without one: a zero-filled
  // block of the unit's own, owned.
  static void* SubAllocate(IOUnitContainer* container, u32 size, u8* owned);

  u32 Remaining() const { return static_cast<u32>(end_ - cursor_); }

 private:
  u8* block_ = nullptr;
  u8* cursor_ = nullptr;
  u8* end_ = nullptr;
  u8 owned_ = 0;
};

namespace IOUnitMemory {

// Builds a unit of type T in memory from SubAllocate, or answers null (after releasing
// inner) when the container has no room for it. Callers check their inner unit first,
// so that a Create that makes nothing takes no share of the container.
template <typename T, typename... Args>
T* Construct(IOUnitContainer* container, IOUnit* inner, Args&&... args) {
  u8 owned = 0;
  void* memory = IOUnitContainer::SubAllocate(container, sizeof(T), &owned);
  if (memory == nullptr) {
    IOUnit::Release(inner);
    return nullptr;
  }
  return new (memory) T(owned, inner, static_cast<Args&&>(args)...);
}

}  // namespace IOUnitMemory
