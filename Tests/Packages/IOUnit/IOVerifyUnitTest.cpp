/*
 * Stacks a unit that verifies its writes on a recording unit and checks which blocks it marks,
 * what it forwards and when a flush succeeds. A write marks the blocks it touches, and a flush
 * reads the marked blocks back from below and clears each mark that proves right. The recording
 * unit's log, such as "W 0 6", "R 4 2", "F" or "S 328", shows what came through, while its data
 * and failure switches let a test damage or break the storage. TakeCalls hands out the log and
 * empties it, so a test calls it before the step it wants to see.
 */
#include "Packages/IOUnit/IOVerifyUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/RecordingIOUnit.h"

namespace {

using Calls = std::vector<std::string>;

class IOVerifyUnitTest : public ::testing::Test {
 protected:
  void Make(u64 base, u32 blockSize, std::vector<u8> initial = {}) {
    inner_ = RecordingIOUnit::Create(std::move(initial));
    // The reference from Create goes to the unit under test; this second one is the fixture's own,
    // which keeps inner_ usable in the tests until TearDown releases it.
    IOUnit::AddRef(inner_);
    unit_ = IOVerifyUnit::Create(nullptr, base, blockSize, inner_);
    ASSERT_NE(unit_, nullptr);
    // Drops whatever creation logged, so a test's first log starts with its own calls.
    inner_->TakeCalls();
  }
  void TearDown() override {
    if (unit_ != nullptr) {
      EXPECT_TRUE(IOUnit::Release(unit_));
    }
    if (inner_ != nullptr) {
      EXPECT_TRUE(IOUnit::Release(inner_));
    }
  }

  bool WriteBlocks(u64 offset, u32 count) {
    std::vector<u8> data(count);
    // Bytes depend on offset and index, cut to 8 bits: at offset 8 they are 9, 16, 23, 30. Writing
    // the same range again therefore stores the same bytes.
    for (u32 i = 0; i < count; ++i) data[i] = static_cast<u8>(offset + i * 7 + 1);
    return unit_->Write(data.data(), offset, count);
  }
  u64 Size() {
    u64 size = 0;
    EXPECT_TRUE(unit_->GetSize(&size));
    return size;
  }

  RecordingIOUnit* inner_ = nullptr;
  IOVerifyUnit* unit_ = nullptr;
};

TEST_F(IOVerifyUnitTest, WritesStartOnBlocksAndCoverWholeBlocksBelowTheEnd) {
  Make(0, 4);
  EXPECT_TRUE(WriteBlocks(0, 6));  // reaches the end, so a short last block is fine
  EXPECT_TRUE(unit_->IsMarked(0));
  EXPECT_TRUE(unit_->IsMarked(1));
  EXPECT_FALSE(unit_->IsMarked(2));
  EXPECT_EQ(Size(), 6u);
  EXPECT_TRUE(WriteBlocks(0, 6));   // reaches the end again
  EXPECT_FALSE(WriteBlocks(0, 2));  // neither whole blocks nor reaching the end
  EXPECT_FALSE(WriteBlocks(2, 4));  // not on a block boundary
  EXPECT_TRUE(WriteBlocks(0, 4));   // a whole block below the end
  // The two refused writes are missing from the log: they are stopped before they reach the inner
  // unit.
  EXPECT_EQ(inner_->TakeCalls(), (Calls{"W 0 6", "W 0 6", "W 0 4"}));
}

TEST_F(IOVerifyUnitTest, WritesBelowTheBaseFailAndBlocksCountFromIt) {
  Make(100, 4, std::vector<u8>(100));
  EXPECT_FALSE(WriteBlocks(96, 4));
  // 108 is 8 bytes past the base, so with blocks of 4 this is block 2, and bytes 100 to 107 stay
  // unwritten.
  EXPECT_TRUE(WriteBlocks(108, 4));
  EXPECT_TRUE(unit_->IsMarked(2));
  EXPECT_FALSE(unit_->IsMarked(0));
  EXPECT_EQ(Size(), 112u);
}

TEST_F(IOVerifyUnitTest, FlushVerifiesEveryMarkedBlockOverWhatWasWritten) {
  Make(0, 4);
  ASSERT_TRUE(WriteBlocks(0, 6));
  inner_->TakeCalls();
  EXPECT_TRUE(unit_->Flush());
  // Block 1 is read for 2 bytes, as many as were written to it, not for a whole block.
  EXPECT_EQ(inner_->TakeCalls(), (Calls{"F", "R 0 4", "R 4 2"}));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(inner_->lastReadBuffer) % IOVerifyUnit::kReadBackAlignment, 0u);
  EXPECT_FALSE(unit_->IsMarked(0));
  EXPECT_FALSE(unit_->IsMarked(1));
  EXPECT_TRUE(unit_->Flush());
  // The first flush cleared the marks, so this one has nothing to read back.
  EXPECT_EQ(inner_->TakeCalls(), (Calls{"F"}));
}

