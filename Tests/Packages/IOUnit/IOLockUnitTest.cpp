/*
 * Lets several threads write, size and read back records through one shared lock unit, then checks
 * the recording unit's data and call count for losses. Each thread reports through the ok flag of
 * its own Writer. The remaining operations and the release are checked on the main thread once all
 * the writers have been joined.
 */
#include "Packages/IOUnit/IOLockUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "System/Thread/Thread.h"
#include "Support/RecordingIOUnit.h"

namespace {

constexpr u32 kThreads = 4;
constexpr u32 kWritesPerThread = 200;
constexpr u32 kRecord = 16;

struct Writer {
  IOUnit* unit;
  u32 index;
  bool ok;
};

// Each thread writes its own records; the recording unit below has no lock of its own,
// so only the lock unit keeps its vector and journal intact.
u32 WriteRecords(void* argument) {
  auto* writer = static_cast<Writer*>(argument);
  writer->ok = true;
  u8 record[kRecord];
  for (u32 i = 0; i < kWritesPerThread; ++i) {
    for (u32 b = 0; b < kRecord; ++b) record[b] = static_cast<u8>(writer->index * 31 + i + b);
    // Interleaves the threads so that neighbouring records belong to different writers and no two
    // share an offset: thread 1 puts its record 2 at (2 * 4 + 1) * 16 = 144.
    const u64 offset = (static_cast<u64>(i) * kThreads + writer->index) * kRecord;
    u64 size = 0;
    // Other threads may have extended the data further, so the size is only required to cover this
    // record.
    if (!writer->unit->Write(record, offset, kRecord) || !writer->unit->GetSize(&size) || size < offset + kRecord)
      writer->ok = false;
    u8 back[kRecord];
    if (!writer->unit->Read(back, offset, kRecord, nullptr) || std::memcmp(back, record, kRecord) != 0)
      writer->ok = false;
  }
  return 0;
}

TEST(IOOwnLockUnit, SerialisesEveryOperationOfSeveralThreads) {
  Thread::InitSystem();
  RecordingIOUnit* inner = RecordingIOUnit::Create();
  IOUnit::AddRef(inner);
  IOUnit* unit = IOOwnLockUnit::Create(nullptr, inner);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->GetType(), kIOLockUnitType);

  Writer writers[kThreads];
  ThreadHandle threads[kThreads];
  for (u32 t = 0; t < kThreads; ++t) {
    writers[t] = Writer{unit, t, false};
    ASSERT_TRUE(Thread::Create(WriteRecords, &writers[t], &threads[t], "writer", 0, 0));
  }
  for (u32 t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(Thread::Join(threads[t]));
    Thread::Release(threads[t]);
    // Read after Join, when the thread can no longer change the flag.
    EXPECT_TRUE(writers[t].ok) << "thread " << t;
  }
  EXPECT_EQ(inner->Data().size(), static_cast<size_t>(kThreads) * kWritesPerThread * kRecord);
  // Each round makes three calls, a write, a size query and a read, so 4 * 200 * 3 = 2400 entries
  // must be there. A lost entry would mean that two calls overlapped.
  EXPECT_EQ(inner->Calls().size(), static_cast<size_t>(kThreads) * kWritesPerThread * 3);

  EXPECT_TRUE(unit->Flush());
  EXPECT_TRUE(unit->SetSize(5));
  EXPECT_EQ(unit->GetFileHandle(), nullptr);
  EXPECT_EQ(inner->Data().size(), 5u);
  EXPECT_TRUE(IOUnit::Release(unit));
  // Back to the test's own reference: the lock unit gave up its share when it was released.
  EXPECT_EQ(inner->ReferenceCount(), 1);
  EXPECT_TRUE(IOUnit::Release(inner));
}

}  // namespace
