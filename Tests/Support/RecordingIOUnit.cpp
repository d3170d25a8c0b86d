/*
 * Answers the calls of an I/O unit from a byte vector in memory. Each operation first writes its
 * line to the journal, then checks its fault flag, and only then touches the bytes, so a call made
 * to fail is on record and leaves the data as it was. Units given the same journal write to it in
 * the order they are called, which shows how calls to several units interleave.
 */
#include "RecordingIOUnit.h"

#include <algorithm>
#include <cstring>
#include <utility>

RecordingIOUnit::RecordingIOUnit(u8 owned, IOUnit* inner, std::vector<std::string>* journal, std::string name,
                                 std::vector<u8> data)
    : TypedIOUnit(owned, inner),
      journal_(journal != nullptr ? journal : &ownJournal_),
      name_(std::move(name)),
      data_(std::move(data)) {}

// The destructor still writes to the journal, so a journal passed in must outlive the unit.
RecordingIOUnit::~RecordingIOUnit() { Record("destroy"); }

RecordingIOUnit* RecordingIOUnit::Create(IOUnitContainer* container, std::vector<std::string>* journal,
                                         const char* name, std::vector<u8> data) {
  u8 owned = 0;
  void* memory = IOUnitContainer::SubAllocate(container, sizeof(RecordingIOUnit), &owned);
  if (memory == nullptr) return nullptr;
  // The unit is built in the memory obtained above, and owned is passed on to its base. The inner
  // unit is null because this one is the bottom of its chain.
  return new (memory) RecordingIOUnit(owned, nullptr, journal, name, std::move(data));
}

RecordingIOUnit* RecordingIOUnit::Create(std::vector<u8> data) {
  return Create(nullptr, nullptr, "", std::move(data));
}

void RecordingIOUnit::Record(const std::string& call) {
  journal_->push_back(name_.empty() ? call : name_ + ":" + call);
}

std::vector<std::string> RecordingIOUnit::TakeCalls() {
  std::vector<std::string> calls;
  // The swap empties the journal itself, so units sharing it lose their recorded calls too.
  calls.swap(*journal_);
  return calls;
}

bool RecordingIOUnit::Read(void* buffer, u64 offset, u32 count, u32* bytesRead) {
  Record((bytesRead != nullptr ? "r " : "R ") + std::to_string(offset) + " " + std::to_string(count));
  lastReadBuffer = buffer;
  if (failReads) return false;
  const u64 size = data_.size();
  // With 10 bytes held, a read of 8 at offset 6 finds 4 present: with bytesRead it delivers those
  // 4 and succeeds, without it the read fails and copies nothing.
  const u32 present = offset >= size ? 0 : static_cast<u32>(std::min<u64>(count, size - offset));
  if (bytesRead == nullptr && present < count) return false;
  if (present > 0) std::memcpy(buffer, data_.data() + offset, present);
  if (bytesRead != nullptr) *bytesRead = present;
  // At or past the end a read of one byte or more fails with *bytesRead set to 0, while a read of
  // zero bytes succeeds.
  return present > 0 || count == 0;
}

bool RecordingIOUnit::Write(const void* buffer, u64 offset, u32 count) {
  Record("W " + std::to_string(offset) + " " + std::to_string(count));
  if (failWrites) return false;
  // Writing 2 bytes at offset 6 into 4 bytes grows the data to 8, with bytes 4 and 5 zero.
  if (offset + count > data_.size()) data_.resize(offset + count, 0);
  if (count > 0) std::memcpy(data_.data() + offset, buffer, count);
  return true;
}

bool RecordingIOUnit::Flush() {
  Record("F");
  return !failFlush;
}

bool RecordingIOUnit::GetSize(u64* size) {
  Record("G");
  if (failGetSize) return false;
  *size = data_.size();
  return true;
}

bool RecordingIOUnit::SetSize(u64 size) {
  Record("S " + std::to_string(size));
  if (failSetSize) return false;
  data_.resize(size, 0);
  return true;
}

bool RecordingIOUnit::Close() {
  Record("close");
  return !failClose;
}
