// A bottom unit over a byte vector that records every call made to it, for tests of
// the units above. It behaves like a file: an exact read past its end fails, a read
// with bytesRead delivers what there is, a write past the end extends it with zeros.
#pragma once

#include <string>
#include <vector>

#include "Packages/IOUnit/IOUnit.h"

class RecordingIOUnit : public TypedIOUnit<IOUnitTypeCode("mem ")> {
 public:
  // Calls are recorded as "R offset count" (exact read), "r offset count" (read with
  // bytesRead), "W offset count", "F" (flush), "G" (get size), "S size", "close" and
  // "destroy", each prefixed by "name:" when the unit has a name.
  RecordingIOUnit(u8 owned, IOUnit* inner, std::vector<std::string>* journal, std::string name, std::vector<u8> data);
  ~RecordingIOUnit() override;

  static RecordingIOUnit* Create(IOUnitContainer* container, std::vector<std::string>* journal, const char* name,
                                 std::vector<u8> data = {});
  // A unit with a journal of its own, read through Calls().
  static RecordingIOUnit* Create(std::vector<u8> data = {});

  bool Read(void* buffer, u64 offset, u32 count, u32* bytesRead) override;
  bool Write(const void* buffer, u64 offset, u32 count) override;
  bool Flush() override;
  bool GetSize(u64* size) override;
  bool SetSize(u64 size) override;
  File::File* GetFileHandle() override { return nullptr; }

  std::vector<u8>& Data() { return data_; }
  // The recorded calls since the last TakeCalls, and forgets them.
  std::vector<std::string> TakeCalls();
  const std::vector<std::string>& Calls() const { return *journal_; }

  // Where the last read delivered its bytes.
  const void* lastReadBuffer = nullptr;

  // Faults: the operation fails (after being recorded) while its flag is set.
  bool failReads = false;
  bool failWrites = false;
  bool failFlush = false;
  bool failGetSize = false;
  bool failSetSize = false;
  bool failClose = false;

 protected:
  bool Close() override;

 private:
  void Record(const std::string& call);

  std::vector<std::string> ownJournal_;
  std::vector<std::string>* journal_;
  std::string name_;
  std::vector<u8> data_;
};
