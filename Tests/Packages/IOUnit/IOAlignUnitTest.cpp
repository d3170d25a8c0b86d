/*
 * Drives a block cache over a recording inner unit and checks the exact requests that reach it,
 * along with the cached lines and the error records. The fixture's Make builds the pair, a test
 * reads, writes or resizes through the cache, and Taken returns the inner calls since the last
 * look: "G" for a size query, "R" and "W" with offset and count, "S" for a new size and "F" for a
 * flush. Blocks are mostly 4 bytes so that each request can be worked out by hand. The cache must
 * be released before the inner unit, since its release can still write.
 */
#include "Packages/IOUnit/IOAlignUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "System/Error/Error.h"
#include "Support/RecordingIOUnit.h"

namespace {

using Calls = std::vector<std::string>;

// With first at 1 the byte at offset i is i + 1, so a value tells where it came from: 9 is the
// byte at offset 8.
std::vector<u8> Numbered(u32 count, u8 first = 1) {
  std::vector<u8> bytes(count);
  for (u32 i = 0; i < count; ++i) bytes[i] = static_cast<u8>(first + i);
  return bytes;
}

// The defaults are one line of 4 bytes with an exact size; tests name only the fields they change.
// Buffer alignment is not among them, as Make passes 1.
struct Shape {
  u32 blockSize = 4;
  u32 lines = 1;
  u8 largeTransfers = 1;
  u8 exactSize = 1;
  u8 outOfOrderWrites = 1;
};

class IOAlignUnitTest : public ::testing::Test {
 protected:
  // The cache takes one reference and the fixture keeps the other, so the inner bytes can be
  // inspected after the cache is released. The size query made by Create is checked and taken
  // here, so a test's own call list starts empty.
  void Make(const Shape& shape, std::vector<u8> initial = {}) {
    inner_ = RecordingIOUnit::Create(std::move(initial));
    IOUnit::AddRef(inner_);
    unit_ = IOAlignUnit::Create(nullptr, 0, shape.blockSize, shape.lines, shape.largeTransfers, shape.exactSize, 1,
                                shape.outOfOrderWrites, inner_);
    ASSERT_NE(unit_, nullptr);
    EXPECT_EQ(inner_->TakeCalls(), (Calls{"G"}));
  }
  // Tests that loop over cases also call this by hand before the next Make, and gtest calls it
  // once more at the end. Both pointers are therefore set to null after use. The cache goes first
  // because it may still write to the inner unit.
  void TearDown() override {
    ReleaseUnit();
    if (inner_ != nullptr) {
      EXPECT_TRUE(IOUnit::Release(inner_));
      inner_ = nullptr;
    }
    Error::SetStack(nullptr);
  }
  bool ReleaseUnit() {
    const bool closed = IOUnit::Release(unit_);
    unit_ = nullptr;
    return closed;
  }
  u64 Size() {
    u64 size = 0;
    EXPECT_TRUE(unit_->GetSize(&size));
    return size;
  }
  Calls Taken() { return inner_->TakeCalls(); }

  RecordingIOUnit* inner_ = nullptr;
  IOAlignUnit* unit_ = nullptr;
};

TEST_F(IOAlignUnitTest, PaddedSizeReadsZerosPastTheInnerEndButWholeBlocksComeFromTheInnerUnit) {
  // Ten bytes in blocks of 4 are rounded up to a size of 12 when the size is not exact.
  Make({.blockSize = 4, .largeTransfers = 0, .exactSize = 0}, Numbered(10));
  EXPECT_EQ(Size(), 12u);

  u8 buffer[12];
  u32 got = 0;
  ASSERT_TRUE(unit_->Read(buffer, 10, 2, &got));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0);
  // The block at 8 has only two bytes in the inner unit, so two are requested and the other two
  // are filled with zeros.
  EXPECT_EQ(Taken(), (Calls{"R 8 2"}));

  // A run of whole blocks goes to the inner unit, which has no whole last block.
  EXPECT_FALSE(unit_->Read(buffer, 0, 12, nullptr));
  EXPECT_EQ(Taken(), (Calls{"R 0 4", "R 4 4", "R 8 4"}));
}

