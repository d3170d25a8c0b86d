#include "System/Error/Error.h"

#include <cstdio>
#include <utility>

#include "System/Memory/Memory.h"
#include "System/String/String.h"
#include "System/Thread/ThreadLocalStorage.h"

namespace Error {

namespace {

constexpr const char* kHistoryLineFormat = "[%d] err=%d text=%s\n";
// Room for the line's fixed characters and two numbers of any size.
constexpr u32 kHistoryLineReserve = 101;

ThreadLocalStorage::ThreadLocalKey stateKey;

void* NewState(void*) { return MEMORY_ALLOC_ZERO(sizeof(ThreadErrorState), "ThreadErrorState"); }

void DeleteState(void* value) {
  auto* state = static_cast<ThreadErrorState*>(value);
  FreeStack(state->top);
  MEMORY_FREE(state, "ThreadErrorState");
}

char* CopyText(const char* text, u32 length) {
  auto* copy = static_cast<char*>(MEMORY_ALLOC(length + 1, "ErrorRecord"));
  Memory::Copy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

u32 LineLength(const ErrorRecord* record) {
  return static_cast<u32>(std::snprintf(nullptr, 0, kHistoryLineFormat, record->depth,
                                        static_cast<i32>(record->code), record->text));
}

// How much of the history of top stays in a new record's history: a record's history
// holds the lines of its own chain, so the new one keeps all of it but the line of the
// record that the trim will drop. Capping here keeps a long run of failures from
// growing every push's memory and time.
u32 KeptHistoryLength(const ErrorRecord* top) {
  const u32 available = String::Length(top->history);
  const ErrorRecord* last = top;
  u32 records = 1;
  for (; last->next != nullptr; last = last->next) ++records;
  if (records < kMaxRecords) return available;
  const u32 dropped = LineLength(last);
  return dropped < available ? available - dropped : 0;
}

void FreeRecord(ErrorRecord* record) {
  MEMORY_FREE(record->history, "ErrorRecord");
  MEMORY_FREE(record->text, "ErrorRecord");
  MEMORY_FREE(record, "ErrorRecord");
}

}  // namespace

ThreadErrorState* GetThreadState() {
  return static_cast<ThreadErrorState*>(ThreadLocalStorage::GetOrCreate(&stateKey, NewState, nullptr, DeleteState));
}

ErrorRecord* PushRecord(ErrorRecord* top, u32 code, const char* text, u32 category) {
  if (text == nullptr) text = "";
  const i32 depth = top == nullptr ? 0 : top->depth + 1;
  const u32 textLength = String::Length(text);
  const u32 keptHistory = top == nullptr ? 0 : KeptHistoryLength(top);

  const u32 historySize = textLength + kHistoryLineReserve + keptHistory;
  auto* history = static_cast<char*>(MEMORY_ALLOC(historySize, "ErrorRecord"));
  const i32 lineLength = String::Format(history, historySize, kHistoryLineFormat, depth, static_cast<i32>(code), text);
  const u32 lineEnd = lineLength > 0 ? static_cast<u32>(lineLength) : 0;
  if (keptHistory > 0) Memory::Copy(history + lineEnd, top->history, keptHistory);
  history[lineEnd + keptHistory] = '\0';

  auto* record = static_cast<ErrorRecord*>(MEMORY_ALLOC(sizeof(ErrorRecord), "ErrorRecord"));
  record->next = top;
  record->depth = depth;
  record->history = history;
  record->text = CopyText(text, textLength);
  record->code = code;
  record->category = category;

  // The newest record lives in the node that was the top, so a caller's pointer to the
  // top stays the top; the previous top's content moves one node down.
  ErrorRecord* newTop = record;
  if (top != nullptr) {
    std::swap(*record, *top);
    top->next = record;
    newTop = top;
  }

  ErrorRecord* last = newTop;
  for (u32 kept = 1; kept < kMaxRecords && last->next != nullptr; ++kept) last = last->next;
  ErrorRecord* dropped = last->next;
  last->next = nullptr;
  FreeStack(dropped);
  return newTop;
}

void SetStack(ErrorRecord* top) {
  ThreadErrorState* state = GetThreadState();
  if (state == nullptr) {
    FreeStack(top);
    return;
  }
  if (state->top != top) FreeStack(state->top);
  state->top = top;
}

void FreeStack(ErrorRecord* top) {
  while (top != nullptr) {
    ErrorRecord* next = top->next;
    FreeRecord(top);
    top = next;
  }
}

ErrorRecord* GetStack() {
  ThreadErrorState* state = GetThreadState();
  return state == nullptr ? nullptr : state->top;
}

void Set(u32 code, const char* text, u32 category) {
  ThreadErrorState* state = GetThreadState();
  if (state == nullptr) return;
  SetStack(PushRecord(state->top, code, text, category));
}

}  // namespace Error

namespace File {

u32 GetLastError() {
  ThreadErrorState* state = Error::GetThreadState();
  return state == nullptr ? 0 : state->lastFileError;
}

void SetLastError(u32 code) {
  if (ThreadErrorState* state = Error::GetThreadState()) state->lastFileError = code;
}

}  // namespace File
