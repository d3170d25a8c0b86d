#include "System/Log/LogPrivate.h"
#include "System/Memory/Memory.h"
#include "System/String/String.h"

namespace Log {

namespace {

constexpr u32 kNamePoolSize = 4096;
constexpr char kRawMode[] = "ab";
// A name and a path always fit together, so taking names for one slot cannot fail.
static_assert(2 * kPathSize <= kNamePoolSize);

LogSlot gSlots[kSlotCount];
char gNamePool[kNamePoolSize];
u32 gNamePoolUsed = 0;

// Rebuilds the pool with only the texts that slots still point to. A slot whose path is
// its name keeps one text for both.
void CompactNamePool() {
  char rebuilt[kNamePoolSize];
  u32 used = 0;
  auto keep = [&](const char* text) -> const char* {
    const u32 size = String::Length(text) + 1;
    char* copy = rebuilt + used;
    Memory::Copy(copy, text, size);
    used += size;
    return gNamePool + (copy - rebuilt);
  };
  for (LogSlot& slot : gSlots) {
    const bool shared = slot.path != nullptr && slot.path == slot.name;
    if (slot.name != nullptr) slot.name = keep(slot.name);
    if (shared)
      slot.path = slot.name;
    else if (slot.path != nullptr)
      slot.path = keep(slot.path);
  }
  Memory::Copy(gNamePool, rebuilt, used);
  gNamePoolUsed = used;
}

const char* Intern(const char* text) {
  const u32 size = String::Length(text) + 1;
  char* copy = gNamePool + gNamePoolUsed;
  Memory::Copy(copy, text, size);
  gNamePoolUsed += size;
  return copy;
}

void CloseSlot(LogSlot* slot) {
  if (slot->file == nullptr) return;
  std::fclose(slot->file);
  slot->file = nullptr;
}

// The slot with the same name, else the first empty one, else the closed one written
// longest ago, else the open one written longest ago (closed first). The first of
// equally old slots wins.
LogSlot* FindSlot(const char* name, u32 now) {
  for (LogSlot& slot : gSlots)
    if (slot.name != nullptr && String::Equal(slot.name, name)) return &slot;
  for (LogSlot& slot : gSlots)
    if (slot.name == nullptr) return &slot;
  LogSlot* oldest = nullptr;
  for (int wantOpen = 0; wantOpen < 2 && oldest == nullptr; ++wantOpen) {
    for (LogSlot& slot : gSlots) {
      if ((slot.file != nullptr) != (wantOpen != 0)) continue;
      if (oldest == nullptr || now - slot.lastWrite > now - oldest->lastWrite) oldest = &slot;
    }
  }
  CloseSlot(oldest);
  return oldest;
}

// The slot other than `keep` that holds texts and was written longest ago, closed ones
// first; null when no other slot holds any.
LogSlot* OldestOtherNamedSlot(const LogSlot* keep, u32 now) {
  LogSlot* oldest = nullptr;
  for (LogSlot& slot : gSlots) {
    if (&slot == keep || slot.name == nullptr) continue;
    const bool better = oldest == nullptr || (oldest->file != nullptr && slot.file == nullptr) ||
                        ((oldest->file == nullptr) == (slot.file == nullptr) &&
                         now - slot.lastWrite > now - oldest->lastWrite);
    if (better) oldest = &slot;
  }
  return oldest;
}

// Gives the slot the name and path, keeping texts it already holds. When the pool has
// no room even after a rebuild, the slots written longest ago give up their names (and
// are closed), so that a long name never makes a line vanish.
bool TakeNames(LogSlot* slot, const char* name, const char* path, u32 now) {
  if (slot->path != nullptr && (!String::Equal(slot->path, path) || slot->path == slot->name)) slot->path = nullptr;
  if (slot->name != nullptr && !String::Equal(slot->name, name)) slot->name = nullptr;
  const bool samePath = String::Equal(name, path);
  u32 needed = 0;
  if (slot->name == nullptr) needed += String::Length(name) + 1;
  if (slot->path == nullptr && !samePath) needed += String::Length(path) + 1;
  if (gNamePoolUsed + needed > kNamePoolSize) CompactNamePool();
  while (gNamePoolUsed + needed > kNamePoolSize) {
    LogSlot* other = OldestOtherNamedSlot(slot, now);
    if (other == nullptr) return false;
    CloseSlot(other);
    other->name = other->path = nullptr;
    CompactNamePool();
  }
  if (slot->name == nullptr) slot->name = Intern(name);
  if (slot->path == nullptr) slot->path = samePath ? slot->name : Intern(path);
  return true;
}

bool Exists(const char* path) {
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

void WriteHeader(FILE* file, char* (*builder)()) {
  if (builder == nullptr) return;
  char* header = builder();
  if (header == nullptr) return;
  std::fputs(header, file);
  MEMORY_FREE(header, "LogHeader");
}

}  // namespace

void ResetFiles() {
  for (LogSlot& slot : gSlots) slot = LogSlot{};
  gNamePoolUsed = 0;
}

LogSlot* OpenFile(u32 type, const char* name, bool raw) {
  const u32 now = Time::GetMilliseconds();
  LogSlot* slot = FindSlot(name, now);
  if (slot->file != nullptr) {
    if ((slot->raw != 0) == raw) return slot;
    CloseSlot(slot);
  }

  char path[kPathSize];
  if (!BuildFilePath(type, name, path, sizeof path, true)) return nullptr;
  if (!TakeNames(slot, name, path, now)) return nullptr;
  slot->type = type;
  slot->opened = now;
  slot->lastWrite = now;

  const char* mode = raw ? kRawMode : TypeMode(type);
  if (mode == nullptr) return nullptr;
  const bool existed = mode[0] == 'a' && Exists(path);
  // 'e': the descriptor must not leak into programs the installer launches.
  char modeCloseOnExec[8];
  String::Format(modeCloseOnExec, sizeof modeCloseOnExec, "%se", mode);
  slot->file = std::fopen(path, modeCloseOnExec);
  if (slot->file == nullptr) return nullptr;
  slot->raw = raw ? 1 : 0;

  if (slot->startHeaderWritten == 0) {
    WriteHeader(slot->file, TypeStartHeader(type));
    slot->startHeaderWritten = 1;
  } else if (!existed) {
    WriteHeader(slot->file, TypeDailyHeader(type));
  }
  return slot;
}

void CloseIdleFiles(u32 now) {
  for (LogSlot& slot : gSlots) {
    if (slot.file == nullptr) continue;
    if (now - slot.opened > TypeMaxOpen(slot.type) || now - slot.lastWrite > TypeMaxIdle(slot.type)) CloseSlot(&slot);
  }
}

void CloseAllFiles() {
  for (LogSlot& slot : gSlots) CloseSlot(&slot);
}

}  // namespace Log