// The short block's checksum covers its two written bytes; the bytes after it are a
// hole, not corruption, once a later write or a larger size covers them.
TEST_F(IOVerifyUnitTest, AShortBlockCoveredByALargerSizeIsNotCorrupt) {
  Make(0, 4);
  ASSERT_TRUE(WriteBlocks(0, 6));
  // Leaves bytes 6 and 7 as a hole between the short block 1 and block 2.
  ASSERT_TRUE(WriteBlocks(8, 4));
  EXPECT_EQ(Size(), 12u);
  inner_->TakeCalls();
  EXPECT_TRUE(unit_->Flush());
  EXPECT_EQ(inner_->TakeCalls(), (Calls{"F", "R 0 4", "R 4 2", "R 8 4"}));

  ASSERT_TRUE(WriteBlocks(12, 2));
  ASSERT_TRUE(unit_->SetSize(40));
  EXPECT_TRUE(unit_->IsMarked(3));
  EXPECT_TRUE(unit_->Flush());
}

TEST_F(IOVerifyUnitTest, AByteChangedOnDiskBeforeFlushFailsItAndKeepsTheMarks) {
  Make(0, 4);
  ASSERT_TRUE(WriteBlocks(0, 16));
  // Byte 5 lies in block 1, which covers bytes 4 to 7. The flush clears block 0, stops at block 1
  // and leaves the later marks for another try.
  inner_->Data()[5] ^= 0x40;
  EXPECT_FALSE(unit_->Flush());
  EXPECT_FALSE(unit_->IsMarked(0));  // verified before the bad one
  EXPECT_TRUE(unit_->IsMarked(1));
  EXPECT_TRUE(unit_->IsMarked(2));
  EXPECT_TRUE(unit_->IsMarked(3));
  EXPECT_FALSE(unit_->Flush());  // still wrong, still reported

  // Flipping the same bit again restores the byte, so the kept marks can now be verified.
  inner_->Data()[5] ^= 0x40;
  EXPECT_TRUE(unit_->Flush());
  EXPECT_FALSE(unit_->IsMarked(3));
}

TEST_F(IOVerifyUnitTest, FailuresBelowPassUp) {
  Make(0, 4);
  inner_->failWrites = true;
  EXPECT_FALSE(WriteBlocks(0, 8));
  EXPECT_FALSE(unit_->IsMarked(0));
  EXPECT_EQ(Size(), 0u);
  inner_->failWrites = false;
  ASSERT_TRUE(WriteBlocks(0, 8));

  inner_->failFlush = true;
  inner_->TakeCalls();
  EXPECT_FALSE(unit_->Flush());
  // No read follows a failed flush of the inner unit.
  EXPECT_EQ(inner_->TakeCalls(), (Calls{"F"}));
  inner_->failFlush = false;
  inner_->failReads = true;
  EXPECT_FALSE(unit_->Flush());
  EXPECT_TRUE(unit_->IsMarked(0));
}

TEST_F(IOVerifyUnitTest, SetSizeDropsTheMarksOfBlocksItNoLongerCoversWhole) {
  const u64 base = 64;
  const u32 blockSize = 8;
  Make(base, blockSize, std::vector<u8>(base));
  // 70 blocks give marks well past indexes 32 and 64, so the shrinks below have to clear marks on
  // both sides of those indexes.
  ASSERT_TRUE(WriteBlocks(base, 70 * blockSize));
  inner_->TakeCalls();

  EXPECT_TRUE(unit_->SetSize(base + 33 * blockSize));
  EXPECT_EQ(inner_->TakeCalls(), (Calls{"S " + std::to_string(base + 33 * blockSize)}));
  EXPECT_TRUE(unit_->IsMarked(31));
  EXPECT_TRUE(unit_->IsMarked(32));
  EXPECT_FALSE(unit_->IsMarked(33));
  EXPECT_FALSE(unit_->IsMarked(63));
  EXPECT_FALSE(unit_->IsMarked(64));
  EXPECT_EQ(Size(), base + 33 * blockSize);

  EXPECT_TRUE(unit_->SetSize(base + 33 * blockSize));  // unchanged: nothing forwarded
  EXPECT_TRUE(inner_->TakeCalls().empty());

  // The new size is 64 + 80 + 3 = 147. Block 10 starts at 144 and keeps 3 of its 8 bytes, so its
  // mark goes while block 9 stays marked.
  EXPECT_TRUE(unit_->SetSize(base + 10 * blockSize + 3));  // block 10 is cut
  EXPECT_TRUE(unit_->IsMarked(9));
  EXPECT_FALSE(unit_->IsMarked(10));
  EXPECT_FALSE(unit_->IsMarked(32));

  EXPECT_TRUE(unit_->SetSize(0));  // below the base: nothing stays marked
  EXPECT_FALSE(unit_->IsMarked(0));

  // Marks made after a shrink start from a clean group.
  ASSERT_TRUE(WriteBlocks(base, 2 * blockSize));
  EXPECT_TRUE(unit_->IsMarked(1));
  // Block 40 was marked by the first write of 70 blocks; a mark left over from then would show up
  // here.
  EXPECT_FALSE(unit_->IsMarked(40));
  EXPECT_TRUE(unit_->Flush());
}

TEST(IOVerifyUnitCreate, TakesItsSizeFromTheInnerUnit) {
  RecordingIOUnit* inner = RecordingIOUnit::Create(std::vector<u8>(37));
  IOVerifyUnit* unit = IOVerifyUnit::Create(nullptr, 0, 512, inner);
  u64 size = 0;
  EXPECT_TRUE(unit->GetSize(&size));
  EXPECT_EQ(size, 37u);
  // Inner is not released separately, since its one reference was handed to the unit at creation.
  EXPECT_TRUE(IOUnit::Release(unit));
}

}  // namespace
