/*
 * Keeps the settings of the log types in a heap array indexed by type number. EnsureTypeTable
 * creates or grows it, and the Type functions read it, falling back to type 0 field by field.
 * Growth may move the array, so a reference from Entry must not be kept across it.
 */
#include "System/Log/LogPrivate.h"
#include "System/Memory/Memory.h"

namespace Log {

namespace {

constexpr u32 kMinimumTypes = 5;
constexpr u32 kMaxOpenDefault = 30000;
constexpr u32 kMaxOpenBrief = 1;
constexpr u32 kMaxIdleDefault = 15000;

LogType* gTypes = nullptr;
u32 gTypeCount = 0;
const LogType kNoType = {};

// Without a table the count is 0, so even Zero answers with the empty type.
const LogType& Entry(u32 type) { return type < gTypeCount ? gTypes[type] : kNoType; }
const LogType& Zero() { return Entry(0); }

void SetDefaults() {
  const LogType general = {"a", BuildStartHeader, BuildDailyHeader, 0, 0, kMaxOpenDefault, kMaxIdleDefault, nullptr};
  gTypes[0] = general;
  // Only type 0 gets the directory; the others stay null and inherit it through TypeDirectory.
  gTypes[0].directory = DefaultDirectory();
  gTypes[1] = general;
  gTypes[1].maxOpen = kMaxOpenBrief;
  gTypes[2] = gTypes[1];
  gTypes[kTypeProfiling] = general;
  gTypes[kTypeProfiling].disabled = 1;
}

}  // namespace

bool EnsureTypeTable(u32 type) {
  if (type < gTypeCount && gTypeCount >= kMinimumTypes) return true;
  // Added in 64 bits so that the highest type number cannot wrap to 0. Type 7 asks for 8 entries,
  // type 2 for the minimum of 5.
  const u64 wanted = type + u64{1} > kMinimumTypes ? type + u64{1} : kMinimumTypes;
  if (wanted * sizeof(LogType) > 0xFFFFFFFFu) return false;
  const bool fresh = gTypes == nullptr;
  gTypes = static_cast<LogType*>(Memory::Realloc(gTypes, static_cast<u32>(wanted * sizeof(LogType))));
  // Realloc leaves the added entries unset; existing ones keep their settings.
  for (u32 i = gTypeCount; i < wanted; ++i) gTypes[i] = LogType{};
  gTypeCount = static_cast<u32>(wanted);
  if (fresh) SetDefaults();
  return true;
}

void FreeTypeTable() {
  MEMORY_FREE(gTypes, "LogType");
  gTypes = nullptr;
  gTypeCount = 0;
}

void SetDisabledForTesting(u32 type, bool disabled) {
  if (!Lock(type)) return;
  // The index is not checked here, so the table must reach this type once Lock has succeeded.
  gTypes[type].disabled = disabled ? 1 : 0;
  Unlock();
}

const char* TypeMode(u32 type) { return Entry(type).mode != nullptr ? Entry(type).mode : Zero().mode; }

char* (*TypeStartHeader(u32 type))() {
  return Entry(type).startHeader != nullptr ? Entry(type).startHeader : Zero().startHeader;
}

char* (*TypeDailyHeader(u32 type))() {
  return Entry(type).dailyHeader != nullptr ? Entry(type).dailyHeader : Zero().dailyHeader;
}

bool TypeDisabled(u32 type) { return Entry(type).disabled != 0 || Zero().disabled != 0; }
bool TypeNoTimestamp(u32 type) { return Entry(type).noTimestamp != 0 || Zero().noTimestamp != 0; }
u32 TypeMaxOpen(u32 type) { return Entry(type).maxOpen != 0 ? Entry(type).maxOpen : Zero().maxOpen; }
u32 TypeMaxIdle(u32 type) { return Entry(type).maxIdle != 0 ? Entry(type).maxIdle : Zero().maxIdle; }

const char* TypeDirectory(u32 type) {
  return Entry(type).directory != nullptr ? Entry(type).directory : Zero().directory;
}

}  // namespace Log