TEST_F(IOAlignUnitTest, ExactSizeBoundsReads) {
  Make({.blockSize = 4, .largeTransfers = 1, .exactSize = 1}, Numbered(10));
  EXPECT_EQ(Size(), 10u);
  u8 buffer[8] = {};
  u32 got = 99;

  // Asks for 4 bytes where 2 remain: with a count the read succeeds and reports 2.
  ASSERT_TRUE(unit_->Read(buffer, 8, 4, &got));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(buffer[1], 10);
  EXPECT_EQ(Taken(), (Calls{"R 8 2"}));

  // Both error places are cleared first, to show that a short read without a count fails but
  // records nothing.
  Error::SetStack(nullptr);
  File::SetLastError(0);
  EXPECT_FALSE(unit_->Read(buffer, 8, 4, nullptr));
  EXPECT_EQ(Error::GetStack(), nullptr);
  EXPECT_EQ(File::GetLastError(), 0u);

  // 99 is a marker: the count must be set to 0, not left alone.
  got = 99;
  EXPECT_TRUE(unit_->Read(buffer, 10, 0, &got));
  EXPECT_EQ(got, 0u);
  got = 99;
  EXPECT_TRUE(unit_->Read(buffer, 10, 4, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(unit_->Read(buffer, 10, 0, nullptr));  // nowhere to store a count
  EXPECT_TRUE(Taken().empty());

  // Offset 10 is the end and still valid; 11 lies past it, and only that is a range error.
  EXPECT_FALSE(unit_->Read(buffer, 11, 1, &got));
  ErrorRecord* record = Error::GetStack();
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->text, "IOAlignUnit::Read - Range Error");
  EXPECT_EQ(record->code, Error::kFileRangeError);
  EXPECT_EQ(record->category, Error::kCategoryFile);
  EXPECT_EQ(File::GetLastError(), Error::kFileRangeError);
}

TEST_F(IOAlignUnitTest, APartialWriteStaysCachedUntilSomethingWritesItBack) {
  struct Case {
    const char* what;
    u8 exactSize;
    u8 outOfOrderWrites;
    Calls expected;  // after writing 2 bytes at 1 and then the trigger
    int trigger;     // 0 Flush, 1 eviction by a write at 5, 2 direct write at 4, 3 release
  };
  // Two bytes written at 1 make the size 3. An exact size therefore writes back 3 bytes from the
  // block's start, a padded one all 4. A direct write at 4 first pushes out the earlier block if
  // order matters, and leaves it cached if it does not.
  const Case cases[] = {
      {"flush", 1, 1, {"W 0 3", "F"}, 0},
      {"flush, padded", 0, 1, {"W 0 4", "F"}, 0},
      {"eviction", 1, 1, {"W 0 3"}, 1},
      {"direct write, in order", 1, 0, {"W 0 3", "W 4 4"}, 2},
      {"direct write, out of order allowed", 1, 1, {"W 4 4"}, 2},
      {"close", 1, 1, {"W 0 3"}, 3},
  };
  for (const Case& c : cases) {
    Make({.blockSize = 4, .exactSize = c.exactSize, .outOfOrderWrites = c.outOfOrderWrites});
    ASSERT_TRUE(unit_->Write("ab", 1, 2)) << c.what;
    EXPECT_EQ(Size(), 3u) << c.what;
    EXPECT_TRUE(unit_->HasCache());
    EXPECT_TRUE(unit_->LineDirty(0));
    EXPECT_TRUE(Taken().empty()) << c.what;

    switch (c.trigger) {
      case 0: EXPECT_TRUE(unit_->Flush()); break;
      // There is a single line, so touching the block at 4 forces out the block at 0. Nothing is
      // read for the new block, which lies past the inner end.
      case 1: EXPECT_TRUE(unit_->Write("x", 5, 1)); break;
      case 2: EXPECT_TRUE(unit_->Write("wxyz", 4, 4)); break;
      case 3: EXPECT_TRUE(ReleaseUnit()); break;  // the inner unit is not flushed
    }
    EXPECT_EQ(Taken(), c.expected) << c.what;
    // True for the one case whose first block was not written back yet; its bytes cannot be
    // checked until the cache lets go of them.
    if (c.expected[0].rfind("W 0 ", 0) != 0) {
      TearDown();  // still cached
      continue;
    }
    // The byte at 0 was never written and must come out as zero.
    const std::vector<u8> front(inner_->Data().begin(), inner_->Data().begin() + 3);
    EXPECT_EQ(front, (std::vector<u8>{0, 'a', 'b'})) << c.what;
    if (c.exactSize == 0) {
      EXPECT_EQ(inner_->Data(), (std::vector<u8>{0, 'a', 'b', 0})) << c.what;
    }
    TearDown();
  }
}

TEST_F(IOAlignUnitTest, RunsOfWholeBlocksGoDirectlyInOneOrManyRequests) {
  for (u8 large : {1, 0}) {
    Make({.blockSize = 4, .largeTransfers = large});
    const std::vector<u8> data = Numbered(10);
    ASSERT_TRUE(unit_->Write(data.data(), 0, 10));
    // Of the 10 bytes, the first 8 are two whole blocks and bypass the cache, in one request or in
    // two. The last 2 wait in the line for the block at 8.
    EXPECT_EQ(Taken(), large ? Calls{"W 0 8"} : (Calls{"W 0 4", "W 4 4"}));
    EXPECT_EQ(unit_->LineBlock(0), 8);
    EXPECT_TRUE(unit_->LineDirty(0));
    EXPECT_EQ(Size(), 10u);
    EXPECT_TRUE(unit_->Flush());
    EXPECT_EQ(Taken(), (Calls{"W 8 2", "F"}));
    EXPECT_EQ(inner_->Data(), data);
    TearDown();
  }
}

TEST_F(IOAlignUnitTest, ADirectWriteDropsTheCachedBlocksItCovers) {
  Make({.blockSize = 4});
  ASSERT_TRUE(unit_->Write("ab", 5, 2));
  const std::vector<u8> data = Numbered(16);
  // Covers the blocks from 4 to 19, including the dirty one. Its old bytes must be dropped, since
  // writing them back later would overwrite the newer data.
  ASSERT_TRUE(unit_->Write(data.data(), 4, 16));
  // -1 marks a line that holds no block.
  EXPECT_EQ(unit_->LineBlock(0), -1);
  EXPECT_TRUE(unit_->Flush());
  EXPECT_EQ(Taken(), (Calls{"W 4 16", "F"}));
  EXPECT_EQ(std::vector<u8>(inner_->Data().begin() + 4, inner_->Data().end()), data);
}

TEST_F(IOAlignUnitTest, AReadToTheEndWritesBackTheDirtyLastBlockFirst) {
  Make({.blockSize = 4, .largeTransfers = 1, .exactSize = 1}, Numbered(10));
  // Changing one byte of a block that exists below loads the block first, here the 2 bytes it has.
  ASSERT_TRUE(unit_->Write("Z", 9, 1));
  EXPECT_EQ(Taken(), (Calls{"R 8 2"}));
  u8 buffer[10];
  // The large read goes straight to the inner unit, so the dirty block has to be written there
  // first; otherwise the last byte would still be 10 instead of 'Z'.
  ASSERT_TRUE(unit_->Read(buffer, 0, 10, nullptr));
  EXPECT_EQ(Taken(), (Calls{"W 8 2", "R 0 10"}));
  EXPECT_EQ(buffer[8], 9);
  EXPECT_EQ(buffer[9], 'Z');
}

TEST_F(IOAlignUnitTest, LinesAreKeptInMostRecentlyUsedOrderAndWrittenBackInBlockOrder) {
  Make({.blockSize = 4, .lines = 2, .largeTransfers = 1, .exactSize = 1}, Numbered(16));
  u8 byte = 0;
  // Offsets 1 and 5 load the blocks at 0 and 4; offset 2 hits the block at 0 and moves it to the
  // front, without a third read.
  for (u64 offset : {1, 5, 2}) ASSERT_TRUE(unit_->Read(&byte, offset, 1, nullptr));
  EXPECT_EQ(Taken(), (Calls{"R 0 4", "R 4 4"}));
  EXPECT_EQ(unit_->LineBlock(0), 0);
  EXPECT_EQ(unit_->LineBlock(1), 4);

  ASSERT_TRUE(unit_->Write("q", 9, 1));  // evicts the block at 4, the least recent
  EXPECT_EQ(Taken(), (Calls{"R 8 4"}));
  // The block at 0 is still cached, so this needs no read and puts it ahead of the block at 8.
  ASSERT_TRUE(unit_->Write("p", 1, 1));
  EXPECT_EQ(unit_->LineBlock(0), 0);
  EXPECT_EQ(unit_->LineBlock(1), 8);

  EXPECT_TRUE(unit_->Flush());
  EXPECT_EQ(Taken(), (Calls{"W 0 4", "W 8 4", "F"}));
  EXPECT_EQ(unit_->LineBlock(1), 8);  // the highest block is the next victim
}

TEST_F(IOAlignUnitTest, AFailedWriteBackKeepsTheLineDirtyAndFlushStillFlushes) {
  Make({.blockSize = 4});
  ASSERT_TRUE(unit_->Write("ab", 1, 2));
  inner_->failWrites = true;
  // The flush reports the failed write but still passes the flush on. The line stays dirty, as
  // clearing it would lose the only copy of the bytes.
  EXPECT_FALSE(unit_->Flush());
  EXPECT_EQ(Taken(), (Calls{"W 0 3", "F"}));
  EXPECT_TRUE(unit_->LineDirty(0));
  EXPECT_FALSE(unit_->Write("c", 5, 1));  // the victim cannot be written back
  EXPECT_EQ(unit_->LineBlock(0), 0);
  inner_->failWrites = false;
  EXPECT_TRUE(unit_->Flush());
  // The retry stores the kept bytes, and the refused write at 5 has left no trace.
  EXPECT_EQ(inner_->Data(), (std::vector<u8>{0, 'a', 'b'}));
}

TEST_F(IOAlignUnitTest, ShrinkingDropsLaterBlocksAndZeroesTheCutBlocksTail) {
  Make({.blockSize = 4, .lines = 3, .largeTransfers = 1, .exactSize = 0}, Numbered(12));
  u8 byte = 0;
  // Fills the three lines, leaving the blocks at 8, 4 and 0 in that order, most recent first.
  for (u64 offset : {1, 5, 9}) ASSERT_TRUE(unit_->Read(&byte, offset, 1, nullptr));
  Taken();
  ASSERT_TRUE(unit_->SetSize(6));
  EXPECT_EQ(Taken(), (Calls{"S 6"}));
  EXPECT_EQ(Size(), 6u);
  // Most recent first: the block at 4, then 0; the invalidated line went to the back.
  EXPECT_EQ(unit_->LineBlock(0), 4);
  // The new size cuts the block at 4 after two bytes. The rest is zeroed so that old data does not
  // reappear if the unit grows again.
  EXPECT_EQ(std::vector<u8>(unit_->LineData(0), unit_->LineData(0) + 4), (std::vector<u8>{5, 6, 0, 0}));
  EXPECT_EQ(unit_->LineBlock(1), 0);
  EXPECT_EQ(std::vector<u8>(unit_->LineData(1), unit_->LineData(1) + 4), (std::vector<u8>{1, 2, 3, 4}));
  EXPECT_EQ(unit_->LineBlock(2), -1);
}

TEST_F(IOAlignUnitTest, SetSizeToZeroDropsEveryLine) {
  Make({.blockSize = 4, .lines = 2});
  // The six bytes touch the blocks at 0 and 4 without filling either, so both lines are dirty; the
  // shrink to nothing must discard them unwritten.
  ASSERT_TRUE(unit_->Write("abcdef", 1, 6));
  ASSERT_TRUE(unit_->SetSize(0));
  EXPECT_EQ(unit_->LineBlock(0), -1);
  EXPECT_EQ(unit_->LineBlock(1), -1);
  EXPECT_TRUE(unit_->Flush());
  EXPECT_EQ(Taken(), (Calls{"S 0", "F"}));
  EXPECT_TRUE(inner_->Data().empty());
}

// After a shrink the inner unit no longer has the bytes past the new size, so a miss
// there must take zeros instead of asking for them.
TEST_F(IOAlignUnitTest, AnAcceptedShrinkLowersTheInnerSize) {
  Make({.blockSize = 4, .largeTransfers = 1, .exactSize = 1}, Numbered(12));
  ASSERT_TRUE(unit_->SetSize(5));
  EXPECT_EQ(unit_->InnerSize(), 5u);
  // The block at 8 now lies past the inner size of 5, so it starts as zeros and the call list
  // shows no read.
  ASSERT_TRUE(unit_->Write("Z", 10, 1));
  EXPECT_EQ(Taken(), (Calls{"S 5"}));
  u8 buffer[11];
  ASSERT_TRUE(unit_->Read(buffer, 0, 11, nullptr));
  EXPECT_EQ(std::vector<u8>(buffer, buffer + 11), (std::vector<u8>{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 'Z'}));

  inner_->failSetSize = true;
  // By now the block at 8 has been written back, which raised the inner size from 5 to 11. A
  // refused shrink must leave that value alone.
  EXPECT_FALSE(unit_->SetSize(2));
  EXPECT_EQ(unit_->InnerSize(), 11u);  // the inner unit kept its bytes
}

TEST_F(IOAlignUnitTest, WritesBelowThePhaseFailAndReadsThereAreRangeErrors) {
  // Built by hand because Make always passes 0 as the second argument. Here it is 10, and 10 % 4 =
  // 2, so blocks start at 2, 6, 10 and so on.
  inner_ = RecordingIOUnit::Create(Numbered(16));
  IOUnit::AddRef(inner_);
  unit_ = IOAlignUnit::Create(nullptr, 10, 4, 1, 1, 1, 1, 1, inner_);  // phase 2
  Taken();
  u8 buffer[4];
  // Offset 1 lies before the first block. The write fails without an error record, while the read
  // below leaves one.
  EXPECT_FALSE(unit_->Write("a", 1, 1));
  EXPECT_EQ(Error::GetStack(), nullptr);
  EXPECT_FALSE(unit_->Read(buffer, 1, 1, nullptr));
  ASSERT_NE(Error::GetStack(), nullptr);
  ASSERT_TRUE(unit_->Read(buffer, 3, 2, nullptr));  // the block at 2
  EXPECT_EQ(Taken(), (Calls{"R 2 4"}));
  EXPECT_EQ(buffer[0], 4);
}

// Create takes over the inner reference even when it fails, so the test does not release it. The
// journal lives outside the unit and can still be read once the unit is destroyed.
TEST(IOAlignUnitCreate, AFailedInnerSizeReleasesTheInnerUnit) {
  std::vector<std::string> journal;
  RecordingIOUnit* inner = RecordingIOUnit::Create(nullptr, &journal, "inner");
  inner->failGetSize = true;
  EXPECT_EQ(IOAlignUnit::Create(0, 4, 1, 1, 1, 1, inner), nullptr);
  EXPECT_EQ(journal, (Calls{"inner:G", "inner:close", "inner:destroy"}));
}

TEST(IOAlignUnitDeathTest, ACacheLargerThanMemoryCanHoldStopsTheProgram) {
  RecordingIOUnit* inner = RecordingIOUnit::Create();
  // Four lines of 2^31 bytes make 2^33. Create still succeeds, because the cache memory is asked
  // for only when a write first needs it.
  IOAlignUnit* unit = IOAlignUnit::Create(0, 0x80000000u, 4, 1, 1, 1, inner);
  ASSERT_NE(unit, nullptr);
  // The write runs in a child process, so the unit here is untouched and is released as usual.
  EXPECT_DEATH(unit->Write("a", 1, 1), "Out of memory");
  IOUnit::Release(unit);
}

}  // namespace
